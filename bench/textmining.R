# Speed of fit_lda() and cosine_sim() beside the peer packages, on the same
# synthetic inputs in one run.
# Run from the package root after `make install`: Rscript bench/textmining.R
# Installs the peer packages lda, topicmodels and proxyC from CRAN when
# missing (topicmodels needs the GSL headers: apt-get install libgsl-dev);
# a peer that cannot be installed is reported and skipped. CRAN's lda asks
# for a newer R than some machines have although its code builds on older
# ones; there the benchmark builds CRAN's lda source with that requirement
# lowered, into bench/out/peers, for the comparison only.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "peers.R"))
source(file.path("bench", "zipf.R"))
library(morvanel)

install_relaxed <- function(pkg) {
  src <- contrib.url(getOption("repos"), "source")
  avail <- utils::available.packages(src, filters = list())
  if (!pkg %in% rownames(avail)) return(invisible(FALSE))
  dir <- tempfile()
  dir.create(dir)
  tarball <- file.path(dir, sprintf("%s_%s.tar.gz", pkg, avail[pkg, "Version"]))
  utils::download.file(sprintf("%s/%s", avail[pkg, "Repository"], basename(tarball)), tarball,
                       quiet = TRUE)
  utils::untar(tarball, exdir = dir)
  desc <- file.path(dir, pkg, "DESCRIPTION")
  lines <- readLines(desc)
  lines <- gsub("(R|methods|utils|stats) \\(>= [0-9.]+\\)", "\\1", lines)
  writeLines(lines, desc)
  system2(file.path(R.home("bin"), "R"),
          c("CMD", "INSTALL", "--no-test-load", paste0("--library=", shQuote(peer_lib)),
            shQuote(file.path(dir, pkg))), stdout = FALSE, stderr = FALSE)
}

peers <- c("lda", "topicmodels", "proxyC", "slam")
if (Sys.getenv("MORVANEL_BENCH_NO_INSTALL") != "1") {
  for (p in peers) {
    if (!requireNamespace(p, quietly = TRUE)) {
      peer_system_deps()
      try(utils::install.packages(p, quiet = TRUE, lib = peer_lib))
    }
    if (!requireNamespace(p, quietly = TRUE)) try(install_relaxed(p))
  }
}
have <- peers_available(peers)
options(proxyC.threads = 1)
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = "1")

# CPU seconds of the best of `reps` runs (the machine may be shared).
cpu_time <- function(expr, reps = 2L) {
  best <- Inf
  for (r in seq_len(reps)) {
    gc(FALSE)
    t <- system.time(eval.parent(substitute(expr)), gcFirst = FALSE)
    best <- min(best, t[["user.self"]] + t[["sys.self"]])
  }
  best
}

# Zipf corpus: word r is drawn with probability proportional to 1 / r.
set.seed(2024)
V <- 20000L
D <- 2500L
doc_len <- 200L
n_tok <- D * doc_len
word <- sample.int(V, n_tok, replace = TRUE, prob = 1 / seq_len(V))
doc <- rep(seq_len(D), each = doc_len)
dtm <- Matrix::sparseMatrix(i = doc, j = word, x = 1, dims = c(D, V),
                            dimnames = list(paste0("d", seq_len(D)), paste0("w", seq_len(V))))
tokens <- split(word, doc)
cat(sprintf("LDA corpus: %d documents, %d tokens, %d words (%d used)\n",
            D, n_tok, V, length(unique(word))))

lda_rates <- function(k, sweeps) {
  rate <- function(sec) n_tok * sweeps / sec
  out <- c(morvanel = NA, lda = NA, topicmodels = NA)
  set.seed(1)
  out["morvanel"] <- rate(cpu_time(fit_lda(dtm, k = k, n_iter = sweeps, loglik_every = sweeps)))
  if (have[["lda"]]) {
    # lda wants 0-based ids and counts as a 2-row integer matrix per document.
    docs0 <- lapply(tokens, function(w) rbind(as.integer(w - 1L), 1L))
    vocab <- colnames(dtm)
    out["lda"] <- rate(cpu_time(lda::lda.collapsed.gibbs.sampler(
      docs0, k, vocab, num.iterations = sweeps, alpha = 0.1, eta = 0.01)))
  }
  if (have[["topicmodels"]] && have[["slam"]]) {
    st <- slam::as.simple_triplet_matrix(as.matrix(dtm))
    class(st) <- c("DocumentTermMatrix", "simple_triplet_matrix")
    attr(st, "weighting") <- c("term frequency", "tf")
    out["topicmodels"] <- rate(cpu_time(topicmodels::LDA(
      st, k = k, method = "Gibbs",
      control = list(iter = sweeps, burnin = 0, thin = sweeps, alpha = 0.1, delta = 0.01,
                     seed = 1L))))
  }
  out
}

