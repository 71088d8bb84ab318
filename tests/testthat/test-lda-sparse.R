# The sparse (bucket) sampler must draw from the same conditional as the
# exact one: the same stationary distribution over topic assignments, the
# same random stream consumed, the same result shape; and progress must
# neither change a fit nor hide an error.

lda_fit_native <- function(docs, V, K, sampler, n_iter, progress = NULL, alpha = 0.1,
                           beta = 0.01, loglik_every = 1L) {
  .Call(morvanel:::`_morvanel_lda_fit_cpp`, docs, as.integer(V), as.integer(K), alpha, beta,
        as.integer(n_iter), as.integer(loglik_every), sampler, progress, 1L)
}

# The collapsed posterior of every assignment of topics to the tokens of
# `docs` (0-based ids), p(z | w) up to its norm, as a named vector keyed
# like state_key().
lda_posterior <- function(docs, V, K, alpha, beta) {
  doc <- rep(seq_along(docs), lengths(docs))
  word <- unlist(docs) + 1L
  z_all <- as.matrix(expand.grid(rep(list(seq_len(K)), length(word))))
  logp <- apply(z_all, 1, function(z) {
    n_dk <- table(factor(doc, seq_along(docs)), factor(z, seq_len(K)))
    n_kw <- table(factor(z, seq_len(K)), factor(word, seq_len(V)))
    sum(lgamma(n_dk + alpha)) - sum(lgamma(rowSums(n_dk) + K * alpha)) +
      sum(lgamma(n_kw + beta)) - sum(lgamma(rowSums(n_kw) + V * beta))
  })
  p <- exp(logp - max(logp))
  stats::setNames(p / sum(p), apply(z_all - 1L, 1, paste, collapse = ""))
}

round_counts_k <- function(fit, docs, K, alpha) {
  round(fit$theta * (lengths(docs) + K * alpha) - alpha)
}

test_that("both samplers reach the collapsed posterior over topic assignments", {
  # Four tokens in two documents, two topics: 16 assignments, each state
  # read back from the counts. Word 1 is in both documents, so its topic in
  # each is found after those of the words unique to a document.
  docs <- list(c(0L, 1L), c(2L, 1L))
  V <- 3L
  K <- 2L
  alpha <- 0.5
  beta <- 0.5
  post <- lda_posterior(docs, V, K, alpha, beta)
  n_chains <- 1500
  for (sampler in 0:1) {
    set.seed(20 + sampler)
    keys <- vapply(seq_len(n_chains), function(i) {
      fit <- lda_fit_native(docs, V, K, sampler, n_iter = 8L, alpha = alpha, beta = beta)
      n_dk <- round_counts_k(fit, docs, K, alpha)
      n_kw <- round(fit$phi * (colSums(n_dk) + V * beta) - beta)
      # Words 0 and 2 belong to one document each; word 1's topic in
      # document 1 is what is left of that document's counts.
      z0 <- which(n_kw[, 1] > 0) - 1L
      z3 <- which(n_kw[, 3] > 0) - 1L
      z1 <- which((n_dk[1, ] - (seq_len(K) - 1L == z0)) > 0) - 1L
      z2 <- which((n_dk[2, ] - (seq_len(K) - 1L == z3)) > 0) - 1L
      paste0(z0, z1, z3, z2)
    }, "")
    # The key lists the tokens in document order: doc 1 (w0, w1), doc 2
    # (w2, w1).
    observed <- table(factor(keys, names(post)))
    test <- suppressWarnings(stats::chisq.test(observed, p = post))
    expect_gt(test$p.value, 1e-3)
  }
})

test_that("the sparse sampler consumes the stream as the exact one and agrees where draws do not matter", {
  docs <- list(c(0L, 3L, 3L, 1L), integer(0), c(2L, 2L, 0L), 4L)
  cases <- list(
    list(K = 3L, n_iter = 0L, same_fit = TRUE),    # the initial topics are shared
    list(K = 1L, n_iter = 6L, same_fit = TRUE),    # one topic: nothing to draw
    list(K = 3L, n_iter = 6L, same_fit = FALSE),
    list(K = 40L, n_iter = 5L, same_fit = FALSE)   # more topics than tokens
  )
  for (case in cases) {
    set.seed(7)
    exact <- lda_fit_native(docs, 5L, case$K, 0L, case$n_iter)
    after_exact <- stats::runif(1)
    set.seed(7)
    sparse <- lda_fit_native(docs, 5L, case$K, 1L, case$n_iter)
    after_sparse <- stats::runif(1)
    expect_identical(after_sparse, after_exact)
    expect_identical(names(sparse), names(exact))
    expect_identical(dim(sparse$phi), dim(exact$phi))
    expect_identical(dim(sparse$theta), dim(exact$theta))
    expect_identical(sparse$loglik_iter, exact$loglik_iter)
    expect_equal(rowSums(sparse$phi), rep(1, case$K))
    expect_equal(rowSums(sparse$theta), rep(1, length(docs)))
    if (case$same_fit) expect_identical(sparse, exact)
  }
  set.seed(3)
  a <- lda_fit_native(docs, 5L, 4L, 1L, 9L)
  set.seed(3)
  expect_identical(lda_fit_native(docs, 5L, 4L, 1L, 9L), a)
})

