# The generator state after `n` uniform draws from `seed`.
seed_after <- function(seed, n) {
  set.seed(seed)
  stats::runif(n)
  .Random.seed
}

# A literal sampler in R: random initial topics, sequential sweeps with the
# weights summed in topic order, and the word part of the log-likelihood.
# (One piece of about 60 lines: a reference reads best as the plain algorithm.)
reference_lda <- function(docs, V, K, alpha, beta, n_iter, loglik_every) {
  D <- length(docs)
  n_dk <- matrix(0L, D, K)
  n_kw <- matrix(0L, K, V)
  n_k <- integer(K)
  z <- lapply(docs, function(d) integer(length(d)))
  for (d in seq_len(D)) {
    for (j in seq_along(docs[[d]])) {
      w <- docs[[d]][j] + 1L
      k <- min(as.integer(K * stats::runif(1)), K - 1L) + 1L
      z[[d]][j] <- k
      n_dk[d, k] <- n_dk[d, k] + 1L
      n_kw[k, w] <- n_kw[k, w] + 1L
      n_k[k] <- n_k[k] + 1L
    }
  }
  v_beta <- V * beta
  prob <- numeric(K)
  loglik <- numeric(0)
  loglik_iter <- integer(0)
  for (it in seq_len(n_iter)) {
    for (d in seq_len(D)) {
      for (j in seq_along(docs[[d]])) {
        w <- docs[[d]][j] + 1L
        o <- z[[d]][j]
        n_dk[d, o] <- n_dk[d, o] - 1L
        n_kw[o, w] <- n_kw[o, w] - 1L
        n_k[o] <- n_k[o] - 1L
        s <- 0
        for (k in seq_len(K)) {
          prob[k] <- ((n_dk[d, k] + alpha) * (n_kw[k, w] + beta)) / (n_k[k] + v_beta)
          s <- s + prob[k]
        }
        t <- stats::runif(1) * s
        k <- 1L
        cum <- prob[1]
        while (t > cum && k < K) {
          k <- k + 1L
          cum <- cum + prob[k]
        }
        z[[d]][j] <- k
        n_dk[d, k] <- n_dk[d, k] + 1L
        n_kw[k, w] <- n_kw[k, w] + 1L
        n_k[k] <- n_k[k] + 1L
      }
    }
    if (it %% loglik_every == 0 || it == n_iter) {
      L <- 0
      for (k in seq_len(K)) {
        L <- L + (lgamma(v_beta) - lgamma(n_k[k] + v_beta))
        for (w in seq_len(V)) L <- L + (lgamma(n_kw[k, w] + beta) - lgamma(beta))
      }
      loglik <- c(loglik, L)
      loglik_iter <- c(loglik_iter, it)
    }
  }
  n_d <- lengths(docs)
  list(phi = (n_kw + beta) / (n_k + v_beta),
       theta = (n_dk + alpha) / (n_d + K * alpha),
       loglik = loglik, loglik_iter = loglik_iter)
}

test_that("the sampler matches a literal reference sampler exactly", {
  docs <- list(c(0L, 1L, 2L, 1L, 0L, 3L), c(4L, 5L, 4L, 4L), integer(0),
               c(2L, 3L, 5L, 0L, 1L, 1L, 2L))
  cases <- list(list(K = 3L, alpha = 0.1, beta = 0.01),
                list(K = 1L, alpha = 0.5, beta = 0.2),
                list(K = 4L, alpha = 2, beta = 1))
  for (p in cases) {
    set.seed(11)
    ref <- reference_lda(docs, 6L, p$K, p$alpha, p$beta, n_iter = 9L, loglik_every = 4L)
    state_ref <- .Random.seed
    set.seed(11)
    fit <- lda_native(docs, 6L, p$K, p$alpha, p$beta, n_iter = 9L, loglik_every = 4L)
    expect_identical(fit$phi, ref$phi)
    expect_identical(fit$theta, ref$theta)
    expect_identical(fit$loglik_iter, ref$loglik_iter)
    # R's lgamma is not the C library's: equal to rounding only.
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-12)
    expect_identical(.Random.seed, state_ref)
  }
})

