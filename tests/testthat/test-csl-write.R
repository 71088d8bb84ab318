# CSL-JSON written by the native writer: each string escaped exactly one
# way, whatever it holds, and read back as it was.

test_that("strings are escaped one way and read back whole", {
  cases <- c("\001\037" = "\\u0001\\u001f", "a\tb\nc\rd\be\ff" = "a\\tb\\nc\\rd\\be\\ff",
             "q\"b\\s/" = "q\\\"b\\\\s/", "</i> <\\/b>" = "<\\/i> <\\\\/b>",
             "as is" = "as is")
  # Non-ASCII text, the line separator and DEL stay as they are.
  as_is <- intToUtf8(c(0xe9, 0x2028, 0x1f600, 127))
  names(cases)[5L] <- as_is
  cases[[5L]] <- as_is
  tab <- data.frame(title = names(cases), stringsAsFactors = FALSE)
  f <- tempfile(fileext = ".json")
  on.exit(unlink(f))
  write_csl(tab, f)
  lines <- readLines(f, encoding = "UTF-8")
  got <- sub('.*"title":"(.*)"}.*', "\\1", lines[grepl("title", lines)])
  expect_identical(got, unname(cases))
  expect_identical(read_refs(f)$title, names(cases))
})

test_that("random text in every written column comes back", {
  set.seed(7)
  pool <- intToUtf8(c(1:127, 0xe9, 0x2028, 0x1f600), multiple = TRUE)
  text <- function(k) {
    vapply(seq_len(k), function(i) paste(sample(pool, sample(1:12, 1L), TRUE), collapse = ""), "")
  }
  for (round in 1:10) {
    tab <- data.frame(title = text(8), journal = text(8), note = text(8),
                      stringsAsFactors = FALSE)
    f <- tempfile(fileext = ".json")
    write_csl(tab, f)
    back <- read_refs(f)
    unlink(f)
    # Text reads back with its outer white space and line ends as written.
    for (col in names(tab)) {
      expect_identical(back[[col]], morvanel:::na_empty(tab[[col]]), label = col)
    }
  }
})
