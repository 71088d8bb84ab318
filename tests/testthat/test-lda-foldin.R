# The fold-in sampler behind predict(), pinned draw for draw against a plain
# R reading of it: the tokens of each document in column order, one initial
# topic per token from floor(K u), then per sweep and token the topic whose
# running weight sum((n_dk + alpha) phi[k, w]) first reaches u times the
# total, and theta the smoothed mean of the counts of the kept sweeps.
reference_foldin <- function(m, phi, alpha, n_iter, burn_in) {
  K <- nrow(phi)
  D <- nrow(m)
  docs <- lapply(seq_len(D), function(d) rep(seq_len(ncol(m)), m[d, ]))
  topics <- lapply(docs, function(w) {
    vapply(w, function(x) min(floor(K * stats::runif(1)) + 1, K), 0)
  })
  n_dk <- t(vapply(topics, function(z) tabulate(z, K), numeric(K)))
  dim(n_dk) <- c(D, K)
  sum_dk <- matrix(0, D, K)
  kept <- 0
  for (it in seq_len(n_iter)) {
    for (d in seq_len(D)) {
      for (j in seq_along(docs[[d]])) {
        n_dk[d, topics[[d]][j]] <- n_dk[d, topics[[d]][j]] - 1
        cum <- numeric(K)
        s <- 0
        for (k in seq_len(K)) {
          s <- s + (n_dk[d, k] + alpha) * phi[k, docs[[d]][j]]
          cum[k] <- s
        }
        t <- stats::runif(1) * s
        k <- 1
        while (k < K && cum[k] < t) k <- k + 1
        topics[[d]][j] <- k
        n_dk[d, k] <- n_dk[d, k] + 1
      }
    }
    if (it > burn_in) {
      sum_dk <- sum_dk + n_dk
      kept <- kept + 1
    }
  }
  n <- if (kept > 0) sum_dk / kept else n_dk
  (n + alpha) / (rowSums(m) + K * alpha)
}

test_that("fold-in matches its reference draw for draw", {
  m <- matrix(c(2, 0, 1, 3, 0,
                0, 3, 1, 0, 2,
                1, 1, 1, 1, 1,
                0, 0, 0, 0, 0), 4, byrow = TRUE,
              dimnames = list(paste0("d", 1:4), c("cat", "dog", "eel", "owl", "yak")))
  cases <- list(list(k = 3, n_iter = 0, burn_in = 0), list(k = 3, n_iter = 6, burn_in = 2),
                list(k = 70, n_iter = 4, burn_in = 0))  # many topics: the bisection path
  for (case in cases) {
    set.seed(4)
    fit <- fit_lda(m, k = case$k, n_iter = 15)
    set.seed(8)
    got <- predict(fit, m, n_iter = case$n_iter, burn_in = case$burn_in)
    set.seed(8)
    want <- reference_foldin(m, fit$phi, fit$settings$alpha, case$n_iter, case$burn_in)
    expect_identical(unname(unclass(got))[, ], want, info = case$k)
  }
})
