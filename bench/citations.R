# Cited-reference linking on the shared exports: links scored against the
# links DOIs give (DOIs hidden from the linker), within Web of Science and
# across WoS and Scopus; double counting after merging duplicates; the time
# to parse and link 1,000,000 reference strings; bibliometrix beside it.
#
#   Rscript bench/citations.R          all of it
#   Rscript bench/citations.R ours     without the peer
#
# Run from the repository root after installing the package into lib/.
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "all"
options(width = 200)
.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))

cit_dir <- file.path("..", "shared", "citations")
read_one <- function(f) suppressWarnings(read_refs(file.path(cit_dir, f)))
empty <- function(x) x[0, , drop = FALSE]

# Pairwise precision and recall of the predicted works against the DOIs;
# `cross` counts only pairs of references from different databases.
score_pairs <- function(work, doi, db = NULL) {
  pairs <- function(g) {
    if (is.null(db)) return(sum(choose(table(g), 2)))
    t <- table(g, db)
    sum(t[, 1] * t[, 2])
  }
  tp <- pairs(paste(work, doi))
  c(precision = tp / pairs(work), recall = tp / pairs(doi), true_pairs = pairs(doi))
}

hide_dois <- function(refs) {
  refs$doi <- NA_character_
  refs$doi_alt <- NA_character_
  refs$raw <- sub(",? DOI .*$", "", refs$raw)
  refs
}

within_wos <- function(f) {
  refs <- cited_references(read_one(f))
  refs <- refs[!is.na(refs$doi) & refs$form == "wos", , drop = FALSE]
  cit <- link_citations(empty(read_one(f)), hide_dois(refs))
  s <- score_pairs(cit$refs$work, refs$doi)
  cat(sprintf("within WoS %-40s refs %6d  precision %.4f  recall %.4f  (%d true pairs)\n",
              f, nrow(refs), s[["precision"]], s[["recall"]], s[["true_pairs"]]))
}

# The Scopus references of odd citing rows were looked at while designing
# the rules; those of even rows were not (held out).
across <- function(wos_file, scopus_file) {
  w <- cited_references(read_one(wos_file))
  s <- cited_references(read_one(scopus_file))
  w <- w[!is.na(w$doi), , drop = FALSE]
  s <- s[!is.na(s$doi) & s$form != "wos", , drop = FALSE]
  if (!nrow(s)) {
    cat(sprintf("across %s / %s: the Scopus references carry no DOI, not scored\n",
                wos_file, scopus_file))
    return(invisible())
  }
  for (half in c("all", "odd rows (tuning)", "even rows (held out)")) {
    sh <- switch(half, all = s, "odd rows (tuning)" = s[s$row %% 2 == 1, ],
                 s[s$row %% 2 == 0, ])
    refs <- rbind(w, sh)
    db <- rep(c("wos", "scopus"), c(nrow(w), nrow(sh)))
    cit <- link_citations(empty(read_one(wos_file)), hide_dois(refs))
    sc <- score_pairs(cit$refs$work, refs$doi, db)
    cat(sprintf("across %s / %s, %s: Scopus refs with DOI %d  precision %.4f  recall %.4f  (%d true cross pairs)\n",
                wos_file, scopus_file, half, nrow(sh), sc[["precision"]], sc[["recall"]],
                sc[["true_pairs"]]))
  }
}

# On the papers both databases hold, the merged table's co-citation counts
# against those of the WoS references alone, for pairs of works the WoS
# references cite: a ratio of 1 is no double counting.
double_counting <- function(wos_file, scopus_file) {
  x <- read_one(c(wos_file, scopus_file))
  m <- merge_duplicates(x)
  shared <- which(grepl(";", m$merged_rows, fixed = TRUE))
  cit <- link_citations(m)
  r <- cit$refs[cit$refs$row %in% shared, , drop = FALSE]
  # The WoS column's references; one without a year ("ASMETA") is of form
  # "other", not Scopus.
  wos_col <- names(which.max(table(r$column[r$form == "wos"])))
  from_wos <- r$column == wos_col & !r$form %in% c("scopus", "scopus_old")
  cooc <- function(rows, works) {
    keep <- !duplicated(cbind(rows, works))
    a <- Matrix::sparseMatrix(i = match(rows[keep], shared), j = works[keep], x = 1,
                              dims = c(length(shared), nrow(cit$works)))
    Matrix::crossprod(a)
  }
  wos_works <- unique(r$work[from_wos])
  c_wos <- cooc(r$row[from_wos], r$work[from_wos])[wos_works, wos_works]
  c_merged <- cooc(r$row, r$work)[wos_works, wos_works]
  a_raw <- Matrix::sparseMatrix(i = match(r$row, shared), j = r$work, x = 1,
                                dims = c(length(shared), nrow(cit$works)))
  c_raw <- Matrix::crossprod(a_raw)[wos_works, wos_works]
  # Merged rows that hold both databases' lists.
  both <- intersect(r$row[r$form == "wos"], r$row[!from_wos])
  other <- !from_wos & r$row %in% both
  found <- paste(r$row, r$work)[other] %in% paste(r$row, r$work)[from_wos]
  cat(sprintf(paste("double counting %s + %s: %d shared papers; co-citation merged/WoS-only %.4f",
                    "(without the once-per-record rule %.4f); %d merged rows hold both lists,",
                    "their Scopus refs linked to the same row's WoS refs %.3f of %d\n"),
              wos_file, scopus_file, length(shared), sum(c_merged) / sum(c_wos),
              sum(c_raw) / sum(c_wos), length(both), if (any(other)) mean(found) else NA,
              sum(other)))
}

