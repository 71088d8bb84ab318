# Documents drawn from four topics, each owning 50 of the 200 words; a
# document takes 85% of its tokens from one topic.
topic_corpus <- function(n_docs, len = 50) {
  docs <- lapply(seq_len(n_docs), function(d) {
    z <- sample.int(4, len, TRUE, prob = c(0.85, 0.05, 0.05, 0.05)[sample.int(4)])
    (z - 1L) * 50L + sample.int(50, len, TRUE)
  })
  Matrix::sparseMatrix(i = rep(seq_along(docs), lengths(docs)), j = unlist(docs), x = 1,
                       dims = c(n_docs, 200), dimnames = list(NULL, paste0("w", 1:200)))
}

# The generator state after `n` uniform draws from `seed`.
state_after <- function(seed, n) {
  set.seed(seed)
  stats::runif(n)
  .Random.seed
}

# The margins below held for seeds 1 to 20 (worst cases in the comments).
test_that("fold-in places documents in the topics that produced them", {
  set.seed(11)
  train <- topic_corpus(60)
  fit <- fit_lda(train, k = 4, n_iter = 200, loglik_every = 200)

  # a document drawn from one fitted topic goes mostly to it (worst 0.95)
  new <- t(vapply(1:4, function(k) tabulate(sample.int(200, 40, TRUE, prob = fit$phi[k, ]), 200),
                  numeric(200)))
  colnames(new) <- colnames(train)
  expect_true(all(diag(predict(fit, new)) > 0.8))

  # the training documents get their fitted proportions back, up to sampling
  # noise (worst mean difference 0.006, worst single one 0.065)
  p <- predict(fit, train)
  expect_lt(mean(abs(p - fit$theta)), 0.03)
  expect_lt(max(abs(p - fit$theta)), 0.2)
})

test_that("held-out perplexity falls to the true number of topics and rises after it", {
  set.seed(19)
  train <- topic_corpus(60)
  test <- topic_corpus(30)
  perp <- vapply(c(1, 4, 100), function(k) {
    perplexity(fit_lda(train, k = k, n_iter = 200, loglik_every = 200), test, n_iter = 50)
  }, numeric(1))
  # worst ratios: 1.97 for 1 topic against 4, 1.06 for 100 against 4
  expect_gt(perp[1], 1.5 * perp[2])
  expect_gt(perp[3], perp[2])
})

test_that("fold-in draws once per token and sweep on R's stream and is reproducible", {
  m <- matrix(c(2, 0, 1, 0, 3, 1, 0, 0, 0), 3, byrow = TRUE,
              dimnames = list(c("d1", "d2", "d3"), c("cat", "dog", "eel")))
  set.seed(1)
  fit <- fit_lda(m, k = 2, n_iter = 10)
  for (n_iter in c(0, 1, 7)) {
    set.seed(5)
    p <- predict(fit, m, n_iter = n_iter)
    expect_identical(.Random.seed, state_after(5, 7 * (1 + n_iter)))
    set.seed(5)
    expect_identical(predict(fit, m, n_iter = n_iter), p)
    expect_equal(unname(rowSums(p)), rep(1, 3))
    expect_identical(unname(p["d3", ]), c(0.5, 0.5))  # no tokens
  }
  set.seed(5)
  p <- predict(fit, m, n_iter = 1, burn_in = 0)
  # one sweep kept: every proportion is (count + alpha) / (n_d + K alpha)
  expect_equal(p[1:2, ] * c(3.2, 4.2) - 0.1, round(p[1:2, ] * c(3.2, 4.2) - 0.1))
  expect_identical(predict(fit), fit$theta)
})

test_that("new documents as matrices, text or word ids line up with the vocabulary", {
  m <- matrix(c(2, 0, 1, 0, 3, 1), 2, byrow = TRUE,
              dimnames = list(c("d1", "d2"), c("cat", "dog", "eel")))
  set.seed(2)
  fit <- fit_lda(m, k = 2, n_iter = 20)
  # the same known tokens in the same order, with unknown words around them
  forms <- list(
    matrix(c(2, 0, 1, 0, 0, 3, 1, 4), 2, byrow = TRUE,
           dimnames = list(c("a", "b"), c("cat", "dog", "eel", "yak"))),
    Matrix::Matrix(m, sparse = TRUE, dimnames = list(c("a", "b"), colnames(m))),
    c(a = "Cat, cat and an eel.", b = "Dogs? dog DOG dog eel yak yak yak yak"),
    matrix(c(2, 0, 1, 0, 3, 1), 2, byrow = TRUE, dimnames = list(c("a", "b"), NULL))
  )
  unknown <- list(c(a = 0, b = 4), c(a = 0, b = 0), c(a = 0, b = 5), c(a = 0, b = 0))
  set.seed(3)
  ref <- predict(fit, forms[[2]])
  for (i in seq_along(forms)) {
    set.seed(3)
    p <- predict(fit, forms[[i]])
    expect_identical(attr(p, "unknown"), unknown[[i]], info = i)
    attr(p, "unknown") <- attr(ref, "unknown")
    expect_identical(p, ref, info = i)
  }
  set.seed(2)
  fit_ids <- fit_lda(list(c(1L, 1L, 3L), c(2L, 2L, 2L, 3L)), k = 2, n_iter = 20)
  set.seed(3)
  p <- predict(fit_ids, list(c(1L, 1L, 3L), c(2L, 2L, 2L, 3L)))
  expect_identical(attr(p, "unknown"), c(0, 0))
  set.seed(3)
  expect_identical(unname(unclass(p))[, ], unname(predict(fit_ids, unname(m)))[, ])
})

