# Checks shared by the tests over real exports: those kept beside the
# repository (test-realworld.R) and those copied into fixtures/
# (test-fixtures.R).

# The file's lines as raw bytes, split at line feeds only, no encoding
# checked or converted: what the native routines get at worst.
raw_lines <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  strsplit(rawToChar(bytes), "\n", fixed = TRUE, useBytes = TRUE)[[1]]
}

# A BibTeX file reads to valid UTF-8 with `rows` entries, holds nothing for
# the RIS and RefWorks converter, and gives the same keys from its raw lines,
# carriage returns and all. Returns the table.
expect_bib_file <- function(path, rows) {
  tab <- read_bib(path)
  expect_identical(nrow(tab), rows, label = basename(path))
  expect_valid_utf8_table(tab)
  # Converted as BibTeX: one entry per entry; a file of macros only converts
  # to nothing, and says so.
  entries <- if (rows > 0L) convert_refs(path) else warns(convert_refs(path), "holds no records")
  expect_identical(nrow(read_bib(text = entries)), rows, label = basename(path))
  raw <- .Call(morvanel:::`_morvanel_bib_parse_cpp`, raw_lines(path), FALSE)
  expect_identical(raw$bibkey, tab$bibkey, label = basename(path))
  invisible(tab)
}

# A one-entry BibTeX file in another encoding reads with it to a key holding
# `key`. Without it, the file is refused with a hint, or read alike where it
# declares its coding. The native reader takes its bytes as they are.
expect_encoded_bib_file <- function(path, encoding, key) {
  hint <- "is not valid UTF-8 \\(first at line [0-9]+\\); give its encoding with the `encoding` argument"
  for (reader in list(read_bib, convert_refs, read_refs)) {
    plain <- tryCatch(reader(path), error = identity)
    if (inherits(plain, "error")) {
      expect_match(conditionMessage(plain), hint)
    } else {
      expect_identical(plain, reader(path, encoding = encoding))
    }
  }
  tab <- read_bib(path, encoding = encoding)
  expect_identical(nrow(tab), 1L)
  expect_valid_utf8_table(tab)
  expect_true(grepl(key, tab$bibkey, fixed = TRUE))
  back <- read_bib(text = convert_refs(path, encoding = encoding))
  expect_identical(back[names(tab)], tab)
  raw <- .Call(morvanel:::`_morvanel_bib_parse_cpp`, raw_lines(path), TRUE)
  expect_identical(nrow(raw), 1L)
  expect_identical(iconv(raw$bibkey, encoding, "UTF-8"), tab$bibkey)
  invisible(tab)
}

# An RIS or RefWorks export converts to `n` sound entries in valid UTF-8,
# reads to as many rows, holds no BibTeX entry, and holds the records the
# native conversion gives from its raw lines, carriage returns and byte
# order marks kept. Returns the entries.
expect_refs_file <- function(path, n) {
  entries <- convert_refs(path)
  expect_identical(length(entries), n, label = basename(path))
  expect_sound_entries(entries)
  expect_true(all(validUTF8(entries)))
  # A MEDLINE file given a .ris name converts to nothing but reads as MEDLINE.
  tab <- read_refs(path)
  if (n > 0L) expect_identical(nrow(tab), length(entries))
  expect_valid_utf8_table(tab)
  expect_identical(warns(read_bib(path), "holds no BibTeX entries\\.\n. It looks like ")$bibkey,
                   character(0))
  expect_native_records(entries, raw_lines(path), basename(path))
  invisible(entries)
}

# Entries that hold every field the native conversion of `lines` gives,
# with the same value up to the table's conventions: keywords joined by
# "; " where the conversion joins them by ", "; plain text written so that
# it reads back as written (a tilde not as a tie, "--" and "''" not as
# ligatures); and `url` the web link where the conversion takes the first
# link of any kind, so a record has one where the conversion gives one.
expect_native_records <- function(entries, lines, label) {
  native <- read_bib(text = .Call(morvanel:::`_morvanel_refworks_to_bib`, lines), clean = FALSE)
  back <- read_bib(text = entries, clean = FALSE)
  expect_true(all(names(native) %in% names(back)), label = label)
  as_native <- function(x, field) {
    x <- gsub("\\textasciitilde{}", "~", x, fixed = TRUE)
    x <- gsub("-{}-", "--", x, fixed = TRUE)
    x <- gsub("'{}'", "''", x, fixed = TRUE)
    x <- gsub("`{}`", "``", x, fixed = TRUE)
    if (field == "keywords") x <- gsub("; ", ", ", x, fixed = TRUE)
    x
  }
  for (field in intersect(names(native), names(back))) {
    if (field == "url") {
      expect_identical(is.na(back$url), is.na(native$url), label = paste(label, field))
      next
    }
    expect_identical(as_native(back[[field]], field), as_native(native[[field]], field),
                     label = paste(label, field))
  }
}

# The folder grows: a file no test names has no pinned count, so `count`
# gives it, and the checks that follow hold it to that. Such a file that is
# not UTF-8 must be refused with the hint to give its encoding (NA: nothing
# more to check).
pinned_or_own <- function(pinned, path, count) {
  if (basename(path) %in% names(pinned)) return(pinned[[basename(path)]])
  tryCatch(count(path), error = function(e) {
    expect_match(conditionMessage(e), "give its encoding with the `encoding` argument",
                 fixed = TRUE, label = basename(path))
    NA_integer_
  })
}

# Each case's lines (its first element) convert natively to its entries
# (its second), and convert_refs() gives the same records, or none.
expect_conversion_cases <- function(cases) {
  for (case in cases) {
    expect_identical(to_bib(case[[1]]), case[[2]], info = paste(case[[1]], collapse = " | "))
    if (isTRUE(case$native_only)) next
    entries <- suppressWarnings(through_paths(case[[1]], convert_refs))
    if (length(case[[2]])) {
      expect_native_records(entries, case[[1]], paste(case[[1]], collapse = " | "))
    } else {
      expect_identical(entries, character(0))
    }
  }
}