test_that("the result has the documented layout", {
  set.seed(1)
  fit <- lda_native(list(c(0L, 1L), c(2L, 2L, 1L)), 4L, 3L, n_iter = 2L)
  expect_named(fit, c("phi", "theta", "loglik", "loglik_iter"))
  expect_identical(attributes(fit$phi), list(dim = c(3L, 4L)))
  expect_identical(attributes(fit$theta), list(dim = c(2L, 3L)))
  expect_type(fit$loglik, "double")
  expect_type(fit$loglik_iter, "integer")
  expect_equal(rowSums(fit$phi), rep(1, 3))
  expect_equal(rowSums(fit$theta), rep(1, 2))
})

test_that("the log-likelihood is recorded on schedule, the last sweep once", {
  cases <- list(
    list(n_iter = 7L, every = 3L, iter = c(3L, 6L, 7L)),
    list(n_iter = 6L, every = 3L, iter = c(3L, 6L)),
    list(n_iter = 4L, every = 1L, iter = 1:4),
    list(n_iter = 5L, every = 9L, iter = 5L),
    list(n_iter = 7L, every = -3L, iter = c(3L, 6L, 7L)),
    list(n_iter = 0L, every = 3L, iter = integer(0)),
    list(n_iter = -2L, every = 3L, iter = integer(0)),
    list(n_iter = 0L, every = 0L, iter = integer(0))
  )
  for (case in cases) {
    fit <- lda_native(list(0:3), 4L, 2L, n_iter = case$n_iter, loglik_every = case$every)
    expect_identical(fit$loglik_iter, case$iter)
    expect_type(fit$loglik, "double")
    expect_length(fit$loglik, length(case$iter))
  }
})

test_that("one uniform draw is consumed per token and sweep, and fits are reproducible", {
  docs <- list(c(0L, 1L, 2L), integer(0), c(3L, 3L), 4L)  # 6 tokens
  for (case in list(c(K = 3, n_iter = 4), c(K = 1, n_iter = 2), c(K = 5, n_iter = 0),
                    c(K = 2, n_iter = -1))) {
    set.seed(5)
    fit <- lda_native(docs, 5L, case[["K"]], n_iter = case[["n_iter"]])
    expect_identical(.Random.seed, seed_after(5, 6 * (1 + max(case[["n_iter"]], 0))))
    set.seed(5)
    expect_identical(lda_native(docs, 5L, case[["K"]], n_iter = case[["n_iter"]]), fit)
  }
})

test_that("degenerate topics, documents and ids follow the formulas", {
  set.seed(2)
  fit <- lda_native(list(c(0L, 1L, 1L), integer(0), c(2.9, 0)), 3L, 1L, alpha = 0.5,
                    beta = 0.25, n_iter = 3L)
  expect_identical(fit$theta, matrix(1, 3, 1))
  expect_equal(fit$phi[1, ], c(2.25, 2.25, 1.25) / 5.75)  # 2.9 is word 2
  set.seed(2)
  fit <- lda_native(list(c(0L, 1L), integer(0)), 4L, 8L, alpha = 0.5, beta = 0.25,
                    n_iter = 2L)
  expect_identical(fit$theta[2, ], rep(0.5 / 4, 8))
  unused <- rowSums(fit$phi == 0.25 / 1) == 4
  expect_true(sum(unused) >= 6)
  ids <- lda_native(list(c(0L, 3L)), 4L, 2L)
  expect_identical(dim(ids$phi), c(2L, 4L))
})

test_that("bad input fails with the exact message, after the draws before it", {
  no_work <- "LDA needs at least one topic, word and document."
  out_of_range <- "Word id out of range."
  cases <- list(
    list(docs = list(0L), V = 3L, K = 0L, msg = no_work),
    list(docs = list(0L), V = 0L, K = 2L, msg = no_work),
    list(docs = list(), V = 3L, K = 2L, msg = no_work),
    list(docs = list(c(0L, 1L, 3L)), V = 3L, K = 2L, msg = out_of_range, draws = 2),
    list(docs = list(0:2, c(1L, -1L)), V = 3L, K = 2L, msg = out_of_range, draws = 4),
    list(docs = list(c(1L, NA)), V = 3L, K = 2L, msg = out_of_range, draws = 1),
    list(docs = list(0:1, "a"), V = 3L, K = 2L, draws = 2,
         msg = "Not compatible with requested type: [type=character; target=integer]."),
    list(docs = list(NULL), V = 3L, K = 2L, draws = 0,
         msg = "Not compatible with requested type: [type=NULL; target=integer]."),
    list(docs = list(0:2), V = 3L, K = 2L, every = 0L, draws = 3,
         msg = "`loglik_every` must not be zero when `n_iter` is positive.")
  )
  for (case in cases) {
    set.seed(9)
    expect_error(lda_native(case$docs, case$V, case$K, n_iter = 3L,
                            loglik_every = if (is.null(case$every)) 1L else case$every),
                 case$msg, fixed = TRUE)
    if (!is.null(case$draws)) expect_identical(.Random.seed, seed_after(9, case$draws))
  }
  # Arguments convert from the last to the first.
  expect_error(lda_native("x", 3L, 2L, n_iter = 1:2),
               "Expecting a single value: [extent=2].", fixed = TRUE)
})

