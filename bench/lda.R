# Speed of the topic-model samplers at K = 50, 200 and 1000 on real
# abstracts: fit_lda()'s exact and sparse samplers beside lda
# (lda.collapsed.gibbs.sampler), text2vec (WarpLDA, one thread) and
# seededlda (textmodel_lda, one thread), in token-sweeps per CPU second,
# from one run. Then the final log-likelihoods of the two samplers of
# fit_lda() over seeds.
#
# Every tool is timed the same way: two fits from random topics, of a few
# and of many sweeps, in CPU seconds. Their difference is the cost of the
# extra sweeps alone; what the short fit costs beyond its sweeps is the
# set-up each fit pays once (reading the corpus, the random start, the
# estimates). From the two, the rate of a whole fit of 200 sweeps.
#
# Run from the package root after installing: Rscript bench/lda.R
# The corpus is the abstracts of every export under ../shared/realworld
# (or MORVANEL_REALWORLD), each distinct abstract once. Peers come from
# MORVANEL_PEER_LIB (see bench/peers.R).
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "peers.R"))
source(file.path("bench", "timing.R"))
library(morvanel)
options(morvanel.progress = FALSE)
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = "1", OMP_THREAD_LIMIT = "1")

root <- Sys.getenv("MORVANEL_REALWORLD", file.path("..", "shared", "realworld"))
if (!dir.exists(root)) stop("no real-world exports at ", root, "; set MORVANEL_REALWORLD")
files <- list.files(root, recursive = TRUE, full.names = TRUE)
abstracts <- character(0)
for (f in files[!grepl("MANIFEST|[.]csv$", files)]) {
  refs <- tryCatch(suppressWarnings(read_refs(f)), error = function(e) NULL)
  if (!is.null(refs$abstract)) abstracts <- c(abstracts, refs$abstract)
}
for (f in files[grepl("corpus/.*[.]csv$", files)]) {
  abstracts <- c(abstracts, data.table::fread(f, select = "Abstract")$Abstract)
}
abstracts <- unique(abstracts[!is.na(abstracts) & nzchar(abstracts)])
dtm <- doc_term_matrix(abstracts)
dtm <- dtm[Matrix::rowSums(dtm) > 0, ]
n_tok <- sum(dtm)
cat(sprintf("corpus: %d abstracts, %d tokens, %d terms\n", nrow(dtm), n_tok, ncol(dtm)))

have <- peers_available(c("lda", "text2vec", "seededlda"))
if (have[["seededlda"]]) have[["seededlda"]] <- requireNamespace("quanteda", quietly = TRUE)

# Each document's tokens as 0-based word ids, in the order fit_lda() uses.
trip <- Matrix::summary(Matrix::t(dtm))
tokens0 <- split(rep.int(trip$i - 1L, trip$x), factor(rep.int(trip$j, trip$x), seq_len(nrow(dtm))))

fits <- list(
  exact = function(k, n) fit_lda(dtm, k = k, n_iter = n, loglik_every = n),
  sparse = function(k, n) fit_lda(dtm, k = k, n_iter = n, loglik_every = n, sampler = "sparse"),
  lda = function(k, n) {
    docs <- lapply(tokens0, function(w) rbind(as.integer(w), 1L))
    lda::lda.collapsed.gibbs.sampler(docs, k, colnames(dtm), num.iterations = n,
                                     alpha = 0.1, eta = 0.01)
  },
  text2vec = function(k, n) {
    model <- text2vec::LDA$new(n_topics = k, doc_topic_prior = 0.1, topic_word_prior = 0.01)
    model$fit_transform(dtm, n_iter = n, convergence_tol = -1, n_check_convergence = n + 1,
                        progressbar = FALSE)
  },
  seededlda = function(k, n) {
    seededlda::textmodel_lda(quanteda::as.dfm(dtm), k = k, max_iter = n, alpha = 0.1,
                             beta = 0.01, verbose = FALSE, auto_iter = FALSE)
  }
)
runnable <- c(exact = TRUE, sparse = TRUE, have)

