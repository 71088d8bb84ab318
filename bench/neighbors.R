# Speed and memory of nearest_neighbors() beside proxyC::simil(rank = ), in
# one run.
# Run from the package root after `make install`: Rscript bench/neighbors.R
# Installs proxyC from CRAN into bench/out/peers when missing. Set
# NEIGHBORS_DOCS to run on fewer documents than 200,000.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "peers.R"))
source(file.path("bench", "zipf.R"))
library(morvanel)
have_proxyc <- peers_available("proxyC")

# Elapsed and CPU seconds (all threads) of one run.
timed <- function(expr) {
  gc(FALSE)
  t <- system.time(value <- eval.parent(substitute(expr)), gcFirst = FALSE)
  list(value = value, elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
show <- function(label, t, ref = NULL) {
  ratio <- if (is.null(ref)) "" else {
    sprintf("   morvanel is %.1fx elapsed, %.1fx CPU", t$elapsed / ref$elapsed, t$cpu / ref$cpu)
  }
  cat(sprintf("  %-34s %8.2f s elapsed %8.2f s CPU%s\n", label, t$elapsed, t$cpu, ratio))
}

# Zipf corpus: 100 tokens per document over 100,000 words; terms in more
# than 10% of the documents dropped; tf-idf weights.
D <- as.integer(Sys.getenv("NEIGHBORS_DOCS", "200000"))
x <- zipf_tfidf(D)
cat(sprintf("corpus: %d documents, %d words kept of %d, %d postings, k = 10\n",
            D, ncol(x), 100000L, length(x@x)))

t_nn <- timed(nearest_neighbors(x, k = 10, threads = 2))
show("nearest_neighbors, 2 threads", t_nn)
if (D <= 50000L) {  # beyond, the single-thread run would double a long benchmark
  t_nn1 <- timed(nearest_neighbors(x, k = 10, threads = 1))
  show("nearest_neighbors, 1 thread", t_nn1)
  cat(sprintf("  same result on 1 and 2 threads: %s\n", identical(t_nn$value, t_nn1$value)))
  rm(t_nn1)
}

if (have_proxyc) {
  options(proxyC.threads = 2)
  # proxyC keeps the top `rank` values of each column, and counts a document
  # as its own neighbour: ask for one more, and read document j's neighbours
  # down column j.
  t_px <- timed(proxyC::simil(x, margin = 1, method = "cosine", rank = 11))
  show("proxyC::simil(rank = 11), 2 threads", t_px, t_nn)
  px <- Matrix::summary(t_px$value)
  px <- data.frame(document = px$j, neighbor = px$i, px_sim = px$x)
  px <- px[px$document != px$neighbor & px$px_sim != 0, ]
  px <- px[order(px$document, -px$px_sim, px$neighbor), ]
  px <- px[stats::ave(px$px_sim, px$document, FUN = seq_along) <= 10, ]
  ours <- t_nn$value
  key <- function(d) paste(d$document, d$neighbor)
  cat(sprintf("  neighbours in common with proxyC: %d of %d (ours) and %d (proxyC)\n",
              length(intersect(key(ours), key(px))), nrow(ours), nrow(px)))
  # Where the lists differ, the pair left out must tie (to rounding) with
  # the last neighbour kept: both sides then found the same neighbours.
  only_px <- px[!key(px) %in% key(ours), ]
  tenth <- ours[ours$rank == 10, ]
  kth <- tenth$similarity[match(only_px$document, tenth$document)]
  cat(sprintf("  proxyC pairs not ours: %d, of which %d tie with our 10th (within 1e-12)\n",
              nrow(only_px), sum(abs(only_px$px_sim - kth) <= 1e-12, na.rm = TRUE)))
  m <- merge(ours, px, by = c("document", "neighbor"))
  cat(sprintf("  largest difference of a shared similarity: %.1e\n",
              max(abs(m$similarity - m$px_sim))))
  rm(t_px, px, m, only_px)
}

# New papers against the corpus.
y <- x[seq_len(min(1000L, D)), ]
t_y <- timed(nearest_neighbors(x, y, k = 10, threads = 2))
show(sprintf("%d new papers against the corpus", nrow(y)), t_y)

# Peak memory of the whole call in a fresh process, from the kernel's
# resident-set high-water mark, beside the inputs alone.
x_path <- file.path("bench", "out", "neighbors-x.rds")
dir.create(dirname(x_path), recursive = TRUE, showWarnings = FALSE)
saveRDS(x, x_path)
child <- tempfile(fileext = ".R")
writeLines(c(
  sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
  "library(morvanel)",
  sprintf("x <- readRDS(%s)", deparse(x_path)),
  "kb <- function(tag) as.numeric(gsub('[^0-9]', '', grep(tag, readLines('/proc/self/status'), value = TRUE)))",
  "invisible(gc()); before <- kb('^VmRSS')",
  "writeLines('5', '/proc/self/clear_refs')",
  "nb <- nearest_neighbors(x, k = 10, threads = 2)",
  "cat(kb('^VmHWM'), before, '\\n')"), child)
kb <- as.numeric(strsplit(trimws(system2(file.path(R.home("bin"), "Rscript"), child,
                                         stdout = TRUE)), " ")[[1]])
cat(sprintf("  peak resident memory of the process: %.0f MB (%.0f MB before the call)\n",
            kb[1] / 1024, kb[2] / 1024))
unlink(x_path)
