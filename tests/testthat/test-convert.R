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

# The entries of the table path: read_refs(clean = FALSE) into one table,
# then the table writer; one RIS or RefWorks export takes a one-pass native
# route that must give these same bytes.
table_path_entries <- function(file = NULL, text = NULL, format = "auto", keys = "unique") {
  sources <- morvanel:::convert_sources(file, text, format, "UTF-8")
  morvanel:::convert_table(sources, format, "UTF-8", keys)
}

test_that("RIS and RefWorks exports convert to the bytes of the table path", {
  fixtures <- list.files(testthat::test_path("fixtures"), recursive = TRUE, full.names = TRUE)
  real <- if (dir.exists(realworld_dir())) {
    list.files(realworld_dir(), recursive = TRUE, full.names = TRUE)
  }
  tagged <- character()
  for (f in c(fixtures, real)) {
    if (grepl("MANIFEST|README|corpus|gbk|latin9", f)) next
    # Files that are no text (fuzz inputs) are refused alike on both paths.
    text <- tryCatch(morvanel:::read_text(f, mark = FALSE), error = function(e) "")
    if (!morvanel:::detect_format(text) %in% c("ris", "refworks")) next
    tagged <- c(tagged, f)
    expect_identical(suppressWarnings(convert_refs(f)),
                     suppressWarnings(table_path_entries(f)), label = basename(f))
  }
  expect_gt(length(tagged), 0L)
  # Hard cases: one base key many times (suffixes), a web link beside a
  # file link (the `file` field goes last), an editor for the key, no
  # author or title, a page range, names and organisations.
  ris <- c("TY  - JOUR", "AU  - Smith, J.", "TI  - Deep Learning", "PY  - 2020", "ER  - ",
           "TY  - JOUR", "AU  - Smith, J.", "TI  - Deep learning", "PY  - 2020",
           "UR  - https://x.org/a", "L1  - file:///tmp/a.pdf", "SP  - 12", "EP  - 19", "ER  - ",
           "TY  - BOOK", "ED  - Ng, K.", "PY  - 2001", "KW  - a", "KW  - b", "ER  - ",
           "TY  - RPRT", "AU  - World Health Organization", "PY  - 2019",
           "T2  - Reports {1}", "ER  - ", "TY  - GEN", "ER  - ")
  ris <- c(ris, rep(ris[1:5], 30))
  rw <- c("RT Journal Article", "A1 Smith, J.; Lee, K.", "T1 Deep learning", "YR 2020",
          "LK https://x.org/b", "UL https://x.org/c", "SP 3-9", "",
          "RT Book, Whole", "A2 Ng, K.", "T1 Editors", "")
  for (text in list(ris, rw)) {
    for (keys in c("unique", "make")) {
      expect_identical(convert_refs(text = text, keys = keys),
                       table_path_entries(text = text, keys = keys))
    }
    expect_identical(convert_refs(text = text, format = "ris"),
                     table_path_entries(text = text, format = "ris"))
  }
  expect_identical(anyDuplicated(read_bib(text = convert_refs(text = ris))$bibkey), 0L)
  # Several exports: fields in the order of the bound table (a `file` field
  # of the first export before the second's own fields), keys unique across
  # them.
  ris_file <- tempfile(fileext = ".ris")
  rw_file <- tempfile(fileext = ".txt")
  on.exit(unlink(c(ris_file, rw_file)))
  writeLines(ris, ris_file)
  writeLines(rw, rw_file)
  for (files in list(c(ris_file, rw_file, ris_file), c(rw_file, ris_file), tagged)) {
    expect_identical(suppressWarnings(convert_refs(files)),
                     suppressWarnings(table_path_entries(files)))
  }
  # A record cut short is told as the table path tells it, and converted alike.
  cut <- c("TY  - JOUR", "TI  - First", "TY  - JOUR", "TI  - Second", "ER  - ")
  expect_identical(warns(convert_refs(text = cut), "cut short"),
                   suppressWarnings(table_path_entries(text = cut)))
})

