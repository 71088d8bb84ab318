# The native split and join under map_parts() and collapse_by(), against
# strsplit(), gsub() and paste() on random lists.

split_native <- function(x, split) .Call(morvanel:::`_morvanel_split_trimmed_cpp`, x, split)
collapse_native <- function(idx, values, sep, n) {
  .Call(morvanel:::`_morvanel_collapse_by_cpp`, idx, values, sep, n)
}

random_lists <- function(n, pieces) {
  x <- vapply(seq_len(n), function(i) {
    paste(sample(pieces, sample(0:12, 1L), replace = TRUE), collapse = "")
  }, "")
  x[sample.int(n, n %/% 10L)] <- NA
  enc2utf8(c("", ";", ";;", "a;", ";a", " ; ", x))
}

test_that("lists split as strsplit() splits them, each part trimmed as by \\s", {
  set.seed(21)
  pieces <- c("a", "b c", ";", "; ", " and ", " ", "\t", "\v", "\n", "\u00e9", "\u00a0")
  for (split in c(";", "; ", " and ")) {
    x <- random_lists(400L, pieces)
    got <- split_native(x, split)
    parts <- strsplit(x, split, fixed = TRUE)
    want <- gsub("^\\s+|\\s+$", "", as.character(unlist(parts)), perl = TRUE)
    expect_identical(got[[1L]], want)
    expect_identical(Encoding(got[[1L]]), Encoding(want))
    expect_identical(got[[2L]], lengths(parts))
  }
})

test_that("values are joined per record, a later run of a record winning", {
  set.seed(22)
  for (i in 1:50) {
    m <- sample(0:30, 1L)
    idx <- sort(sample.int(8L, m, replace = TRUE))
    if (i %% 5L == 0L) idx <- sample(idx)
    values <- enc2utf8(sample(c("a", "b c", "\u00e9t\u00e9", "", NA), m, replace = TRUE))
    want <- rep(NA_character_, 8L)
    keep <- !is.na(values) & nzchar(values)
    runs <- rle(idx[keep])
    ends <- cumsum(runs$lengths)
    for (k in seq_along(ends)) {
      want[runs$values[k]] <- paste(values[keep][(ends[k] - runs$lengths[k] + 1L):ends[k]],
                                    collapse = " and ")
    }
    got <- collapse_native(idx, values, " and ", 8L)
    expect_identical(got, want)
    expect_identical(Encoding(got), Encoding(want))
    expect_identical(morvanel:::collapse_by(idx, values, " and ", 8L), got)
  }
})

test_that("text that is not UTF-8 is left to R, which joins it as before", {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  expect_null(split_native(c("a;b", latin1), ";"))
  expect_null(collapse_native(c(1L, 1L), c("a", latin1), "; ", 1L))
  expect_null(collapse_native(c(1L, 1L), c("a", "b\001c"), "; ", 1L))
  expect_identical(morvanel:::map_parts(c(" a ;b", latin1, NA), ";", identity, " and "),
                   enc2utf8(c("a and b", latin1, NA)))
})

test_that("a value the cleaning leaves as it is comes back marked UTF-8", {
  # Bytes of UTF-8 without a mark, as rawToChar() gives them.
  unmarked <- rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xc3, 0xa9)))
  marked <- enc2utf8("caf\u00e9")
  for (out in list(.Call(morvanel:::`_morvanel_latex_to_unicode_cpp`, c(unmarked, marked, "x"), 0L),
                   morvanel:::brace_organisations(c(unmarked, marked, "x")))) {
    expect_identical(out, c(marked, marked, "x"))
    expect_identical(Encoding(out), c("UTF-8", "UTF-8", "unknown"))
  }
})