test_that("the samplers' final log-likelihoods agree in distribution over seeds", {
  # A corpus with four planted topics over disjoint words, in which a chain
  # of 40 sweeps finds most of the structure. Each sampler runs from ten
  # seeds; their mean final log-likelihoods must agree within four standard
  # errors of the difference (a false alarm about once in 16 000).
  set.seed(11)
  V <- 80L
  docs <- lapply(seq_len(60), function(d) {
    topics <- sample.int(4L, 2L)
    words <- c(sample.int(20L, 25L, replace = TRUE) + 20L * (topics[1] - 1L),
               sample.int(20L, 10L, replace = TRUE) + 20L * (topics[2] - 1L))
    sample(words)
  })
  final <- function(sampler, seed) {
    set.seed(seed)
    fit <- fit_lda(docs, k = 4, n_iter = 40, loglik_every = 40, sampler = sampler)
    fit$loglik$loglik
  }
  ll <- lapply(c(exact = "exact", sparse = "sparse"), function(s) {
    vapply(1:10, function(seed) final(s, 100 + seed), 0)
  })
  se <- sqrt(stats::var(ll$exact) / 10 + stats::var(ll$sparse) / 10)
  expect_gt(se, 0)
  expect_lt(abs(mean(ll$exact) - mean(ll$sparse)), 4 * se)
})

test_that("progress is drawn unless silenced, and changes no fit", {
  docs <- list(c(1L, 2L, 3L, 2L), c(3L, 4L, 4L), c(1L, 4L))
  fit_with <- function(progress, sampler) {
    old <- options(morvanel.progress = progress, cli.progress_show_after = 0)
    on.exit(options(old), add = TRUE)
    set.seed(5)
    out <- testthat::capture_messages(fit <- fit_lda(docs, k = 3, n_iter = 30, sampler = sampler))
    list(fit = fit, out = out)
  }
  for (sampler in c("exact", "sparse")) {
    on <- fit_with(TRUE, sampler)
    off <- fit_with(FALSE, sampler)
    expect_true(any(grepl("Fitting topics", on$out, fixed = TRUE)))
    expect_identical(off$out, character(0))
    expect_identical(on$fit, off$fit)
  }
})

test_that("an error or interrupt raised by the progress callback ends the fit cleanly", {
  docs <- list(0:2, c(1L, 1L))
  for (sampler in 0:1) {
    expect_error(lda_fit_native(docs, 3L, 2L, sampler, 5L,
                                progress = function(done) if (done == 2) stop("halt")),
                 "halt", fixed = TRUE)
    # What R does on a user interrupt: signal an "interrupt" condition,
    # whose handler jumps out of the native frames.
    interrupt <- structure(list(message = "", call = NULL), class = c("interrupt", "condition"))
    res <- tryCatch(
      lda_fit_native(docs, 3L, 2L, sampler, 5L,
                     progress = function(done) if (done == 3) signalCondition(interrupt)),
      interrupt = function(e) "interrupted"
    )
    expect_identical(res, "interrupted")
    calls <- integer(0)
    lda_fit_native(docs, 3L, 2L, sampler, 5L, progress = function(done) calls <<- c(calls, done))
    expect_identical(calls, as.double(1:5))
  }
})

test_that("fit_lda checks the sampler", {
  expect_error(fit_lda(list(1:3), k = 2, sampler = "fast"),
               "`sampler` must be one of \"exact\", \"sparse\"", fixed = TRUE)
  expect_error(lda_fit_native(list(0:2), 3L, 2L, 2L, 1L), "Unknown sampler.", fixed = TRUE)
  set.seed(1)
  fit <- fit_lda(list(1:3, 2:4), k = 2, n_iter = 3, sampler = "sparse")
  expect_identical(fit$settings$sampler, "sparse")
})
