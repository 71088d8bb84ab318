test_that("text is lower-cased, split at non-alphanumerics and counted", {
  text <- c(one = "RNA-seq of RNA, and more RNA!", two = "Caf\u00e9 caf\u00e9 2024 data",
            three = NA)
  m <- doc_term_matrix(text, min_count = 1, stopwords = FALSE)
  expect_s4_class(m, "dgCMatrix")
  expect_identical(rownames(m), c("one", "two", "three"))
  expect_identical(colnames(m), c("2024", "and", "caf\u00e9", "data", "more", "of", "rna", "seq"))
  expect_identical(as.vector(m["one", ]), c(0, 1, 0, 0, 1, 1, 3, 1))
  expect_identical(as.vector(m["two", ]), c(1, 0, 2, 1, 0, 0, 0, 0))
  expect_identical(sum(m["three", ]), 0)
})

test_that("stop words and rare terms are dropped", {
  text <- c("the model and the data", "a model of the data", "models of data")
  cases <- list(
    list(min_count = 1, stopwords = TRUE, terms = c("data", "model", "models")),
    list(min_count = 2, stopwords = TRUE, terms = c("data", "model")),
    list(min_count = 2, stopwords = FALSE, terms = c("data", "model", "of", "the")),
    list(min_count = 1, stopwords = c("Data", "of"),
         terms = c("a", "and", "model", "models", "the")),
    list(min_count = 4, stopwords = TRUE, terms = character(0))
  )
  for (case in cases) {
    m <- doc_term_matrix(text, min_count = case$min_count, stopwords = case$stopwords)
    expect_identical(as.character(colnames(m)), case$terms)
    expect_identical(dim(m), c(3L, length(case$terms)))
  }
  expect_true(all(c("the", "and", "of", "which") %in% english_stopwords()))
  expect_null(rownames(doc_term_matrix(text)))
})

test_that("doc_term_matrix checks its arguments", {
  expect_error(doc_term_matrix(1:3), "`text` must be a character vector", fixed = TRUE)
  expect_error(doc_term_matrix("a", min_count = 0),
               "`min_count` must be a whole number of 1 or more", fixed = TRUE)
  expect_error(doc_term_matrix("a", stopwords = 1),
               "`stopwords` must be TRUE, FALSE or a character vector", fixed = TRUE)
})

test_that("abstracts of the sample bibliography go straight into the models", {
  bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
  skip_if_not("abstract" %in% names(bib))
  abstracts <- stats::setNames(bib$abstract, bib$bibkey)
  dtm <- doc_term_matrix(abstracts)
  set.seed(1)
  fit <- fit_lda(dtm, k = 3, n_iter = 20)
  expect_identical(rownames(fit$theta), bib$bibkey)
  sim <- cosine_sim(dtm)
  expect_identical(dim(sim), c(nrow(bib), nrow(bib)))
  expect_identical(nrow(most_similar(sim, n = 1)), sum(rowSums(!is.na(sim)) > 1))
})
