# Speed and memory of nearest_neighbors() and most_similar(), beside
# proxyC::simil(rank = ) and the previous most_similar(), in one run.
# Run from the package root after `make install`: Rscript bench/neighbors.R
# Installs proxyC from CRAN into bench/out/peers when missing. Set
# NEIGHBORS_DOCS to run on fewer documents than 200,000.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "peers.R"))
library(morvanel)
have_proxyc <- peers_available("proxyC")

# Elapsed and CPU seconds (all threads) of one run.
timed <- function(expr) {
  gc(FALSE)
  t <- system.time(value <- eval.parent(substitute(expr)), gcFirst = FALSE)
  list(value = value, elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
show <- function(label, t, ref = NULL) {
  ratio <- if (is.null(ref)) "" else sprintf("   morvanel is %.1fx (elapsed)", t$elapsed / ref$elapsed)
  cat(sprintf("  %-34s %8.2f s elapsed %8.2f s CPU%s\n", label, t$elapsed, t$cpu, ratio))
}

# Zipf corpus: 100 tokens per document, word r drawn with probability
# proportional to 1 / r; terms in more than 10% of the documents dropped;
# tf-idf weights.
set.seed(11)
D <- as.integer(Sys.getenv("NEIGHBORS_DOCS", "200000"))
V <- 100000L
doc_len <- 100L
word <- sample.int(V, D * doc_len, replace = TRUE, prob = 1 / seq_len(V))
counts <- Matrix::sparseMatrix(i = rep(seq_len(D), each = doc_len), j = word, x = 1,
                               dims = c(D, V))
rm(word)
df <- Matrix::colSums(counts > 0)
keep <- df > 0 & df <= 0.1 * D
x <- counts[, keep]
rm(counts)
x@x <- x@x * log(D / df[keep])[rep.int(seq_len(ncol(x)), diff(x@p))]
x <- Matrix::drop0(x)
cat(sprintf("corpus: %d documents, %d words kept of %d, %d postings, k = 10\n",
            D, ncol(x), V, length(x@x)))

t_nn <- timed(nearest_neighbors(x, k = 10, threads = 2))
show("nearest_neighbors, 2 threads", t_nn)
t_nn1 <- timed(nearest_neighbors(x, k = 10, threads = 1))
show("nearest_neighbors, 1 thread", t_nn1)
cat(sprintf("  same result on 1 and 2 threads: %s\n", identical(t_nn$value, t_nn1$value)))
rm(t_nn1)

if (have_proxyc) {
  options(proxyC.threads = 2)
  # proxyC counts a document as its own neighbour: ask for one more.
  t_px <- timed(proxyC::simil(x, margin = 1, method = "cosine", rank = 11))
  show("proxyC::simil(rank = 11), 2 threads", t_px, t_nn)
  px <- Matrix::summary(t_px$value)
  px <- px[px$i != px$j & px$x != 0, ]
  px <- px[order(px$i, -px$x, px$j), ]
  px <- px[stats::ave(px$x, px$i, FUN = seq_along) <= 10, ]
  ours <- t_nn$value
  same_pairs <- length(intersect(paste(ours$doc, ours$neighbor), paste(px$i, px$j)))
  cat(sprintf("  neighbours in common with proxyC: %d of %d (ours) and %d (proxyC)\n",
              same_pairs, nrow(ours), nrow(px)))
  m <- merge(ours, px, by.x = c("doc", "neighbor"), by.y = c("i", "j"))
  cat(sprintf("  largest difference of a shared similarity: %.1e\n",
              max(abs(m$similarity - m$x))))
  rm(t_px, px, m)
}

# New papers against the corpus.
y <- x[seq_len(min(1000L, D)), ]
t_y <- timed(nearest_neighbors(x, y, k = 10, threads = 2))
show(sprintf("%d new papers against the corpus", nrow(y)), t_y)

# Peak memory of the whole call in a fresh process, from the kernel's
# resident-set high-water mark, beside the inputs alone.
x_path <- file.path("bench", "out", "neighbors-x.rds")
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

# most_similar() on a 12,000-document similarity, against the previous
# version, which bound one data frame per document.
most_similar_rowwise <- function(sim, n = 5) {
  labels <- rownames(sim)
  if (is.null(labels)) labels <- seq_len(nrow(sim))
  rows <- lapply(seq_len(nrow(sim)), function(i) {
    s <- sim[i, ]
    s[i] <- NA
    j <- order(-s, seq_along(s), na.last = NA)
    j <- j[seq_len(min(n, length(j)))]
    data.frame(document = rep(labels[i], length(j)), rank = seq_along(j),
               neighbour = labels[j], similarity = unname(s[j]))
  })
  do.call(rbind, rows)
}
n_sim <- min(12000L, D)
sim <- cosine_sim(x[seq_len(n_sim), ])
cat(sprintf("\nmost_similar, n = 5, on %d documents\n", n_sim))
t_new <- timed(most_similar(sim, n = 5))
t_old <- timed(most_similar_rowwise(sim, n = 5))
show("most_similar", t_new)
show("one data frame per document", t_old, t_new)
cat(sprintf("  same result: %s\n", identical(t_new$value, t_old$value)))
sparse_sim <- nearest_neighbors(x[seq_len(n_sim), ], k = 5, sparse = TRUE)
show("most_similar on the sparse result", timed(most_similar(sparse_sim, n = 5)))
