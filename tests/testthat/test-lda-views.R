views_fit <- function(k = 3) {
  text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
            c = "cats sleep while dogs run", d = "dogs run and cats purr",
            e = "birds sing and birds fly", f = "cats watch birds fly")
  dtm <- doc_term_matrix(text, min_count = 1)
  set.seed(4)
  list(dtm = dtm, fit = fit_lda(dtm, k = k, n_iter = 30))
}

test_that("topic prevalence is the mean proportion of each year's documents", {
  v <- views_fit()
  years <- c("2019", "2019-05-01", "c2020", "n.d.", NA, "2020")
  prev <- topic_prevalence(v$fit, data.frame(year = years))
  expect_s3_class(prev, "morvanel_prevalence")
  expect_identical(prev$year, rep(c(2019L, 2020L), 3))
  expect_identical(prev$topic, rep(1:3, each = 2))
  expect_identical(prev$documents, rep(2L, 6))
  theta <- v$fit$theta
  expect_equal(prev$prevalence[prev$year == 2019], colMeans(theta[1:2, ]), ignore_attr = TRUE)
  expect_equal(prev$prevalence[prev$year == 2020], colMeans(theta[c(3, 6), ]), ignore_attr = TRUE)
  expect_identical(topic_prevalence(v$fit, c(2019, 2019, 2020, NA, NA, 2020)), prev)
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(prev, topics = c(3, 1)), prev)
  expect_error(plot(prev, topics = 4), "`topics` must hold topic numbers from 1 to 3",
               fixed = TRUE)
  expect_warning(none <- topic_prevalence(v$fit, rep("n.d.", 6)),
                 class = "morvanel_warning_no_year")
  expect_identical(nrow(none), 0L)
  expect_error(topic_prevalence(v$fit, 2019), "`year` must hold one year per document of the fit",
               fixed = TRUE)
  expect_error(topic_prevalence(v$fit, data.frame(date = 1:6)),
               "`year` must be a vector or a data frame with a column `year`", fixed = TRUE)
})

test_that("the views of a fit draw and return what they drew", {
  v <- views_fit()
  pdf(NULL)
  on.exit(dev.off())
  top <- plot_top_terms(v$fit, n = 2, topics = c(2, 3))
  expect_identical(top, {
    all <- top_terms(v$fit, n = 2)
    all[all$topic %in% 2:3, ]
  })
  expect_error(plot_top_terms(v$fit, topics = 0), "`topics` must hold topic numbers from 1 to 3",
               fixed = TRUE)
  expect_error(plot_top_terms(list()), "`fit` must be a fit from fit_lda()", fixed = TRUE)
  expect_identical(plot(v$fit), v$fit)
  expect_output(print(v$fit), "LDA topic model: 3 topics, 6 documents, 10 terms")
})

test_that("lda_vis_data gives the browser the fit and the term counts", {
  v <- views_fit()
  vis <- lda_vis_data(v$fit, v$dtm)
  expect_named(vis, c("phi", "theta", "doc.length", "vocab", "term.frequency"))
  expect_identical(vis$vocab, colnames(v$dtm))
  expect_identical(vis$term.frequency, unname(Matrix::colSums(v$dtm)))
  expect_identical(vis$doc.length, unname(as.integer(Matrix::rowSums(v$dtm))))
  # Columns in another order are matched by name.
  shuffled <- v$dtm[, rev(seq_len(ncol(v$dtm)))]
  expect_identical(lda_vis_data(v$fit, shuffled), vis)
  # Without the matrix, the expected counts add up to the tokens.
  expect_equal(sum(lda_vis_data(v$fit)$term.frequency), sum(v$dtm))
  expect_error(lda_vis_data(v$fit, v$dtm[, 1:3]), "`x` must hold every term of the fit",
               fixed = TRUE)
  skip_if_not_installed("LDAvis")
  json <- jsonlite::fromJSON(do.call(LDAvis::createJSON, c(vis, R = 10)))
  expect_setequal(json$mdsDat$topics, 1:3)
  tinfo <- as.data.frame(json$tinfo)
  expect_setequal(tinfo$Term[tinfo$Category == "Default"], vis$vocab)
  expect_setequal(tinfo$Category, c("Default", paste0("Topic", 1:3)))
})
