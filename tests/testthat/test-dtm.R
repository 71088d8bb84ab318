test_that("text is lower-cased, split at non-alphanumerics and counted", {
  text <- c(one = "RNA-seq of RNA, and more RNA!", two = "Caf\u00e9 caf\u00e9 2024 data",
            three = NA)
  m <- doc_term_matrix(text, min_count = 1, stopwords = FALSE, numbers = TRUE)
  expect_s4_class(m, "dgCMatrix")
  expect_identical(rownames(m), c("one", "two", "three"))
  expect_identical(colnames(m), c("2024", "and", "caf\u00e9", "data", "more", "of", "rna", "seq"))
  expect_identical(as.vector(m["one", ]), c(0, 1, 0, 0, 1, 1, 3, 1))
  expect_identical(as.vector(m["two", ]), c(1, 0, 2, 1, 0, 0, 0, 0))
  expect_identical(sum(m["three", ]), 0)
  # Text marked latin1 is the same text: one term, not "caf" and "e9".
  latin <- iconv(text[["two"]], "UTF-8", "latin1")
  expect_identical(Encoding(latin), "latin1")
  latin_m <- doc_term_matrix(latin, min_count = 1, stopwords = FALSE, numbers = TRUE)
  expect_identical(colnames(latin_m), c("2024", "caf\u00e9", "data"))
  expect_identical(as.vector(latin_m), c(1, 2, 1))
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
    m <- doc_term_matrix(text, min_count = case$min_count, stopwords = case$stopwords,
                         min_length = 1)
    expect_identical(as.character(colnames(m)), case$terms)
    expect_identical(dim(m), c(3L, length(case$terms)))
  }
  expect_true(all(c("the", "and", "of", "which") %in% english_stopwords()))
  expect_null(rownames(doc_term_matrix(text)))
})

test_that("clitics, numbers, short tokens and case follow the rules and options", {
  cases <- list(
    list("The children\u2019s books don\u2019t say it isn\u2019t", list(),
         c("books", "children", "say")),
    list("The children's books don't say it isn't", list(stopwords = FALSE),
         c("books", "children", "don't", "isn't", "it", "say", "the")),
    list("O'Brien's rock'n'roll, '90s authors\u2019 JAMES'S", list(stopwords = FALSE),
         c("90s", "authors", "james", "o'brien", "rock'n'roll")),
    list("In 2024, 95% CI 0.5 covid19 \u00b2 1990's", list(), c("ci", "covid19")),
    list("In 2024, 95% CI 0.5 covid19 \u00b2 1990's", list(numbers = TRUE, min_length = 1),
         c("0", "1990", "2024", "5", "95", "ci", "covid19", "\u00b2")),
    list("an ox ate hay", list(stopwords = FALSE, min_length = 3), c("ate", "hay")),
    list("\u00c9COLE Stra\u00dfe \u03a3\u039f\u03a6\u0399\u0391 \u0414\u043e\u043c", list(),
         c("stra\u00dfe", "\u00e9cole", "\u03c3\u03bf\u03c6\u03b9\u03b1", "\u0434\u043e\u043c")),
    # a combining accent stays with its letter
    list("cafe\u0301 naive", list(), c("cafe\u0301", "naive"))
  )
  for (case in cases) {
    m <- do.call(doc_term_matrix, c(list(case[[1]], min_count = 1), case[[2]]))
    expect_identical(colnames(m), case[[3]], info = case[[1]])
  }
})

test_that("max_doc_share drops common terms and vocabulary fixes the columns", {
  text <- c("alpha beta", "alpha gamma", "alpha beta delta")
  share <- function(s) colnames(doc_term_matrix(text, min_count = 1, max_doc_share = s))
  expect_identical(share(1), c("alpha", "beta", "delta", "gamma"))
  expect_identical(share(2 / 3), c("beta", "delta", "gamma"))
  expect_identical(share(0.5), c("delta", "gamma"))

  vocab <- c("zeta", "alpha", "omega")
  m <- doc_term_matrix(c(a = "Beta alpha zeta ALPHA the", b = NA), vocabulary = vocab)
  expect_identical(dimnames(m), list(c("a", "b"), vocab))
  expect_identical(as.matrix(m)[, , drop = FALSE],
                   matrix(c(1, 0, 2, 0, 0, 0), 2, dimnames = list(c("a", "b"), vocab)))
  # the tokens outside the vocabulary that survive the filters ("beta", not "the")
  expect_identical(morvanel:::dtm_counts(c("Beta alpha zeta the", NA), vocabulary = vocab)$unknown,
                   c(1, 0))
  expect_identical(dim(doc_term_matrix("a b", vocabulary = character(0))), c(1L, 0L))
})

test_that("doc_term_matrix checks its arguments", {
  expect_error(doc_term_matrix(1:3), "`text` must be a character vector", fixed = TRUE)
  cases <- list(
    list(list(min_count = 0), "`min_count` must be a whole number of 1 or more"),
    list(list(stopwords = 1), "`stopwords` must be TRUE, FALSE or a character vector"),
    list(list(numbers = NA), "`numbers` must be TRUE or FALSE"),
    list(list(min_length = 0), "`min_length` must be a whole number of 1 or more"),
    list(list(max_doc_share = 1.5), "`max_doc_share` must be a number from 0 to 1"),
    list(list(vocabulary = c("a", "a")),
         "`vocabulary` must be NULL or a character vector of distinct terms")
  )
  for (case in cases) {
    expect_error(do.call(doc_term_matrix, c(list("a"), case[[1]])), case[[2]], fixed = TRUE)
  }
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
