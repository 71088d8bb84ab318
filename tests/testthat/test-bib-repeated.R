# Fields an entry gives more than once: list fields keep every value,
# others the last one, with a warning that names the entry and the field.

# The warnings of `expr` of class `class`, and its value.
caught <- function(expr, class = "morvanel_warning_repeated_field") {
  found <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    if (inherits(w, class)) {
      found[[length(found) + 1L]] <<- w
      invokeRestart("muffleWarning")
    }
  })
  list(value = value, warnings = found)
}

test_that("a keyword per field keeps every keyword, in order, as ScienceDirect writes them", {
  text <- c("@article{S0140673620301830,",
            "  title = {A study},",
            "  keywords = {Sepsis},",
            "  KEYWORDS = { Children },",
            "  year = {2020},",
            "  keywords = {},",
            "  keywords = {Aged, 80 and over}",
            "}")
  for (clean in list(TRUE, FALSE, "braces")) {
    r <- caught(read_bib(text = text, clean = clean))
    expect_length(r$warnings, 0L)
    expect_identical(names(r$value), c("bibtype", "bibkey", "title", "keywords", "year"))
    expect_identical(r$value$keywords, "Sepsis; Children; Aged, 80 and over")
  }
  refs <- caught(read_refs(text = text))
  expect_length(refs$warnings, 0L)
  expect_identical(refs$value$keywords, "Sepsis; Children; Aged, 80 and over")
  # Each value is one term: cleaning keeps the separators.
  tex <- read_bib(text = "@misc{k, mesh = {Schr\\\"odinger}, mesh = {{RNA}}, subject = {a}}")
  expect_identical(tex$mesh, "Schr\u00f6dinger; RNA")
})

test_that("another repeated field keeps its last value and is named with its entry", {
  text <- c("@article{first,", "  title = {Draft}, title = {Final},", "  year = 1999}",
            "@book{second, note = {a}, year = 1, note = {b}, year = 2, note = {c}}")
  r <- caught(read_bib(text = text))
  expect_identical(r$value$title, c("Final", NA))
  expect_identical(r$value$note, c(NA, "c"))
  expect_identical(r$value$year, c("1999", "2"))
  expect_length(r$warnings, 1L)
  msg <- conditionMessage(r$warnings[[1]])
  expect_match(msg, "3 fields")
  # In text order; within an entry, in the order the fields first appear.
  expect_match(msg, "`text` line 1 (first): title, `text` line 4 (second): note, `text` line 4 (second): year",
               fixed = TRUE)
  path <- tempfile(fileext = ".bib")
  writeLines(c("", "@misc{k, doi = {10.1/a}, doi = {10.1/b}}"), path)
  for (read in list(read_bib, read_refs)) {
    r <- caught(read(path))
    expect_identical(r$value$doi, "10.1/b")
    expect_match(conditionMessage(r$warnings[[1]]), sprintf("'%s' line 2 (k): doi", path),
                 fixed = TRUE)
  }
})

test_that("many repeats are listed a few at a time", {
  text <- sprintf("@misc{k%d, title = {a}, title = {b}}", 1:12)
  r <- caught(read_bib(text = text))
  expect_length(r$warnings, 1L)
  expect_match(conditionMessage(r$warnings[[1]]), "(k5): title and 7 more", fixed = TRUE)
})

test_that("the scanner's own routine keeps the last value of every field, silently", {
  text <- "@misc{k, keywords = {a}, title = {x}, keywords = {b}, title = {y}}"
  tab <- expect_silent(.Call(morvanel:::`_morvanel_bib_parse_cpp`, text, FALSE))
  expect_identical(unlist(tab[1, ]), c(bibtype = "misc", bibkey = "k", keywords = "b",
                                       title = "y"))
  expect_null(attr(tab, "repeated"))
})

# Random entries with repeated fields, against a model of the rule.
test_that("random repeats follow the rule", {
  set.seed(21)
  names_pool <- c("keywords", "title", "mesh", "note", "year")
  for (round in 1:20) {
    n <- sample(1:6, 1)
    entries <- lapply(seq_len(n), function(i) {
      k <- sample(1:8, 1)
      list(names = sample(names_pool, k, replace = TRUE),
           values = replicate(k, paste(sample(letters, 3), collapse = "")))
    })
    text <- vapply(seq_len(n), function(i) {
      e <- entries[[i]]
      sprintf("@misc{e%d, %s}", i, paste(sprintf("%s = {%s}", e$names, e$values), collapse = ", "))
    }, character(1))
    r <- caught(read_bib(text = text, clean = FALSE))
    expected_repeats <- 0L
    for (i in seq_len(n)) {
      e <- entries[[i]]
      for (f in unique(e$names)) {
        v <- e$values[e$names == f]
        want <- if (f %in% c("keywords", "mesh")) paste(v, collapse = "; ") else v[[length(v)]]
        expect_identical(r$value[[f]][[i]], want)
        if (!f %in% c("keywords", "mesh") && length(v) > 1L) expected_repeats <- expected_repeats + 1L
      }
    }
    expect_identical(names(r$value)[-(1:2)], unique(unlist(lapply(entries, `[[`, "names"))))
    expect_length(r$warnings, as.integer(expected_repeats > 0L))
    if (expected_repeats > 1L) {
      expect_match(conditionMessage(r$warnings[[1]]), sprintf("^%d fields", expected_repeats))
    }
  }
})
