# A literal similarity in R: postings per word, pairs a <= b accumulated word
# by word, then normalised and clamped at 1.
reference_cosine <- function(ids, weights, V) {
  n <- length(ids)
  norms <- numeric(n)
  post_doc <- vector("list", V)
  post_w <- vector("list", V)
  for (i in seq_len(n)) {
    s <- 0
    for (j in seq_along(ids[[i]])) {
      w <- ids[[i]][j] + 1L
      post_doc[[w]] <- c(post_doc[[w]], i)
      post_w[[w]] <- c(post_w[[w]], weights[[i]][j])
      s <- s + weights[[i]][j] * weights[[i]][j]
    }
    norms[i] <- sqrt(s)
  }
  S <- matrix(0, n, n)
  for (w in seq_len(V)) {
    m <- length(post_doc[[w]])
    for (a in seq_len(m)) {
      for (b in a:m) {
        if (b < a) next
        x <- post_w[[w]][a] * post_w[[w]][b]
        da <- post_doc[[w]][a]
        db <- post_doc[[w]][b]
        S[da, db] <- S[da, db] + x
        if (a != b) S[db, da] <- S[db, da] + x
      }
    }
  }
  for (i in seq_len(n)) {
    for (j in seq_len(n)) {
      if (norms[i] == 0 || norms[j] == 0) {
        S[i, j] <- NA_real_
      } else {
        v <- S[i, j] / (norms[i] * norms[j])
        S[i, j] <- if (!is.nan(v) && v > 1) 1 else v
      }
    }
  }
  S
}

random_docs <- function(n, V, dense_word = FALSE) {
  ids <- lapply(seq_len(n), function(i) {
    d <- sample.int(V, sample(0:8, 1), replace = TRUE, prob = 1 / seq_len(V)) - 1L
    if (dense_word && runif(1) < 0.9) d <- c(d[d != 0L], 0L)
    d
  })
  weights <- lapply(ids, function(d) round(runif(length(d), -1, 3), 2))
  list(ids = ids, weights = weights)
}

test_that("similarities match a literal word-by-word computation exactly", {
  set.seed(21)
  for (case in list(c(n = 12, V = 9, dense = 0), c(n = 70, V = 15, dense = 1),
                    c(n = 5, V = 3, dense = 0))) {
    d <- random_docs(case[["n"]], case[["V"]], case[["dense"]] == 1)
    expect_identical(cosine_native(d$ids, d$weights, case[["V"]]),
                     reference_cosine(d$ids, d$weights, case[["V"]]))
  }
})

test_that("similarities agree with a dense computation", {
  set.seed(3)
  x <- Matrix::rsparsematrix(40, 60, density = 0.1)
  x[7, ] <- 0
  dense <- as.matrix(x)
  norms <- sqrt(rowSums(dense^2))
  expected <- pmin(tcrossprod(dense) / outer(norms, norms), 1)
  expected[7, ] <- NA
  expected[, 7] <- NA
  expect_equal(cosine_sim(x), expected, tolerance = 1e-14)
  expect_equal(cosine_sim(dense), expected, tolerance = 1e-14)
})

# A document's weights times the power of two that brings its largest into
# [0.5, 1), in two exact steps (one power could overflow or underflow).
scale_by_two <- function(w) {
  top <- max(abs(w))
  e <- floor(log2(top)) + 1
  while (top >= 2^e) e <- e + 1
  while (top < 2^(e - 1)) e <- e - 1
  w * 2^(-e %/% 2) * 2^(-e - (-e %/% 2))
}

test_that("weights too large or too small for a norm are scaled, others left bit for bit", {
  # Each case: documents, and which of them must be scaled (their sum of
  # squares overflows or falls below the normal range).
  cases <- list(
    list(list(c(1e200, 1e200), c(1, 1), c(1e-200, 1e-200)), c(TRUE, FALSE, TRUE)),
    list(list(c(1e154, 1e154), c(3, 1), c(2e154, 2e154)), c(TRUE, FALSE, TRUE)),
    list(list(c(5e-324, 1e-323), c(1, 2), c(1e-160, 2e-160)), c(TRUE, FALSE, TRUE)),
    list(list(c(1e300, 1e-300), c(1, 0), c(1.5, 2.5)), c(TRUE, FALSE, FALSE)),
    list(list(c(-1e250, 2e250), c(-1, 2), c(0, 0)), c(TRUE, FALSE, FALSE))
  )
  for (case in cases) {
    ids <- rep(list(0:1), length(case[[1]]))
    scaled <- case[[1]]
    scaled[case[[2]]] <- lapply(scaled[case[[2]]], scale_by_two)
    got <- cosine_native(ids, case[[1]], 2L)
    label <- paste(format(unlist(case[[1]])), collapse = " ")
    expect_identical(got, reference_cosine(ids, scaled, 2L), label = label)
    # Scaling changes no cosine: the same directions at ordinary sizes.
    plain <- lapply(case[[1]], function(w) if (any(w != 0)) scale_by_two(w) else w)
    expect_equal(got, cosine_native(ids, plain, 2L), tolerance = 1e-15, label = label)
  }
  m <- rbind(a = c(1e200, 1e200), b = c(1, 1), c = c(1e-200, 1e-200))
  expect_equal(cosine_sim(m), matrix(1, 3, 3, dimnames = list(letters[1:3], letters[1:3])),
               tolerance = 1e-15)
  # A weight that is not finite is no size to scale: NaN as before.
  expect_true(all(is.nan(cosine_native(list(0:1, 0:1), list(c(Inf, 1), c(1, 1)), 2L)[1, ])))
})

