# The round-trip property over random tables: a table written and read back
# is the same table, for BibTeX raw and cleaned and for CSL-JSON. The
# values are drawn from the characters that mean something to BibTeX and
# LaTeX, with Unicode, empty and missing values among them.

fuzz_pieces <- c(letters[1:6], "Z", "7", " ", " ", "{", "}", "\\", "#", "%", "&", "_", "~",
                 "$", "^", "-", "--", "`", "'", "''", "\"", ",", ";", "@", "=",
                 "\u00e9", "\u00fc", "\u4e2d", "\u00a0", "\U0001F600", "\\'e", "\\relax",
                 "{\\bf x}", "and")

# `n` random strings of up to `len` pieces, whitespace folded and trimmed as
# the readers give values.
fuzz_strings <- function(n, len = 12L, pieces = fuzz_pieces) {
  out <- vapply(seq_len(n), function(i) {
    paste(sample(pieces, sample.int(len, 1L), replace = TRUE), collapse = "")
  }, "")
  trimws(gsub("[ ]+", " ", out))
}

# Random name lists, "Family, Given" joined by " and ", with braces and
# commas inside the names (a braced organisation among them).
fuzz_names <- function(n, pieces) {
  vapply(seq_len(n), function(i) {
    k <- sample.int(3L, 1L)
    family <- fuzz_strings(k, 4L, pieces)
    given <- fuzz_strings(k, 3L, pieces)
    ok <- nzchar(family) & nzchar(given)
    names <- paste0(family[ok], ", ", given[ok])
    if (sample.int(3L, 1L) == 1L) names <- c(names, "{Barnes and Noble, Inc.}")
    if (!length(names)) "Solo, Han" else paste(names, collapse = " and ")
  }, "")
}

# Some values missing or empty, but never a whole column.
with_gaps <- function(x, empty = TRUE) {
  gap <- sample(c("keep", "na", "empty"), length(x), replace = TRUE,
                prob = c(0.7, 0.2, if (empty) 0.1 else 0))
  gap[[1L]] <- "keep"
  x[gap == "na"] <- NA_character_
  x[gap == "empty"] <- ""
  x
}

test_that("a random table of plain text is written and read back the same (cleaned)", {
  set.seed(20261217)
  n <- 60L
  name_pieces <- setdiff(fuzz_pieces, c(",", "and", " "))
  x <- data.frame(bibtype = "article", bibkey = sprintf("k%03d", seq_len(n)),
                  author = with_gaps(fuzz_names(n, name_pieces), empty = FALSE),
                  title = with_gaps(fuzz_strings(n)), note = with_gaps(fuzz_strings(n, 30L)),
                  keywords = with_gaps(vapply(seq_len(n), function(i) {
                    paste(fuzz_strings(3L, 4L, setdiff(fuzz_pieces, ";")), collapse = "; ")
                  }, "")),
                  url = with_gaps(paste0("http://x.org/", fuzz_strings(n, 6L))),
                  year = as.character(sample(1900:2030, n, replace = TRUE)),
                  stringsAsFactors = FALSE)
  out <- tempfile(fileext = ".bib")
  on.exit(unlink(out))
  write_bib(x, out)
  back <- read_bib(out)
  expect_identical(back[names(x)], x)
})

test_that("a random table of BibTeX text is written and read back the same (raw)", {
  set.seed(20261218)
  n <- 60L
  # Balanced braces, as every BibTeX value has them.
  raw <- function(k) {
    v <- fuzz_strings(k, 10L, setdiff(fuzz_pieces, c("{", "}", "{\\bf x}")))
    wrap <- sample(c(TRUE, FALSE), k, replace = TRUE)
    v[wrap] <- paste0("{", v[wrap], "} {\\em ", rev(v)[wrap], "}")
    trimws(gsub("[ ]+", " ", v))
  }
  x <- data.frame(bibtype = "misc", bibkey = sprintf("r%03d", seq_len(n)),
                  author = with_gaps(raw(n)), title = with_gaps(raw(n)),
                  journal = with_gaps(raw(n)), stringsAsFactors = FALSE)
  out <- tempfile(fileext = ".bib")
  on.exit(unlink(out))
  write_bib(x, out, escape = FALSE)
  back <- read_bib(out, clean = FALSE)
  expect_identical(back[names(x)], structure(x, bibtex_text = TRUE)[names(x)])
  # Marked as a raw table, it needs no `escape`.
  write_bib(back, out, overwrite = TRUE)
  expect_identical(read_bib(out, clean = FALSE), back)
})

test_that("a random table is written as CSL-JSON and read back the same", {
  set.seed(20261219)
  n <- 60L
  name_pieces <- setdiff(fuzz_pieces, c(",", "and", " ", "{", "}"))
  x <- data.frame(bibtype = "article", bibkey = sprintf("c%03d", seq_len(n)),
                  author = with_gaps(fuzz_names(n, name_pieces), empty = FALSE),
                  title = with_gaps(fuzz_strings(n), empty = FALSE),
                  journal = with_gaps(fuzz_strings(n, 6L), empty = FALSE),
                  year = as.character(sample(1900:2030, n, replace = TRUE)),
                  volume = with_gaps(as.character(sample(1:300, n, replace = TRUE)), FALSE),
                  pages = with_gaps(paste0(sample(1:50, n, TRUE), "--", sample(51:99, n, TRUE)),
                                    empty = FALSE),
                  abstract = with_gaps(fuzz_strings(n, 40L), empty = FALSE),
                  keywords = with_gaps(vapply(seq_len(n), function(i) {
                    paste(fuzz_strings(3L, 4L, setdiff(fuzz_pieces, ";")), collapse = "; ")
                  }, ""), empty = FALSE),
                  pmid = with_gaps(as.character(sample(1e6:2e6, n)), empty = FALSE),
                  stringsAsFactors = FALSE)
  # The CSL-JSON reader takes an empty string as a missing value.
  x[] <- lapply(x, function(v) replace(v, !is.na(v) & !nzchar(v), NA_character_))
  out <- tempfile(fileext = ".json")
  on.exit(unlink(out))
  write_csl(x, out)
  back <- read_refs(out)
  expect_identical(back[names(x)], x)
})