# The sampler through its real adapter and entry, with an interrupt check
# that fires at its `at`-th call (never when 0).
lda_interrupted_at <- function(at, docs, V, K, n_iter) {
  .Call(morvanel:::`_morvanel_test_interrupt_at`, "lda",
        list(docs, V, K, 0.1, 0.01, n_iter, 1L), at)
}

test_that("an interrupt stops the fit at its check, after exactly the draws before it", {
  docs <- list(0:4, 5:9, c(1L, 1L))
  # One check before each sweep; 12 tokens, one draw each to start and per sweep.
  cases <- list(list(at = 1, draws = 12), list(at = 3, draws = 36), list(at = 6, draws = 72))
  for (case in cases) {
    set.seed(3)
    res <- tryCatch(lda_interrupted_at(case$at, docs, 10L, 3L, n_iter = 6L),
                    interrupt = function(e) "interrupted")
    expect_identical(res, "interrupted")
    expect_identical(.Random.seed, seed_after(3, case$draws))
  }
  # When no check fires, the injected path is the real one.
  set.seed(3)
  res <- lda_interrupted_at(0, docs, 10L, 3L, n_iter = 6L)
  set.seed(3)
  expect_identical(res, list(value = lda_native(docs, 10L, 3L, n_iter = 6L), checks = 6))
})

test_that("fit_lda takes a count matrix or a list of word ids", {
  m <- matrix(c(2, 0, 1, 0, 3, 1, 1, 1, 0), 3, byrow = TRUE,
              dimnames = list(c("d1", "d2", "d3"), c("cat", "dog", "eel")))
  as_ids <- list(d1 = c(1L, 1L, 3L), d2 = c(2L, 2L, 2L, 3L), d3 = c(1L, 2L))
  set.seed(4)
  a <- fit_lda(m, k = 2, n_iter = 6, loglik_every = 2)
  set.seed(4)
  b <- fit_lda(Matrix::Matrix(m, sparse = TRUE), k = 2, n_iter = 6, loglik_every = 2)
  set.seed(4)
  l <- fit_lda(as_ids, k = 2, n_iter = 6, loglik_every = 2)
  expect_identical(a, b)
  expect_identical(unname(a$phi), unname(l$phi))
  expect_identical(a$theta, l$theta)
  expect_s3_class(a, "morvanel_lda")
  expect_identical(dimnames(a$phi), list(c("topic1", "topic2"), c("cat", "dog", "eel")))
  expect_identical(dimnames(a$theta), list(c("d1", "d2", "d3"), c("topic1", "topic2")))
  expect_identical(colnames(l$phi), c("1", "2", "3"))
  expect_identical(a$loglik$iteration, c(2L, 4L, 6L))
  expect_named(a$settings, c("k", "alpha", "beta", "n_iter", "loglik_every", "sampler"))

  top <- top_terms(a, n = 2)
  expect_named(top, c("topic", "rank", "term", "probability"))
  expect_identical(nrow(top), 4L)
  expect_true(all(diff(top$probability[top$topic == 1]) <= 0))
  expect_identical(nrow(top_terms(a, n = 10)), 6L)
  expect_output(print(a), "2 topics, 3 documents, 3 terms")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(a))
})