for (setting in list(c(k = 50, sweeps = 10), c(k = 200, sweeps = 4))) {
  r <- lda_rates(setting[["k"]], setting[["sweeps"]])
  cat(sprintf("\nLDA, K = %d, %d sweeps: token-sweeps per second (CPU time)\n",
              setting[["k"]], setting[["sweeps"]]))
  for (p in names(r)) {
    if (is.na(r[[p]])) next
    cat(sprintf("  %-12s %10.0f   morvanel is %.2fx\n", p, r[[p]], r[["morvanel"]] / r[[p]]))
  }
}

# Cost of recording the log-likelihood at K = 200: ten sweeps recording every
# sweep against ten sweeps recording once.
set.seed(1)
t_once <- cpu_time(fit_lda(dtm, k = 200, n_iter = 10, loglik_every = 10))
set.seed(1)
t_every <- cpu_time(fit_lda(dtm, k = 200, n_iter = 10, loglik_every = 1))
cat(sprintf("\nlog-likelihood at K = 200: %.1f ms per record, a sweep takes %.1f ms\n",
            1000 * (t_every - t_once) / 9, 1000 * t_once / 10))

# Cosine: 5,000 documents over 20,000 words, 100 distinct Zipf-drawn words
# each, with positive real weights.
set.seed(7)
n_docs <- 5000L
per_doc <- 100L
ids <- unlist(lapply(seq_len(n_docs), function(i) {
  sort(sample.int(V, per_doc, prob = 1 / seq_len(V)))
}))
x <- Matrix::sparseMatrix(i = rep(seq_len(n_docs), each = per_doc), j = ids,
                          x = runif(n_docs * per_doc, 0.5, 3), dims = c(n_docs, V))
cat(sprintf("\ncosine: %d documents, %d words, %d postings\n", n_docs, V, length(ids)))
matrix_route <- function(x) {
  xn <- Matrix::Diagonal(x = 1 / sqrt(Matrix::rowSums(x^2))) %*% x
  as.matrix(Matrix::tcrossprod(xn))
}
t_ours <- cpu_time(s_ours <- cosine_sim(x))
t_mat <- cpu_time(s_mat <- matrix_route(x), reps = 1L)
cat(sprintf("  morvanel     %7.3f s\n", t_ours))
cat(sprintf("  Matrix       %7.3f s   morvanel is %.1fx   (max |difference| %.1e)\n",
            t_mat, t_mat / t_ours, max(abs(s_ours - s_mat))))
rm(s_mat)
if (have[["proxyC"]]) {
  t_px <- cpu_time(s_px <- proxyC::simil(x, method = "cosine"), reps = 1L)
  cat(sprintf("  proxyC       %7.3f s   morvanel is %.1fx   (sparse result, 1 thread)\n",
              t_px, t_px / t_ours))
  rm(s_px)
}

# Peak memory of the native similarity, measured in a fresh process from the
# kernel's resident-set high-water mark, reset just before the call.
docs_path <- tempfile(fileext = ".rds")
tx <- Matrix::t(x)
grp <- factor(rep.int(seq_len(n_docs), diff(tx@p)), levels = seq_len(n_docs))
saveRDS(list(ids = unname(split(tx@i, grp)), weights = unname(split(tx@x, grp)), V = V),
        docs_path)
child <- tempfile(fileext = ".R")
writeLines(c(
  sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
  "library(morvanel)",
  sprintf("d <- readRDS(%s)", deparse(docs_path)),
  "kb <- function(tag) as.numeric(gsub('[^0-9]', '', grep(tag, readLines('/proc/self/status'), value = TRUE)))",
  "invisible(gc()); before <- kb('^VmRSS')",
  "writeLines('5', '/proc/self/clear_refs')",
  "s <- .Call(morvanel:::`_morvanel_cosine_sparse_cpp`, d$ids, d$weights, d$V)",
  "cat(kb('^VmHWM') - before, '\\n')"), child)
extra_kb <- as.numeric(system2(file.path(R.home("bin"), "Rscript"), child, stdout = TRUE))
postings <- length(ids)
result_mb <- 8 * n_docs^2 / 2^20
cat(sprintf("  peak memory above the inputs: %.1f MB; result %.1f MB + 16 B x %d postings = %.1f MB\n",
            extra_kb / 1024, result_mb, postings, result_mb + 16 * postings / 2^20))

