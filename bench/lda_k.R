# search_k() on the vignette's sample corpus and on the abstracts of the
# shared real exports, from one run: elapsed and CPU time of each grid, the
# measures side by side, and whether one and two threads give the same
# result. Run from the package root after `make install`:
#   Rscript bench/lda_k.R
# The real corpus is every abstract of 100 characters or more in
# ../shared/citations and ../shared/realworld (skipped when absent), each
# distinct abstract once.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
library(morvanel)
options(morvanel.progress = FALSE)

# Elapsed time, and CPU time of this process and of the forked fits.
run_grid <- function(label, dtm, threads, ...) {
  set.seed(2024)
  gc(FALSE)
  t <- system.time(value <- search_k(dtm, threads = threads, ...))
  cpu <- t[["user.self"]] + t[["sys.self"]] + t[["user.child"]] + t[["sys.child"]]
  cat(sprintf(paste0("\n%s: %d documents, %d tokens, %d terms; %d thread%s: ",
                     "%.1f s elapsed, %.1f s CPU (with the forked fits)\n"),
              label, nrow(dtm), as.integer(sum(dtm)), ncol(dtm), threads,
              if (threads == 1) "" else "s", t[["elapsed"]], cpu))
  list(seconds = t[["elapsed"]], cpu = cpu, value = value)
}

# The vignette's corpus: the sample BibTeX and RIS files, abstracts only.
sample_abstracts <- function() {
  bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
  refs <- read_refs(system.file("extdata", "sample.ris", package = "morvanel"))
  shared <- intersect(names(bib), names(refs))
  papers <- rbind(bib[shared], refs[shared])
  papers <- papers[!is.na(papers$abstract), ]
  stats::setNames(papers$abstract, papers$bibkey)
}

real_abstracts <- function(roots) {
  files <- unlist(lapply(roots, list.files, recursive = TRUE, full.names = TRUE))
  files <- files[!grepl("README|MANIFEST", files)]
  abstracts <- unlist(lapply(files, function(f) {
    t <- tryCatch(suppressWarnings(if (grepl("\\.bib$", f)) read_bib(f) else read_refs(f)),
                  error = function(e) NULL)
    if (is.null(t) || !"abstract" %in% names(t)) return(character(0))
    t$abstract[!is.na(t$abstract) & nchar(t$abstract) >= 100]
  }))
  unique(abstracts)
}

dtm <- doc_term_matrix(sample_abstracts(), min_count = 3)
grid <- list(k = c(3, 5, 8, 12), seeds = 3, held_out = 0.2, n_iter = 200)
one <- do.call(run_grid, c(list("sample corpus", dtm, threads = 1), grid))
two <- do.call(run_grid, c(list("sample corpus", dtm, threads = 2), grid))
cat(sprintf("  elapsed with 1 thread / with 2: %.2f; same result with 1 and 2 threads: %s\n",
            one$seconds / two$seconds, identical(one$value, two$value)))
print(two$value)

roots <- file.path("..", "shared", c("citations", "realworld"))
if (all(dir.exists(roots))) {
  text <- real_abstracts(roots)
  all_tokens <- sum(doc_term_matrix(text, stopwords = FALSE, min_count = 1, clean = FALSE))
  dtm <- doc_term_matrix(text, min_count = 5, max_doc_share = 0.5)
  cat(sprintf("\nreal abstracts: %d, %d tokens before stop words and rare terms are dropped\n",
              length(text), as.integer(all_tokens)))
  real <- run_grid("real abstracts", dtm, threads = 2, k = c(10, 20, 40, 80), seeds = 2,
                   held_out = 0.1, n_iter = 200)
  print(real$value)
} else {
  cat("\n../shared/citations or ../shared/realworld is absent: real corpus skipped\n")
}