if (have[["seededlda"]]) quanteda::quanteda_options(threads = 1L)

# Sweeps of the short and the long fit: the long one runs long enough that
# its extra sweeps, not the noise of a shared machine, fill the difference.
settings <- list(c(k = 50, short = 2, long = 62), c(k = 200, short = 2, long = 42),
                 c(k = 1000, short = 2, long = 32))
whole_sweeps <- 200
# textmodel_lda() runs at least 100 sweeps: its two fits are 100 - short
# sweeps longer, and their difference the same number of sweeps.
min_sweeps <- c(seededlda = 100)
cpu_seconds <- function(p, k, n) {
  set.seed(1)
  tryCatch(time_it(fits[[p]](k, n), reps = 1L)$cpu, error = function(e) {
    cat(sprintf("  %s at K = %d failed: %s\n", p, k, conditionMessage(e)))
    NA_real_
  })
}
tools <- names(fits)[runnable[names(fits)]]
results <- list()
for (setting in settings) {
  k <- setting[["k"]]
  for (p in tools) {
    extra <- if (p %in% names(min_sweeps)) max(0, min_sweeps[[p]] - setting[["short"]]) else 0
    short <- setting[["short"]] + extra
    long <- setting[["long"]] + extra
    t_short <- cpu_seconds(p, k, short)
    t_long <- cpu_seconds(p, k, long)
    per_sweep <- (t_long - t_short) / (long - short)
    set_up <- max(0, t_short - short * per_sweep)
    results[[length(results) + 1]] <- data.frame(
      k = k, tool = p, set_up = set_up, sweep_rate = n_tok / per_sweep,
      whole_rate = n_tok * whole_sweeps / (set_up + whole_sweeps * per_sweep)
    )
  }
}
results <- do.call(rbind, results)

cat(sprintf("\nToken-sweeps per CPU second (%d tokens); set-up in CPU seconds;",
            n_tok))
cat(sprintf(" whole: a %d-sweep fit including set-up\n", whole_sweeps))
for (k in unique(results$k)) {
  r <- results[results$k == k, ]
  sparse <- r[r$tool == "sparse", ]
  cat(sprintf("\nK = %d\n  %-10s %8s %12s %12s %10s %10s\n", k, "tool", "set-up",
              "sweeps", "whole", "sparse/x", "(whole)"))
  for (i in seq_len(nrow(r))) {
    cat(sprintf("  %-10s %8.2f %12.0f %12.0f %9.2fx %9.2fx\n", r$tool[i], r$set_up[i],
                r$sweep_rate[i], r$whole_rate[i], sparse$sweep_rate / r$sweep_rate[i],
                sparse$whole_rate / r$whole_rate[i]))
  }
}
cat(sprintf("\nload average at the end of the timings: %s\n",
            tryCatch(readLines("/proc/loadavg"), error = function(e) "unknown")))

# The two samplers' final log-likelihoods after 50 sweeps at K = 50, over
# five seeds each: equal in distribution if both draw from the same chain.
ll <- vapply(c(exact = "exact", sparse = "sparse"), function(s) {
  vapply(1:5, function(seed) {
    set.seed(seed)
    fit_lda(dtm, k = 50, n_iter = 50, loglik_every = 50, sampler = s)$loglik$loglik
  }, 0)
}, numeric(5))
cat("\nFinal log-likelihood after 50 sweeps, K = 50, seeds 1 to 5\n")
for (s in colnames(ll)) {
  cat(sprintf("  %-7s mean %.0f  sd %.0f  (%s)\n", s, mean(ll[, s]), stats::sd(ll[, s]),
              paste(sprintf("%.0f", ll[, s]), collapse = ", ")))
}
cat(sprintf("  difference of means %.0f, standard error %.0f\n",
            mean(ll[, "sparse"]) - mean(ll[, "exact"]),
            sqrt(sum(apply(ll, 2, stats::var)) / nrow(ll))))