test_that("a large export converts from its file as the table path reads it, whatever its bytes", {
  # Files of a megabyte and more are told from their head and read natively
  # when their bytes need nothing done; every other file takes the long way.
  record <- function(i) {
    sprintf(paste0("TY  - JOUR\nAU  - M\u00fcller, J%d\nTI  - Caf\u00e9 {tiles} and \u6797 %d\n",
                   "PY  - 20%02d\nSP  - %d\nEP  - %d\nKW  - a\nKW  - b\nER  - \n"),
            i, i, i %% 100, i, i + 9)
  }
  body <- enc2utf8(paste(vapply(seq_len(9000), record, ""), collapse = "\n"))
  bytes <- charToRaw(body)
  expect_gt(length(bytes), 1e6)
  straddle <- c(charToRaw(strrep("x", 262146)), charToRaw(enc2utf8("\u6797")))
  cases <- list(
    plain = bytes, bom = c(as.raw(c(0xef, 0xbb, 0xbf)), bytes),
    crlf = charToRaw(gsub("\n", "\r\n", body, fixed = TRUE)),
    late_cr = c(bytes, charToRaw("\r\n")),
    blank_head = c(charToRaw(strrep("\n", 300000)), bytes),
    # A character across the end of the head, in text before the first record.
    straddle = c(charToRaw("TI  - "), straddle, charToRaw("\n"), bytes),
    refworks = charToRaw(paste(rep(enc2utf8("RT Journal Article\nA1 \u6797\u884c\u4f17\nT1 T\n"),
                                   40000), collapse = "\n")))
  # Columns met in a later part of the table than others: a field after a
  # `file` link met thousands of records before it, in a second export too.
  late <- strsplit(body, "\n", fixed = TRUE)[[1L]]
  late <- c(late[1:2], "UR  - https://x.org/a", "L1  - file:///tmp/a.pdf", late[-(1:2)])
  at <- which(late == "ER  - ")[8000L]
  late <- c(late[seq_len(at - 1L)], "N1  - A note", "CY  - Paris", "ET  - 2",
            "UR  - https://x.org/b", "L1  - file:///tmp/b.pdf", late[at:length(late)])
  cases$late_columns <- charToRaw(paste(late, collapse = "\n"))
  path <- tempfile(fileext = ".ris")
  other <- tempfile(fileext = ".ris")
  on.exit(unlink(c(path, other)))
  writeBin(charToRaw(paste(c(late[1:8], "M3  - x", "DB  - y", "ER  - "), collapse = "\n")),
           other)
  writeBin(cases$late_columns, path)
  for (files in list(c(path, other), c(other, path, other))) {
    expect_identical(convert_refs(files), table_path_entries(files))
  }
  for (name in names(cases)) {
    writeBin(cases[[name]], path)
    expect_identical(suppressWarnings(convert_refs(path)),
                     suppressWarnings(table_path_entries(path)), label = name)
  }
  # A NUL byte, in the head or past it, is refused as the long way refuses it.
  for (bytes in list(c(as.raw(0L), bytes), c(bytes, as.raw(0L)))) {
    writeBin(bytes, path)
    expect_error(convert_refs(path), "NUL", class = "morvanel_error_file")
  }
  writeBin(cases$plain, path)
  expect_identical(convert_refs(c(path, path), format = "ris"),
                   table_path_entries(c(path, path), format = "ris"))
  writeBin(charToRaw(strrep("@article{k,\n  title = {T}\n}\n", 40000)), path)
  expect_error(convert_refs(path, format = "ris"), "looks like BibTeX",
               class = "morvanel_error_format")
})

test_that("files are read natively exactly as the long way reads them, or left to it", {
  ris <- charToRaw("TY  - JOUR\nAU  - M\u00fcller, J\u00fcrgen\nTI  - Caf\u00e9 {tiles}\nER  - ")
  utf8 <- function(x) charToRaw(enc2utf8(x))
  cases <- list(
    plain = ris, final_lf = c(ris, charToRaw("\n")), two_lf = c(ris, charToRaw("\n\n")),
    crlf = charToRaw("TY  - JOUR\r\nTI  - A\r\nER  - \r\n"),
    lone_cr = charToRaw("TY  - JOUR\rTI  - A\rER  - \r"),
    bom = c(as.raw(c(0xef, 0xbb, 0xbf)), ris),
    utf16 = c(as.raw(c(0xff, 0xfe)), unlist(lapply(charToRaw("TY  - JOUR\nER  - "),
                                                   function(b) c(b, as.raw(0L))))),
    latin1 = c(charToRaw("TY  - JOUR\nTI  - Caf"), as.raw(0xe9), charToRaw("\nER  - ")),
    overlong = c(charToRaw("TI  - "), as.raw(c(0xc0, 0xaf))),
    surrogate = c(charToRaw("TI  - "), as.raw(c(0xed, 0xa0, 0x80))),
    cut_char = c(charToRaw("TI  - x"), as.raw(0xe2)), nul = c(ris, as.raw(0L), ris),
    one_byte = charToRaw("T"), lf_only = charToRaw("\n\n"),
    refworks = utf8("RT Journal Article\nA1 \u6797\u884c\u4f17\nT1 \U0001F600 emoji\n"))
  path <- tempfile()
  on.exit(unlink(path))
  outcome <- function(f) {
    tryCatch(f(), error = function(e) paste("error:", class(e)[1]))
  }
  for (name in names(cases)) {
    writeBin(cases[[name]], path)
    for (mark in c(FALSE, TRUE)) {
      native <- outcome(function() morvanel:::read_text(path, "UTF-8", mark = mark))
      long <- outcome(function() morvanel:::decode_text(path, "UTF-8", mark = mark))
      expect_identical(native, long, label = name)
      if (is.character(native)) expect_identical(Encoding(native), Encoding(long), label = name)
    }
    got <- outcome(function() suppressWarnings(convert_refs(path)))
    want <- outcome(function() {
      text <- morvanel:::read_text(path, "UTF-8", mark = FALSE)
      suppressWarnings(table_path_entries(text = text))
    })
    expect_identical(got, want, label = name)
  }
  # Another encoding always takes the long way.
  writeBin(cases$latin1, path)
  expect_identical(morvanel:::read_text(path, "latin1"), morvanel:::decode_text(path, "latin1"))
})
