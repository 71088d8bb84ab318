k_corpus <- function() {
  doc_term_matrix(c("cats purr and cats sleep", "dogs bark and dogs run",
                    "cats sleep while dogs run", "dogs run and cats purr",
                    "birds sing and birds fly", "cats watch birds fly",
                    "birds fly over dogs", "cats purr while birds sing"), min_count = 1)
}

test_that("search_k gives the same grid with one or two threads, from set.seed", {
  old <- options(morvanel.progress = FALSE)
  on.exit(options(old))
  dtm <- k_corpus()
  grid <- function(threads) {
    set.seed(3)
    res <- search_k(dtm, k = c(3, 2), seeds = 2, held_out = 0.25, n_iter = 20, n_top = 3,
                    threads = threads)
    list(res = res, after = runif(2))
  }
  one <- grid(1)
  two <- grid(2)
  expect_identical(one, two)
  r <- one$res$results
  expect_identical(r$k, c(2L, 2L, 3L, 3L))
  expect_identical(r$seed, c(1L, 2L, 1L, 2L))
  expect_length(one$res$held_out, 2L)
  expect_true(all(is.finite(as.matrix(r[c("perplexity", "umass", "npmi", "exclusivity",
                                          "stability")]))))
  expect_true(all(r$npmi >= -1 & r$npmi <= 1 & r$exclusivity > 0 & r$exclusivity <= 1))
  # Stability is symmetric between two seeds.
  expect_identical(r$stability[1], r$stability[2])
  expect_identical(nrow(one$res$topics), 10L)
  # The caller's stream continues after the held-out rows and the seeds only.
  set.seed(3)
  sample.int(nrow(dtm), 2)
  sample.int(.Machine$integer.max, 4)
  expect_identical(one$after, runif(2))
})

test_that("each fit of search_k is the fit its recorded seed gives", {
  dtm <- k_corpus()
  set.seed(5)
  sk <- search_k(dtm, k = 2, seeds = 1, held_out = 0, n_iter = 15, n_top = 2, threads = 1,
                 keep_fits = TRUE)
  set.seed(sk$settings$seed_values[1])
  expect_identical(sk$fits[[1]], fit_lda(dtm, k = 2, n_iter = 15, loglik_every = 15))
  expect_true(is.na(sk$results$perplexity))
  expect_true(is.na(sk$results$stability))
})

test_that("search_k shows progress over the fits unless morvanel.progress is FALSE", {
  dtm <- k_corpus()
  run <- function() {
    set.seed(1)
    utils::capture.output(res <- search_k(dtm, k = 2:3, seeds = 1, held_out = 0, n_iter = 2,
                                          n_top = 2, threads = 1))
  }
  with_options <- function(opts, code) {
    old <- options(opts)
    on.exit(options(old))
    code
  }
  logged <- with_options(list(cli.progress_show_after = 0,
                               cli.progress_handlers_only = "logger"), run())
  expect_true(any(grepl("2/2", logged)))
  quiet <- with_options(list(cli.progress_show_after = 0, cli.progress_handlers_only = "logger",
                              morvanel.progress = FALSE), run())
  expect_identical(quiet, character(0))
})

test_that("coherence counts documents holding the top terms", {
  # term 1 in documents 1, 2; term 2 in 2, 3, 4; term 3 in none of them
  # together with term 1; term 4 in every document.
  dtm <- Matrix::sparseMatrix(i = c(1, 2, 2, 3, 4, 3, 1, 2, 3, 4),
                              j = c(1, 1, 2, 2, 2, 3, 4, 4, 4, 4),
                              x = c(2, 1, 1, 3, 1, 1, 1, 1, 1, 1), dims = c(4, 4))
  cases <- list(
    list(top = c(1, 2), umass = log(2 / 2), npmi = log(0.25 / (0.5 * 0.75)) / -log(0.25)),
    list(top = c(2, 1), umass = log(2 / 3), npmi = log(0.25 / (0.5 * 0.75)) / -log(0.25)),
    list(top = c(1, 3), umass = log(1 / 2), npmi = -1),
    list(top = c(4, 4), umass = log(5 / 4), npmi = 1),
    list(top = c(1, 2, 4), umass = log(2 / 2) + log(3 / 2) + log(4 / 3),
         npmi = mean(c(log(0.25 / (0.5 * 0.75)) / -log(0.25), log(0.5 / 0.5) / -log(0.5),
                       log(0.75 / 0.75) / -log(0.75)))))
  for (case in cases) {
    got <- morvanel:::topic_coherence(dtm, matrix(as.integer(case$top)))
    expect_equal(got$umass, case$umass, info = paste(case$top, collapse = " "))
    expect_equal(got$npmi, case$npmi, info = paste(case$top, collapse = " "))
  }
})

test_that("matched topics and FREX do not depend on the order of the topics", {
  set.seed(9)
  phi <- matrix(rgamma(5 * 30, 0.2), 5)
  phi <- phi / rowSums(phi)
  perm <- c(4, 1, 5, 2, 3)
  expect_equal(morvanel:::matched_similarity(phi, phi[perm, ]), 1)
  other <- matrix(rgamma(5 * 30, 0.2), 5)
  sim <- morvanel:::matched_similarity(phi, other / rowSums(other))
  expect_true(sim > 0 && sim < 1)
  top <- morvanel:::top_term_ids(phi, 4)
  frex <- morvanel:::topic_frex(phi, top, 0.7)
  expect_equal(morvanel:::topic_frex(phi[perm, ], top[, perm], 0.7), frex[perm])
  # A topic whose top terms no other topic uses is the most exclusive.
  phi[-1, top[, 1]] <- 1e-9
  frex <- morvanel:::topic_frex(phi / rowSums(phi), top, 0.7)
  expect_identical(which.max(frex), 1L)
})

test_that("search_k names the argument at fault", {
  dtm <- k_corpus()
  cases <- list(
    list(args = list(k = 1), msg = "`k` must hold whole numbers of 2 or more"),
    list(args = list(k = c(2, NA)), msg = "`k` must hold whole numbers of 2 or more"),
    list(args = list(k = 2, held_out = 1), msg = "`held_out` must be a number from 0 to below 1"),
    list(args = list(k = 2, held_out = 0.99), msg = "`held_out` must leave at least one"),
    list(args = list(k = 2, seeds = 0), msg = "`seeds` must be a whole number of 1 or more"),
    list(args = list(k = 2, frex_weight = 2), msg = "`frex_weight` must be a number from 0 to 1"),
    list(args = list(k = 2, n_top = 1), msg = "`n_top` must be a whole number of 2 or more"))
  for (case in cases) {
    expect_error(do.call(search_k, c(list(dtm), case$args)), case$msg, fixed = TRUE,
                 class = "morvanel_error_argument")
  }
  expect_error(search_k(list(1:3), k = 2), "`x` must be a document-term count matrix",
               fixed = TRUE)
  sk <- search_k(dtm, k = 2, seeds = 1, held_out = 0, n_iter = 2, n_top = 2, threads = 1)
  expect_error(plot(sk, measures = "loglik"), "`measures` must be some of", fixed = TRUE)
  expect_output(print(sk), "Topic models for k = 2: 1 seed each, 0 held-out documents")
})