test_that("a word id beyond the fit's vocabulary is refused, naming the document", {
  set.seed(2)
  fit_ids <- fit_lda(list(c(1L, 1L, 3L), c(2L, 2L, 2L, 3L)), k = 2, n_iter = 5)
  cases <- list(list(list(c(1L, 4L)), "^`newdata\\[\\[1\\]\\]` holds word id 4, beyond the 3 "),
                list(list(1:3, c(2, 1e6)), "^`newdata\\[\\[2\\]\\]` holds word id 1000000,"),
                list(list(0L), "^`newdata\\[\\[1\\]\\]` must hold whole-number word ids"))
  for (case in cases) {
    expect_error(predict(fit_ids, case[[1]]), class = "morvanel_error_argument",
                 regexp = case[[2]])
    expect_error(perplexity(fit_ids, case[[1]]), class = "morvanel_error_argument",
                 regexp = case[[2]])
  }
})

test_that("logLik, tidy and augment describe the fit", {
  m <- matrix(c(2, 0, 1, 0, 3, 1), 2, byrow = TRUE,
              dimnames = list(c("d1", "d2"), c("cat", "dog", "eel")))
  set.seed(2)
  fit <- fit_lda(m, k = 2, n_iter = 20, loglik_every = 7)
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_identical(as.numeric(ll), fit$loglik$loglik[3])
  expect_identical(attr(ll, "df"), 2 * 2 + 2 * 1)
  expect_identical(attr(ll, "nobs"), 7L)
  expect_identical(fit$doc_lengths, c(d1 = 3L, d2 = 4L))
  set.seed(2)
  expect_identical(as.numeric(logLik(fit_lda(m, k = 2, n_iter = 0))), NA_real_)

  beta <- tidy(fit)
  expect_named(beta, c("topic", "term", "beta"))
  expect_identical(beta$beta[beta$topic == 2 & beta$term == "eel"], fit$phi[2, "eel"])
  expect_identical(nrow(beta), 6L)
  gamma <- tidy(fit, matrix = "gamma")
  expect_named(gamma, c("document", "topic", "gamma"))
  expect_identical(gamma$gamma[gamma$document == "d2" & gamma$topic == 1], fit$theta["d2", 1])

  aug <- augment(fit, m)
  expect_named(aug, c("document", "term", "count", ".topic"))
  expect_identical(aug$count, c(2, 1, 3, 1))
  best <- function(d, w) unname(which.max(fit$theta[d, ] * fit$phi[, w]))
  expect_identical(aug$.topic, c(best("d1", "cat"), best("d1", "eel"), best("d2", "dog"),
                                 best("d2", "eel")))
  aug2 <- augment(fit, data.frame(document = c("d2", "d1"), term = c("eel", "yak")))
  expect_identical(aug2$.topic, c(best("d2", "eel"), NA))
  expect_identical(aug2$count, c(1L, 1L))
})

test_that("top_terms sorts each topic by probability, ties in vocabulary order", {
  phi <- rbind(c(0.2, 0.4, 0.2, 0.1, 0.1), c(0.1, 0.1, 0.1, 0.3, 0.4))
  fit <- structure(list(phi = phi), class = "morvanel_lda")
  top <- top_terms(fit, n = 3)
  expect_identical(top$term, c("2", "1", "3", "5", "4", "1"))
  expect_identical(top$rank, rep(1:3, 2))
  expect_identical(top$topic, rep(1:2, each = 3))
  expect_identical(top$probability, c(0.4, 0.2, 0.2, 0.4, 0.3, 0.1))
})

test_that("the new-document methods check their arguments", {
  m <- matrix(c(2, 0, 1, 0, 3, 1), 2, byrow = TRUE, dimnames = list(NULL, c("a", "b", "c")))
  set.seed(1)
  fit <- fit_lda(m, k = 2, n_iter = 5)
  cases <- list(
    list(quote(predict(fit, data.frame(a = 1))),
         "`newdata` must be a document-term matrix, a character vector of texts or a list"),
    list(quote(predict(fit, m * 0.5)), "`newdata` must hold counts: non-negative whole numbers"),
    list(quote(predict(fit, unname(m)[, 1:2])),
         "`newdata` has no column names and 2 columns, not the 3 terms of the fit"),
    list(quote(predict(fit, m, n_iter = -1)), "`n_iter` must be a whole number of 0 or more"),
    list(quote(predict(fit, m, n_iter = 5, burn_in = 5)),
         "`burn_in` must be a whole number from 0 to `n_iter` - 1"),
    list(quote(perplexity(fit, m[1, , drop = FALSE] * c(0, 1, 0))),
         "`newdata` holds too few known tokens to score"),
    list(quote(perplexity(fit)), "`newdata` must be given: the held-out documents to score"),
    list(quote(tidy(fit, matrix = "theta")), "`matrix` must be one of \"beta\", \"gamma\""),
    list(quote(augment(fit, data.frame(document = 3, term = "a"))),
         "`data` holds documents that are not documents of the fit; use predict() for new ones"),
    list(quote(augment(fit, data.frame(doc = 1))), "`data` must have columns `document` and `term`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
  expect_error(perplexity(fit), class = "morvanel_error_argument")
  expect_error(perplexity.morvanel_lda(list(), m), "`object` must be a fit from fit_lda()",
               fixed = TRUE)
})