# ---- Tokenizer, topics of new documents, neighbours ------------------------
# doc_term_matrix() on about 100 MB of abstracts (MORVANEL_BENCH_TEXT_MB sets
# the size) beside quanteda's tokens() + dfm() and text2vec's itoken() +
# create_dtm(); predict() beside lda's sampler with frozen topics and
# topicmodels::posterior(); nearest_neighbors() beside proxyC::simil(rank = );
# most_similar() beside its row-by-row predecessor.
have_quanteda <- peers_available("quanteda")
if (have_quanteda) quanteda::quanteda_options(threads = 1)
have_text2vec <- peers_available("text2vec")

# Abstracts of about 150 words: words of the sample abstracts, punctuation
# and all, mixed with invented words drawn from a Zipf law over 200,000.
set.seed(11)
sample_words <- unlist(strsplit(stats::na.omit(read_bib(
  system.file("extdata", "sample.bib", package = "morvanel"))$abstract), " ", fixed = TRUE))
target_mb <- as.numeric(Sys.getenv("MORVANEL_BENCH_TEXT_MB", "100"))
n_abs <- round(target_mb * 1e6 / 1070)
invented <- paste0(sample(letters, 2e5, TRUE), sample(letters, 2e5, TRUE),
                   sample(c("a", "e", "i", "o", "u"), 2e5, TRUE), sample(letters, 2e5, TRUE),
                   seq_len(2e5) %% 997)
n_words <- n_abs * 150L
words <- ifelse(runif(n_words) < 0.7, sample(sample_words, n_words, TRUE),
                invented[sample.int(2e5, n_words, TRUE, prob = 1 / seq_len(2e5))])
abstracts <- vapply(split(words, rep(seq_len(n_abs), each = 150L)), paste, "", collapse = " ",
                    USE.NAMES = FALSE)
rm(words)
mb <- sum(nchar(abstracts, "bytes")) / 1e6
cat(sprintf("\ntokenizer: %d abstracts, %.1f MB; MB per second of CPU time\n", n_abs, mb))
t_dtm <- cpu_time(dtm_text <- doc_term_matrix(abstracts), reps = 1L)
cat(sprintf("  morvanel     %7.1f MB/s  (%d terms, %.0f tokens kept)\n", mb / t_dtm,
            ncol(dtm_text), sum(dtm_text@x)))
rm(dtm_text)
if (have_quanteda) {
  t_q <- cpu_time({
    toks <- quanteda::tokens(abstracts, remove_punct = TRUE, remove_numbers = TRUE)
    toks <- quanteda::tokens_remove(quanteda::tokens_tolower(toks), english_stopwords())
    d_q <- quanteda::dfm_trim(quanteda::dfm(toks), min_termfreq = 2)
  }, reps = 1L)
  cat(sprintf("  quanteda     %7.1f MB/s   morvanel is %.1fx  (%d terms)\n", mb / t_q,
              t_q / t_dtm, ncol(d_q)))
  rm(toks, d_q)
}
if (have_text2vec) {
  t_t2v <- cpu_time({
    it <- text2vec::itoken(abstracts, preprocessor = tolower,
                           tokenizer = text2vec::word_tokenizer, progressbar = FALSE)
    voc <- text2vec::prune_vocabulary(
      text2vec::create_vocabulary(it, stopwords = english_stopwords()), term_count_min = 2)
    d_t <- text2vec::create_dtm(it, text2vec::vocab_vectorizer(voc))
  }, reps = 1L)
  cat(sprintf("  text2vec     %7.1f MB/s   morvanel is %.1fx  (%d terms)\n", mb / t_t2v,
              t_t2v / t_dtm, ncol(d_t)))
  rm(it, voc, d_t)
}
rm(abstracts)
invisible(gc())

# Fold-in: 500 new documents of 200 tokens of the Zipf corpus above, K = 50,
# 100 sweeps, with the model fitted to the first 2,000 documents.
train_docs <- 1:2000
new_docs <- 2001:2500
set.seed(1)
fit_fold <- fit_lda(dtm[train_docs, ], k = 50, n_iter = 20, loglik_every = 20)
new_tok <- sum(dtm[new_docs, ])
sweeps <- 100
fold_rate <- function(sec) new_tok * sweeps / sec
cat(sprintf("\npredict: %d new documents, %.0f tokens, K = 50, %d sweeps: token-sweeps per second\n",
            length(new_docs), new_tok, sweeps))
