# convert_refs(): every export read by read_refs() and written by the
# table writer, keys as `keys` says, fields named as BibTeX can read them.

test_that("every real export converts to entries that read back as its records", {
  dir <- realworld_dir()
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  files <- list.files(dir, recursive = TRUE, full.names = TRUE)
  files <- files[!grepl("MANIFEST|corpus", files)]
  for (f in files) {
    enc <- if (grepl("gbk", f)) "GBK" else if (grepl("latin9", f)) "latin9" else "UTF-8"
    entries <- suppressWarnings(convert_refs(f, encoding = enc))
    n <- nrow(suppressWarnings(read_refs(f, encoding = enc)))
    back <- suppressWarnings(read_bib(text = entries))
    expect_identical(nrow(back), n, label = basename(f))
    expect_false(anyDuplicated(back$bibkey) > 0L, label = basename(f))
    # Bookkeeping is not written: no field holds the path of the export.
    expect_false(any(unlist(back, use.names = FALSE) %in% f), label = basename(f))
  }
})

test_that("database BibTeX with spaces in keys and field names converts", {
  # As Web of Science and Scopus write BibTeX.
  wos <- c("@article{ WOS:000601234500001,", "Author = {Chan, D and Anderssen, R S},",
           "Title = {A study of {DNA} repair},", "Year = {2021},",
           "Early Access Date = {JAN 2021},", "Early Access Date = {x},", "}")
  back <- read_bib(text = warns(convert_refs(text = wos), "given more than once"),
                   clean = FALSE)
  expect_identical(back$bibkey, "WOS:000601234500001")
  expect_identical(back[["early-access-date"]], "x")
  expect_identical(back$title, "A study of {DNA} repair")
  scopus <- c("@ARTICLE{Smith2020 Deep,", "author={Smith, J. and Lee, K.},",
              "title={Deep learning for reviews},", "year={2020},", "}",
              "@ARTICLE{Lee2019,", "author={Lee, K.},", "title={Screening},", "year={2019},", "}",
              "@ARTICLE{Lee2019,", "author={Lee, K.},", "title={Again},", "year={2019},", "}")
  keys <- function(...) read_bib(text = convert_refs(text = scopus, ...))$bibkey
  # Unusable keys are made by the rules, valid ones kept, repeats suffixed.
  expect_identical(keys(), c("smith2020deep", "Lee2019", "Lee2019a"))
  expect_identical(keys(keys = "make"), c("smith2020deep", "lee2019screening", "lee2019again"))
  expect_error(convert_refs(text = scopus, keys = "keep"), "spaces or delimiters",
               class = "morvanel_error_argument")
  expect_error(convert_refs(text = scopus, keys = "all"), class = "morvanel_error_argument")
})

test_that("several inputs of different formats get keys unique across them", {
  ris <- testthat::test_path("fixtures", "same-papers-unicode.ris")
  bib <- testthat::test_path("fixtures", "same-papers-latex.bib")
  entries <- convert_refs(c(bib, ris, ris))
  back <- read_bib(text = entries)
  expect_identical(nrow(back), nrow(read_refs(c(bib, ris, ris))))
  expect_false(anyDuplicated(back$bibkey) > 0L)
  expect_identical(back$bibkey[seq_len(nrow(read_bib(bib)))], read_bib(bib)$bibkey)
  expect_false(any(c("file", "format") %in% names(back)))
})
