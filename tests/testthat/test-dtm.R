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

test_that("markup and publishers' notices are cleaned before tokenizing", {
  long <- strrep("word ", 100)
  cases <- list(
    list("Levels &lt;5 mg and &gt;10 mg", c("levels", "mg")),
    list("CO<sub>2</sub> uptake", c("co", "uptake")),
    list("caf&eacute; &amp; bar&nbsp;stools, caf&#233; and caf&#xE9;",
         c("bar", "cafe", "caf\u00e9", "stools")),
    list("<jats:p>Trials of <jats:italic>aspirin</jats:italic>.</jats:p>", c("aspirin", "trials")),
    list("&lt;sup&gt;escaped&lt;/sup&gt; tags<br/>cells<br />", c("cells", "escaped", "tags")),
    list('<mml:math xmlns:mml="http://www.w3.org/1998/Math/MathML"><mml:mi>xy</mml:mi></mml:math>',
         "xy"),
    list("dose <b and c> cells", c("cells", "dose")),
    list("We found effects. \u00a9 2020 Elsevier Ltd. All rights reserved.", c("effects", "found")),
    list("Results were good. Copyright \u00a9 2019 John Wiley & Sons, Ltd.", c("good", "results")),
    list("Results were good.(C) 2019 Elsevier B.V.", c("good", "results")),
    list("Results were good &copy; 2019 Elsevier", c("good", "results")),
    list("Results were good (PsycINFO Database Record (c) 2020 APA, all rights reserved)",
         c("good", "results")),
    list("Results were good (C) 2009 Elsevier Ltd All rights reserved", c("good", "results")),
    list("Results were good.\nThis article is protected by copyright. All rights reserved.",
         c("good", "results")),
    list("Results were good. <p>Copyright 2021 The Authors.</p>", c("good", "results")),
    list("Copyright law and open access", c("access", "copyright", "law", "open")),
    list("\u00a9 2020 The Authors. Trials of aspirin", c("aspirin", "authors", "trials")),
    list("Outcomes: (a) deaths, (b) strokes and (c) 30-day admissions",
         c("admissions", "day", "deaths", "outcomes", "strokes")),
    list(paste(long, "ends \u00a9 notice"), c("ends", "word")),
    list(paste("\u00a9 early", long), c("early", "word")))
  for (case in cases) {
    expect_identical(colnames(doc_term_matrix(case[[1]], min_count = 1)), case[[2]],
                     info = case[[1]])
  }
  kept <- doc_term_matrix("a &lt; b <sup>x</sup> \u00a9 2020", min_count = 1, min_length = 1,
                          clean = FALSE)
  expect_true(all(c("lt", "sup") %in% colnames(kept)))
  expect_error(doc_term_matrix("a", clean = NA), "`clean` must be TRUE or FALSE", fixed = TRUE)
})

test_that("stop words come per language, English by default", {
  text <- c("la mise en place et le suivi di il paziente", "the set-up and the follow-up")
  expect_identical(stop_words(), english_stopwords())
  expect_identical(doc_term_matrix(text, min_count = 1),
                   doc_term_matrix(text, min_count = 1, language = "en"))
  english_only <- colnames(doc_term_matrix(text, min_count = 1))
  expect_true(all(c("la", "en", "et", "il", "di") %in% english_only))
  expect_error(stop_words(NA), "`language` must be a character vector of ISO 639-1 codes",
               fixed = TRUE, class = "morvanel_error_argument")
  skip_if_not_installed("stopwords")
  m <- doc_term_matrix(text, min_count = 1, language = c("en", "FR", "it"))
  expect_identical(colnames(m), c("follow", "mise", "paziente", "place", "set", "suivi"))
  expect_true(all(c("der", "und", "die") %in% stop_words("de")))
  expect_identical(stop_words(c("en", "de", "en")), unique(c(stop_words("en"), stop_words("de"))))
  expect_error(stop_words("xx"), "`language` holds \"xx\", a language without a stop-word list",
               fixed = TRUE)
})

test_that("tfidf weighs counts by the log of the inverse document frequency", {
  x <- matrix(c(2, 0, 1,
                1, 1, 0,
                0, 3, 0,
                4, 0, 0), 4, byrow = TRUE,
              dimnames = list(paste0("d", 1:4), c("a", "b", "c")))
  idf <- log(4 / c(3, 2, 1))
  cases <- list(
    count = x %*% diag(idf),
    log = ifelse(x > 0, 1 + log(x), 0) %*% diag(idf),
    share = (x / rowSums(x)) %*% diag(idf))
  for (tf in names(cases)) {
    w <- tfidf(Matrix::Matrix(x, sparse = TRUE), tf = tf)
    expect_s4_class(w, "dgCMatrix")
    expect_equal(as.matrix(w), cases[[tf]], ignore_attr = TRUE, info = tf)
    expect_identical(dimnames(w), dimnames(x))
    expect_identical(tfidf(x, tf = tf), w)
  }
  # A term in every document weighs nothing and is not stored.
  every <- tfidf(rbind(x, d5 = 0)[, c("a", "b")] + c(rep(1, 5), rep(0, 5)))
  expect_identical(as.vector(every[, "a"]), rep(0, 5))
  expect_identical(every@x[every@x == 0], numeric(0))
  expect_error(tfidf(x, tf = "bm25"), "`tf` must be one of", fixed = TRUE)
  expect_error(tfidf(-x), "`x` must hold counts", fixed = TRUE)
  expect_error(tfidf(list(1)), "`x` must be a document-term matrix", fixed = TRUE)
})