set.seed(2)
t_pred <- cpu_time(predict(fit_fold, dtm[new_docs, ], n_iter = sweeps))
cat(sprintf("  morvanel     %10.0f\n", fold_rate(t_pred)))
if (have[["lda"]]) {
  docs0 <- lapply(tokens, function(w) rbind(as.integer(w - 1L), 1L))
  base <- lda::lda.collapsed.gibbs.sampler(docs0[train_docs], 50, colnames(dtm),
                                           num.iterations = 20, alpha = 0.1, eta = 0.01)
  t_lda <- cpu_time(lda::lda.collapsed.gibbs.sampler(
    docs0[new_docs], 50, colnames(dtm), num.iterations = sweeps, alpha = 0.1, eta = 0.01,
    initial = list(topics = base$topics, topic_sums = base$topic_sums), freeze.topics = TRUE))
  cat(sprintf("  lda          %10.0f   morvanel is %.2fx  (frozen topics)\n", fold_rate(t_lda),
              t_lda / t_pred))
}
if (have[["topicmodels"]] && have[["slam"]]) {
  as_dtm <- function(m) {
    st <- slam::as.simple_triplet_matrix(as.matrix(m))
    class(st) <- c("DocumentTermMatrix", "simple_triplet_matrix")
    attr(st, "weighting") <- c("term frequency", "tf")
    st
  }
  tm_fit <- topicmodels::LDA(as_dtm(dtm[train_docs, ]), k = 50, method = "Gibbs",
                             control = list(iter = 20, alpha = 0.1, delta = 0.01, seed = 1L))
  new_st <- as_dtm(dtm[new_docs, ])
  t_tm <- cpu_time(topicmodels::posterior(tm_fit, new_st,
                                          control = list(iter = sweeps, seed = 1L)))
  cat(sprintf("  topicmodels  %10.0f   morvanel is %.2fx  (posterior with newdata)\n",
              fold_rate(t_tm), t_tm / t_pred))
}

# nearest_neighbors() on a Zipf tf-idf corpus (as bench/neighbors.R makes,
# which also runs 200,000 documents), k = 10, two threads on both sides,
# elapsed and CPU time of one run.
options(proxyC.threads = 2)
x_nn <- zipf_tfidf(20000L)
cat(sprintf("\nnearest_neighbors: %d documents, %d postings, k = 10, 2 threads\n",
            nrow(x_nn), length(x_nn@x)))
run_time <- function(expr) {
  gc(FALSE)
  t <- system.time(eval.parent(substitute(expr)), gcFirst = FALSE)
  c(elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
t_nn <- run_time(nn <- nearest_neighbors(x_nn, k = 10, threads = 2))
cat(sprintf("  morvanel     %7.2f s elapsed %7.2f s CPU\n", t_nn[["elapsed"]], t_nn[["cpu"]]))
if (have[["proxyC"]]) {
  # proxyC keeps the top `rank` of each column, the document itself among them.
  t_px <- run_time(px <- proxyC::simil(x_nn, margin = 1, method = "cosine", rank = 11))
  px <- Matrix::summary(px)
  px <- px[px$i != px$j & px$x != 0, ]
  px <- px[order(px$j, -px$x, px$i), ]
  px <- px[stats::ave(px$x, px$j, FUN = seq_along) <= 10, ]
  cat(sprintf("  proxyC       %7.2f s elapsed %7.2f s CPU   morvanel is %.1fx elapsed, %.1fx CPU;",
              t_px[["elapsed"]], t_px[["cpu"]], t_px[["elapsed"]] / t_nn[["elapsed"]],
              t_px[["cpu"]] / t_nn[["cpu"]]))
  cat(sprintf(" %d of %d neighbours the same\n",
              length(intersect(paste(nn$document, nn$neighbor), paste(px$j, px$i))), nrow(nn)))
  rm(px)
}

# most_similar() on the similarity of 12,000 of those documents.
sim <- cosine_sim(x_nn[seq_len(12000L), ])
cat(sprintf("\nmost_similar, n = 5, on %d documents (CPU time)\n", nrow(sim)))
t_new <- cpu_time(ms_new <- most_similar(sim, n = 5), reps = 1L)
t_old <- cpu_time(ms_old <- most_similar_rowwise(sim, n = 5), reps = 1L)
cat(sprintf("  morvanel     %7.2f s\n", t_new))
cat(sprintf("  row by row   %7.2f s   morvanel is %.1fx  (same result: %s)\n", t_old,
            t_old / t_new, identical(ms_new, ms_old)))
