# Speed of the topic-model samplers at K = 50, 200 and 1000 on real
# abstracts: fit_lda()'s exact and sparse samplers beside lda
# (lda.collapsed.gibbs.sampler), text2vec (WarpLDA, one thread) and
# seededlda (textmodel_lda), in token-sweeps per CPU second, from one run.
# Every sampler starts from random topics and runs the same number of
# sweeps; fewer sweeps at larger K keep the run to a few minutes.
# Then the final log-likelihoods of the two samplers of fit_lda() over seeds.
#
# Run from the package root after installing: Rscript bench/lda.R
# The corpus is the abstracts of every export under ../shared/realworld
# (or MORVANEL_REALWORLD), each distinct abstract once.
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

settings <- list(c(k = 50, sweeps = 40), c(k = 200, sweeps = 20), c(k = 1000, sweeps = 10))
rates <- matrix(NA_real_, length(settings), length(fits),
                dimnames = list(paste0("K=", vapply(settings, `[[`, 0, "k")), names(fits)))
for (i in seq_along(settings)) {
  k <- settings[[i]][["k"]]
  n <- settings[[i]][["sweeps"]]
  for (p in names(fits)[runnable[names(fits)]]) {
    set.seed(1)
    t <- tryCatch(time_it(fits[[p]](k, n), reps = 1L)$cpu, error = function(e) {
      cat(sprintf("  %s at K = %d failed: %s\n", p, k, conditionMessage(e)))
      NA_real_
    })
    rates[i, p] <- n_tok * n / t
  }
  cat(sprintf("\nK = %d, %d sweeps: token-sweeps per CPU second\n", k, n))
  for (p in colnames(rates)[!is.na(rates[i, ])]) {
    cat(sprintf("  %-10s %12.0f   sparse is %5.2fx\n", p, rates[i, p],
                rates[i, "sparse"] / rates[i, p]))
  }
}

# The whole-fit rates above include the set-up every fit pays once (the
# corpus, the first sweep from random topics, the log-likelihood and the
# K x V estimates), which a 10-sweep fit at K = 1000 is dominated by. The
# rate of the sweeps themselves, after the first, timed in CPU seconds by
# the progress callback at the end of each sweep:
sweep_rate <- function(sampler, k, n) {
  stamps <- numeric(0)
  set.seed(1)
  .Call(morvanel:::`_morvanel_lda_fit_cpp`, tokens0, ncol(dtm), as.integer(k), 0.1, 0.01,
        as.integer(n), as.integer(n), match(sampler, c("exact", "sparse")) - 1L,
        function(done) {
          t <- proc.time()
          stamps[done] <<- t[["user.self"]] + t[["sys.self"]]
        }, 1L)
  n_tok * (n - 1) / (stamps[n] - stamps[1])
}
cat("\nSweeps 2 to n alone: token-sweeps per CPU second\n")
for (setting in settings) {
  k <- setting[["k"]]
  n <- setting[["sweeps"]]
  r <- c(exact = sweep_rate("exact", k, n), sparse = sweep_rate("sparse", k, n))
  cat(sprintf("  K = %4d: exact %10.0f  sparse %10.0f  sparse is %5.2fx\n", k, r[["exact"]],
              r[["sparse"]], r[["sparse"]] / r[["exact"]]))
}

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