test_that("edge cases follow the definition", {
  na <- NA_real_
  cases <- list(
    list("identical and disjoint documents", list(0:1, 0:1, 2L), list(c(3, 4), c(3, 4), 5), 3L,
         matrix(c(1, 1, 0, 1, 1, 0, 0, 0, 1), 3)),
    list("empty and all-zero documents are NA", list(0L, integer(0), 1L), list(2, numeric(0), 0), 2L,
         matrix(c(1, na, na, na, na, na, na, na, na), 3)),
    list("a repeated id is not merged", list(c(0L, 0L), 0L), list(c(1, 1), 1), 1L, matrix(1, 2, 2)),
    list("negative similarities are kept", list(0L, 0L), list(2, -1), 1L,
         matrix(c(1, -1, -1, 1), 2)),
    list("no documents", list(), list(), 4L, matrix(numeric(0), 0, 0)),
    list("no vocabulary", list(integer(0), integer(0)), list(numeric(0), numeric(0)), 0L,
         matrix(na, 2, 2)),
    list("ids are truncated, weights coerced", list(c(3.7, 0)), list(c(2L, 0L)), 4L, matrix(1, 1, 1))
  )
  for (case in cases) {
    expect_identical(cosine_native(case[[2]], case[[3]], case[[4]]), case[[5]], label = case[[1]])
  }
  nan <- cosine_native(list(0L, 0:1), list(NaN, c(1, 1)), 2L)
  expect_true(all(is.nan(nan[1, ])) && all(is.nan(nan[, 1])))
  expect_equal(nan[2, 2], 1)
  expect_identical(cosine_native(NULL, NULL, 3L), matrix(numeric(0), 0, 0))
})