speed <- function(target = 1e6) {
  fields <- unlist(lapply(c("B_asm_wos_savedrecs.txt", "B_asm_scopus.csv", "E_psa_wos.bib",
                            "E_psa_scopus.bib", "F_capture_recapture_wos_savedrecs.txt"),
                          function(f) {
                            x <- read_one(f)
                            col <- intersect(names(x), c("cited_references", "cited-references",
                                                         "references"))[1]
                            x[[col]][!is.na(x[[col]])]
                          }))
  n_one <- nrow(cited_references(data.frame(cited_references = fields)))
  reps <- ceiling(target / n_one)
  x <- data.frame(cited_references = rep(fields, reps), stringsAsFactors = FALSE)
  gc()
  t_parse <- system.time(refs <- cited_references(x))
  t_link <- system.time(cit <- link_citations(x[0, , drop = FALSE], refs))
  cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
  cat(sprintf("speed: %d reference strings parsed in %.2f s CPU, linked in %.2f s CPU: %.2f s in all (%.0f strings/s), %d works\n",
              nrow(refs), cpu(t_parse), cpu(t_link), cpu(t_parse) + cpu(t_link),
              nrow(refs) / (cpu(t_parse) + cpu(t_link)), nrow(cit$works)))
  invisible(nrow(refs) / (cpu(t_parse) + cpu(t_link)))
}

bibliometrix_side <- function() {
  source(file.path("bench", "peers.R"))
  if (!peers_available("bibliometrix")[["bibliometrix"]]) return(invisible())
  quiet <- function(e) suppressWarnings(suppressMessages(capture.output(r <- eval(e))))
  wos <- file.path(cit_dir, c("B_asm_wos_savedrecs.txt", "F_capture_recapture_wos_savedrecs.txt"))
  m <- NULL
  quiet(quote(m <<- bibliometrix::convert2df(wos, dbsource = "wos", format = "plaintext")))
  n_refs <- sum(lengths(strsplit(m$CR[!is.na(m$CR)], ";")))
  t <- system.time(quiet(quote(bibliometrix::metaTagExtraction(m, Field = "CR_SO"))))
  ours <- system.time(cited_references(read_one(basename(wos[1])))) +
    system.time(cited_references(read_one(basename(wos[2]))))
  cat(sprintf("bibliometrix metaTagExtraction(CR_SO) on the WoS files: %d refs in %.2f s (%.0f refs/s); cited_references %.2f s; ratio %.1f\n",
              n_refs, t[["elapsed"]], n_refs / t[["elapsed"]], ours[["elapsed"]],
              t[["elapsed"]] / ours[["elapsed"]]))
  for (pair in list(c("E_psa_wos.bib", "E_psa_scopus.bib"))) {
    mw <- ms <- NULL
    quiet(quote(mw <<- bibliometrix::convert2df(file.path(cit_dir, pair[1]), "wos", "bibtex")))
    quiet(quote(ms <<- bibliometrix::convert2df(file.path(cit_dir, pair[2]), "scopus", "bibtex")))
    mm <- NULL
    quiet(quote(mm <<- bibliometrix::mergeDbSources(mw, ms, remove.duplicated = TRUE)))
    for (nm in c("wos", "scopus", "merged")) {
      d <- switch(nm, wos = mw, scopus = ms, merged = mm)
      net <- NULL
      quiet(quote(net <<- bibliometrix::biblioNetwork(d, analysis = "co-citation",
                                                     network = "references", sep = ";")))
      cat(sprintf("bibliometrix biblioNetwork co-citation %s: %d records, %d cited works, %d edges\n",
                  nm, nrow(d), nrow(net), Matrix::nnzero(net)))
    }
  }
}

for (f in c("F_capture_recapture_wos_savedrecs.txt", "B_asm_wos_savedrecs.txt", "E_psa_wos.bib")) {
  within_wos(f)
}
across("E_psa_wos.bib", "E_psa_scopus.bib")
across("B_asm_wos_savedrecs.txt", "B_asm_scopus.csv")
double_counting("E_psa_wos.bib", "E_psa_scopus.bib")
double_counting("B_asm_wos_savedrecs.txt", "B_asm_scopus.csv")
for (nm in c("wos", "scopus")) {
  x <- read_one(if (nm == "wos") "E_psa_wos.bib" else "E_psa_scopus.bib")
  net <- citation_network(link_citations(x), "cocitation")
  cat(sprintf("morvanel co-citation E %s: %d records, %d cited works, %d edges\n", nm, nrow(x),
              nrow(net), Matrix::nnzero(net)))
}
if (what != "quick") speed()
if (what == "all") bibliometrix_side()
