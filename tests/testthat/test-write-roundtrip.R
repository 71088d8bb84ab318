# Tables written and read back: the columns that are bookkeeping rather
# than fields, and exact BibTeX round trips with the default arguments,
# raw and cleaned, over the fixtures and the real exports.

fixture <- function(...) testthat::test_path("fixtures", ...)

# The encoding a .bib file of the fixtures or the real exports is in.
bib_encoding <- function(path) {
  if (grepl("gbk", basename(path))) "GBK" else if (grepl("latin9", basename(path))) "latin9" else "UTF-8"
}

# write_bib() then read_bib() with the same `clean`. Keys are kept unless
# the file has missing or repeated ones, which only keys = "unique" writes.
bib_back <- function(tab, clean) {
  out <- tempfile(fileext = ".bib")
  on.exit(unlink(out))
  keys <- if (anyNA(tab$bibkey) || any(tab$bibkey == "") || anyDuplicated(tab$bibkey)) "unique"
  if (is.null(keys)) write_bib(tab, out) else write_bib(tab, out, keys = keys)
  suppressWarnings(read_bib(out, clean = clean))
}

expect_bib_round_trip <- function(path) {
  for (clean in list(FALSE, TRUE)) {
    tab <- suppressWarnings(read_bib(path, clean = clean, encoding = bib_encoding(path)))
    back <- bib_back(tab, clean)
    label <- sprintf("%s, clean = %s", basename(path), clean)
    if (anyNA(tab$bibkey) || any(tab$bibkey == "") || anyDuplicated(tab$bibkey)) {
      # Keys had to be made; everything else comes back.
      tab$bibkey <- back$bibkey <- NULL
    }
    expect_identical(back, tab, label = label)
  }
}

test_that("bookkeeping columns never become fields, wherever they stand", {
  x <- read_refs(c(fixture("same-papers-latex.bib"), fixture("same-papers-unicode.ris")))
  m <- merge_duplicates(x)
  # merge_duplicates() adds its columns after `file` and `format`.
  expect_identical(utils::tail(names(m), 3L), c("merged_rows", "merged_keys", "merged_files"))
  ris <- tempfile(fileext = ".ris")
  bib <- tempfile(fileext = ".bib")
  on.exit(unlink(c(ris, bib)))
  write_ris(m, ris)
  write_bib(m, bib, keys = "unique")
  ris_lines <- readLines(ris, encoding = "UTF-8")
  expect_false(any(grepl("same-papers|merged|^L1 ", ris_lines)))
  back <- read_bib(bib, clean = FALSE)
  expect_false(any(c("file", "format", "merged_rows", "merged_keys", "merged_files") %in%
                     names(back)))
  expect_identical(nrow(back), nrow(m))
  # Moved columns are still bookkeeping; an export's own file link is a field.
  x$file_field <- c("paper.pdf", rep(NA, nrow(x) - 1L))
  shuffled <- x[c("file", "format", setdiff(names(x), c("file", "format")))]
  write_bib(shuffled, bib, keys = "unique", overwrite = TRUE)
  back <- read_bib(bib)
  expect_identical(back$file[[1]], "paper.pdf")
  expect_false("format" %in% names(back))
  # A BibTeX table's own `file` and `format` fields are fields.
  own <- data.frame(bibtype = "misc", bibkey = "a", file = "a.pdf", format = "A4")
  write_bib(own, bib, overwrite = TRUE)
  expect_identical(read_bib(bib)[c("file", "format")], own[c("file", "format")])
})

test_that("a table knows whether it holds BibTeX text, through subsetting and merging", {
  path <- fixture("same-papers-latex.bib")
  raw <- read_bib(path, clean = FALSE)
  clean <- read_bib(path)
  expect_identical(bib_back(raw, FALSE), raw)
  expect_identical(bib_back(clean, TRUE), clean)
  sub <- raw[c(3L, 1L), ]
  rownames(sub) <- NULL
  # (Fields come back in the order of their first appearance.)
  expect_identical(bib_back(sub, FALSE)[names(sub)], sub[names(sub)])
  # read_refs(clean = FALSE): BibTeX rows are raw, the others plain text.
  refs <- read_refs(c(path, fixture("same-papers-unicode.ris")), clean = FALSE)
  out <- tempfile(fileext = ".bib")
  on.exit(unlink(out))
  write_bib(refs, out, keys = "unique")
  back <- read_bib(out, clean = FALSE)
  from_bib <- refs$format == "bibtex"
  expect_identical(back$title[from_bib], refs$title[from_bib])
  expect_identical(read_bib(out)$title[!from_bib], latex_to_unicode(
    read_bib(out, clean = FALSE)$title[!from_bib]))
  # `escape` given decides for every row: raw text taken as plain is escaped.
  write_bib(raw, out, overwrite = TRUE, escape = TRUE)
  expect_false(identical(read_bib(out, clean = FALSE)$title, raw$title))
})

test_that("cleaned values that hold LaTeX-like text are written to read back the same", {
  cases <- c(
    "Don't just \\let \\TeX{} hang, \\raise or \\lower it",
    "The {PLAIN} truth: $\\displaylines$, \\ialign",
    "Belle~II and 50\\% of R\\&D: $x_{1}$ -- ``quoted'' --- done",
    "url-like e{\\_}057 and a lone \\{ and \\} and trailing \\textbackslash"
  )
  tab <- read_bib(text = sprintf("@misc{k%d, title = {%s}, note = {%s}}", seq_along(cases),
                                 cases, cases))
  expect_identical(bib_back(tab, TRUE), tab)
  # Plain text with every character the cleaner gives a meaning.
  plain <- data.frame(bibtype = "misc", bibkey = "p",
                      title = "a\\b {c} } { ~ -- `` '' $x$ #%&_^ \\{",
                      author = "{Barnes and Noble} and M\u00fcller, K. and {UNESCO} and Q{ R",
                      url = "http://x/a\\_b{c}d\\", stringsAsFactors = FALSE)
  expect_identical(bib_back(plain, TRUE), plain)
})

test_that("every .bib file of the fixtures and the real exports reads back the same, raw and cleaned", {
  files <- c(list.files(testthat::test_path("fixtures"), pattern = "\\.bib$", full.names = TRUE),
             list.files(fixture("formats"), pattern = "\\.bib$", full.names = TRUE))
  for (f in files) expect_bib_round_trip(f)
  for (f in realworld_files("bib")) expect_bib_round_trip(f)
})