test_that("bad input fails with the exact message", {
  cases <- list(
    list(list(0L), list(), 3L, "`ids` and `weights` must have the same length."),
    list(list(0L), list(1), -1L, "`vocab_size` must not be negative."),
    list(list(0:1), list(1), 3L, "Word ids and weights differ in length."),
    list(list(3L), list(1), 3L, "Word id out of range."),
    list(list(-1L), list(1), 3L, "Word id out of range."),
    list(list(NA_integer_), list(1), 3L, "Word id out of range."),
    list(list(0L), list(1), 0L, "Word id out of range."),
    list(list("a"), list(1), 3L,
         "Not compatible with requested type: [type=character; target=integer]."),
    list(list(0L), list("a"), 3L,
         "Not compatible with requested type: [type=character; target=double]."),
    list(list(0L, 1L), list(1, list()), 3L,
         "Not compatible with requested type: [type=list; target=double]."),
    # the last argument converts first
    list(list("a"), list(), c(1L, 2L), "Expecting a single value: [extent=2].")
  )
  for (case in cases) {
    expect_error(cosine_native(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
  }
})

test_that("an interrupt stops the similarity at its check, and no matrix reaches R", {
  # 1000 documents sharing ten words: several checks' worth of accumulation.
  n <- 1000L
  ids <- rep(list(0:9), n)
  weights <- lapply(seq_len(n), function(i) as.double((i + 0:9) %% 7 + 1))
  run <- function(at) {
    .Call(morvanel:::`_morvanel_test_interrupt_at`, "cosine", list(ids, weights, 10L), at)
  }
  whole <- run(0)
  expect_identical(whole$value, cosine_native(ids, weights, 10L))
  expect_gt(whole$checks, 2)
  # The first check comes before any accumulation, the others mid-way.
  for (at in c(1, 2, whole$checks)) {
    res <- tryCatch(run(at), interrupt = function(e) "interrupted")
    expect_identical(res, "interrupted")
  }
})

test_that("cosine_sim takes matrices and lists and keeps the names", {
  m <- matrix(c(1, 0, 2, 0, 3, 1), 2, byrow = TRUE, dimnames = list(c("p", "q"), NULL))
  s <- cosine_sim(m)
  expect_identical(dimnames(s), list(c("p", "q"), c("p", "q")))
  expect_equal(s[1, 2], 2 / sqrt(5 * 10))
  expect_identical(cosine_sim(Matrix::Matrix(m, sparse = TRUE)), s)
  l <- cosine_sim(list(ids = list(p = c(1L, 3L), q = c(2L, 3L)), weights = list(c(1, 2), c(3, 1))))
  expect_identical(l, s)
  expect_identical(cosine_sim(list(a = c(1L, 2L), b = 2L))["a", "b"], 1 / sqrt(2))
  expect_error(cosine_sim(list(ids = list(1L), weights = list("a"))),
               "`x$weights[[1]]` must be numeric", fixed = TRUE)
  expect_error(cosine_sim(list(ids = list(1L), weights = list())),
               "`x$ids` and `x$weights` must be lists of the same length", fixed = TRUE)
  expect_error(cosine_sim("a"), "`x` must be a document-term matrix", fixed = TRUE)
})

test_that("most_similar lists each document's nearest others", {
  sim <- matrix(c(1, 0.2, 0.9, NA,
                  0.2, 1, 0.5, NA,
                  0.9, 0.5, 1, NA,
                  NA, NA, NA, NA), 4, dimnames = list(letters[1:4], letters[1:4]))
  top <- most_similar(sim, n = 2)
  expect_named(top, c("document", "neighbor", "similarity", "rank"))
  expect_identical(top$document, c("a", "a", "b", "b", "c", "c"))
  expect_identical(top$neighbor, c("c", "b", "c", "a", "a", "b"))
  expect_identical(top$rank, c(1L, 2L, 1L, 2L, 1L, 2L))
  expect_identical(most_similar(unname(sim), n = 1)$neighbor, c(3L, 3L, 1L))
  expect_error(most_similar(sim[1:2, ]), "`sim` must be a square numeric matrix", fixed = TRUE)
})

test_that("similarity arguments at their limits are refused or taken as stated", {
  negative <- "`vocab_size` must not be negative."
  errors <- list(
    list(quote(cosine_native(list(), list(), NA_integer_)), negative),
    list(quote(cosine_native(list(), list(), -1L)), negative),
    list(quote(cosine_native(list(0L), list(1), 0L)), "Word id out of range."),
    list(quote(cosine_native(list(NA_integer_), list(1), 5L)), "Word id out of range."),
    list(quote(cosine_native(list(.Machine$integer.max), list(1), 5L)), "Word id out of range."),
    list(quote(cosine_native(list(0L), list(c(1, 2)), 5L)), "Word ids and weights differ in length."),
    list(quote(cosine_native(list(0L), list(), 5L)), "`ids` and `weights` must have the same length.")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  expect_identical(cosine_native(list(integer(0), integer(0)), list(numeric(0), numeric(0)), 0L),
                   matrix(NA_real_, 2, 2))
  nan <- cosine_native(list(0L, 0L), list(NA_real_, 1), 1L)
  expect_true(is.na(nan[1, 1]) && is.na(nan[1, 2]) && identical(nan[2, 2], 1))
  expect_identical(cosine_native(list(c(0L, 1L)), list(c(Inf, 1)), 2L), matrix(NaN, 1, 1))

  ids_msg <- "`x[[1]]` must hold whole-number word ids of 1 or more"
  bad <- list(
    list(list(ids = list(1L, 2L), weights = list(1)),
         "`x$ids` and `x$weights` must be lists of the same length"),
    list(list(ids = list(1L), weights = list("a")),
         "`x$weights[[1]]` must be numeric, one weight per word id"),
    list(list(ids = list(0L), weights = list(1)),
         "`x$ids[[1]]` must hold whole-number word ids of 1 or more"),
    list(list(weights = list(1), ids = list(0L)),
         "`x$ids[[1]]` must hold whole-number word ids of 1 or more"),
    list(list(NA_integer_), ids_msg),
    list(list(-1), ids_msg),
    list(list(.Machine$integer.max + 1), ids_msg)
  )
  for (case in bad) expect_error(cosine_sim(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("huge word ids are renumbered, not allocated", {
  far <- .Machine$integer.max
  expect_identical(cosine_sim(list(c(1L, far), c(far))), cosine_sim(list(c(1L, 2L), c(2L))))
  w <- list(ids = list(c(5L, far), c(far, 7L)), weights = list(c(1, 2), c(3, 4)))
  expect_identical(cosine_sim(w),
                   cosine_sim(list(ids = list(c(1L, 3L), c(3L, 2L)),
                                   weights = list(c(1, 2), c(3, 4)))))
})