test_that("fit_lda checks its arguments", {
  m <- matrix(1, 2, 2)
  cases <- list(
    list(quote(fit_lda(m, k = 0)), "`k` must be a whole number of 1 or more"),
    list(quote(fit_lda(m, k = 2.5)), "`k` must be a whole number of 1 or more"),
    list(quote(fit_lda(m, k = 2, alpha = 0)), "`alpha` must be a positive number"),
    list(quote(fit_lda(m, k = 2, beta = NA)), "`beta` must be a positive number"),
    list(quote(fit_lda(m, k = 2, n_iter = -1)), "`n_iter` must be a whole number of 0 or more"),
    list(quote(fit_lda(m, k = 2, loglik_every = 0)),
         "`loglik_every` must be a whole number of 1 or more"),
    list(quote(fit_lda(m - 2, k = 2)), "`x` must hold counts"),
    list(quote(fit_lda(m / 2, k = 2)), "`x` must hold counts"),
    list(quote(fit_lda(list(1:2, 0L), k = 2)), "`x[[2]]` must hold whole-number word ids"),
    list(quote(fit_lda(list(1:2, "a"), k = 2)), "`x[[2]]` must be a vector of word ids"),
    list(quote(fit_lda(list(), k = 2)), "`x` holds no document"),
    list(quote(fit_lda(data.frame(a = 1), k = 2)), "`x` must be a document-term matrix"),
    list(quote(top_terms(list())), "`fit` must be a fit from fit_lda()")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("topic model arguments at their limits are refused or taken as stated", {
  docs <- list(c(1L, 2L, 2L), c(3L, 1L))
  msg <- c(k = "`k` must be a whole number of 1 or more",
           alpha = "`alpha` must be a positive number",
           beta = "`beta` must be a positive number",
           n_iter = "`n_iter` must be a whole number of 0 or more",
           loglik_every = "`loglik_every` must be a whole number of 1 or more")
  bad <- list(k = list(NA, NA_integer_, -1, 0, 1.5, .Machine$integer.max + 1, "2", c(2, 3)),
              alpha = list(NA, -1, 0, Inf, NaN, "1"),
              beta = list(NA, -1, 0, Inf),
              n_iter = list(NA, -1, 2.5, .Machine$integer.max + 1),
              loglik_every = list(NA, -1, 0, .Machine$integer.max + 1))
  for (arg in names(bad)) {
    for (value in bad[[arg]]) {
      args <- list(docs, k = 2)
      args[arg] <- list(value)
      expect_error(do.call(fit_lda, args), msg[[arg]], fixed = TRUE)
    }
  }
  set.seed(1)
  fit <- fit_lda(docs, k = 2, n_iter = 3, loglik_every = .Machine$integer.max)
  expect_identical(fit$loglik$iteration, 3L)
  expect_identical(fit_lda(docs, k = 2, n_iter = 0)$loglik$iteration, integer(0))

  # The routine itself, given what the wrapper never passes.
  lda <- function(docs = list(0:1), V = 2L, K = 2L, alpha = 0.1, beta = 0.01, n_iter = 2L,
                  every = 1L) {
    lda_native(docs, V, K, alpha, beta, n_iter, every)
  }
  none <- "LDA needs at least one topic, word and document."
  errors <- list(
    list(quote(lda(V = NA_integer_)), none),
    list(quote(lda(K = NA_integer_)), none),
    list(quote(lda(K = -1L)), none),
    list(quote(lda(docs = list(), K = .Machine$integer.max)), none),
    list(quote(lda(docs = list(c(0L, NA_integer_)))), "Word id out of range."),
    list(quote(lda(docs = list(.Machine$integer.max))), "Word id out of range."),
    list(quote(lda(docs = list(-1L))), "Word id out of range."),
    list(quote(lda(docs = list("a"))), "Not compatible with requested type")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # No sweep for NA or negative sweep counts; an NA interval records only
  # the last sweep (2 %% NA_integer_ is not zero in 32-bit arithmetic).
  expect_identical(lda(n_iter = NA_integer_)$loglik_iter, integer(0))
  expect_identical(lda(n_iter = -5L)$loglik_iter, integer(0))
  expect_identical(lda(every = NA_integer_)$loglik_iter, 2L)
  expect_identical(lda(every = -1L)$loglik_iter, 1:2)
  # A NaN prior propagates into the estimates.
  nan <- lda(alpha = NaN)
  expect_true(all(is.nan(nan$theta)))
  expect_identical(dim(nan$phi), c(2L, 2L))
})

test_that("a huge topic count is refused, not allocated", {
  docs <- list(c(1L, 2L, 3L), c(2L, 3L))
  expect_error(fit_lda(docs, k = .Machine$integer.max, n_iter = 1), "`k`")
})
