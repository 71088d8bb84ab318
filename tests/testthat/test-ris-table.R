# RIS and RefWorks read once into the record table, and RIS written from it.

ris_record <- function(...) c("TY  - JOUR", ..., "ER  - ", "")

# The columns write_ris() maps, as read_refs() gives them back.
ris_mapped <- function(tab) {
  cols <- intersect(c("bibtype", morvanel:::ris_map$column), names(tab))
  cols <- setdiff(cols, "file")
  if ("file_field" %in% names(tab)) cols <- c(cols, "file_field")
  tab[cols]
}

# read, write_ris, read again: the mapped columns come back as they were.
expect_ris_round_trip <- function(tab, label) {
  out <- tempfile(fileext = ".ris")
  on.exit(unlink(out))
  write_ris(tab, out)
  back <- read_refs(out)
  want <- ris_mapped(tab)
  # A column that is empty in every row is not written, and not read back.
  want <- want[vapply(want, function(v) any(!is.na(v)), TRUE)]
  expect_identical(nrow(back), nrow(tab), label = label)
  for (col in names(want)) {
    expect_identical(back[[col]], want[[col]], label = sprintf("%s: %s", label, col))
  }
}

test_that("RIS values are read as text, not as LaTeX", {
  cases <- list(
    c(title = "Set {A} } and \\alpha and trailing \\"),
    c(title = "Tilde~stays and 50% of $x$ & y_1 # z"),
    c(journal = "J. {Unbalanced"),
    c(abstract = "Back\\slash \\\\ and {}")
  )
  tag <- c(title = "TI", journal = "T2", abstract = "AB")
  for (case in cases) {
    tab <- read_refs(text = ris_record(sprintf("%s  - %s", tag[[names(case)]], case)))
    expect_identical(tab[[names(case)]], unname(case))
    expect_identical(read_refs(text = ris_record(sprintf("%s  - %s", tag[[names(case)]], case)),
                               clean = FALSE)[[names(case)]], unname(case))
  }
  # RefWorks alike.
  tab <- read_refs(text = c("RT Journal Article", "T1 Set {A} } and \\alpha ~ \\",
                            "K1 Aged, 80 and over", "K1 Humans; Mice"))
  expect_identical(tab$title, "Set {A} } and \\alpha ~ \\")
  expect_identical(tab$keywords, "Aged, 80 and over; Humans; Mice")
})

test_that("the table holds the entry's type, key and fields in their normal forms", {
  tab <- read_refs(text = c(
    ris_record("AU  - Smith, John", "AU  - World Health Organization", "ED  - Doe, J",
               "TI  - Deep Learning", "TI  - A second title", "T2  - Nature",
               "J2  - Nat.", "PY  - 2020/03/15/", "SP  - 12", "EP  - 19",
               "DO  - https://doi.org/10.1/X", "KW  - Aged, 80 and over", "KW  - Humans",
               "UR  - https://x.org", "M3  - Article", "AN  - PMID:31234567"),
    ris_record("AU  - Smith, John", "TI  - Deep learning again", "PY  - 2020")))
  expect_identical(tab$bibtype, c("article", "article"))
  expect_identical(tab$bibkey, c("smith2020deep", "smith2020deepa"))
  expect_identical(tab$author[1], "Smith, John and {World Health Organization}")
  expect_identical(tab$editor[1], "Doe, J")
  # The entry holds the first title; the tag's column keeps all its values.
  expect_identical(c(tab$title[1], tab$ti[1]), c("Deep Learning", "Deep Learning; A second title"))
  expect_identical(c(tab$journal[1], tab$journal_abbrev[1]), c("Nature", "Nat."))
  expect_identical(c(tab$year[1], tab$py[1]), c("2020", "2020/03/15/"))
  expect_identical(tab$pages[1], "12--19")
  expect_identical(tab$doi[1], "10.1/X")
  expect_identical(tab$keywords[1], "Aged, 80 and over; Humans")
  expect_identical(tab$url[1], "https://x.org")
  expect_identical(tab$m3[1], "Article")
  expect_identical(tab$pmid[1], "31234567")
  expect_null(tab$accession_number)
  # The keys are the conversion's.
  entries <- convert_refs(text = c(ris_record("AU  - Smith, John", "TI  - Deep", "PY  - 2020"),
                                   ris_record("AU  - Smith, John", "TI  - Deep", "PY  - 2020")))
  expect_identical(read_refs(text = c(ris_record("AU  - Smith, John", "TI  - Deep", "PY  - 2020"),
                                      ris_record("AU  - Smith, John", "TI  - Deep", "PY  - 2020"))
                             )$bibkey, entry_keys(entries))
})

test_that("each tag left out keeps its values in input order, however many tags a record has", {
  # Few and many tags left out (the two ways they are sorted), each tag
  # twice, the tags in reverse order.
  tags <- rev(sprintf("%s%d", rep(c("U", "M"), each = 10L), 0:9))
  for (n in c(3L, 20L)) {
    lines <- unlist(lapply(seq_len(2L), function(k) sprintf("%s  - %s v%d", tags[seq_len(n)],
                                                          tags[seq_len(n)], k)))
    tab <- read_refs(text = ris_record(lines))
    for (tag in tags[seq_len(n)]) {
      expect_identical(tab[[tolower(tag)]], sprintf("%s v1; %s v2", tag, tag), label = tag)
    }
  }
})

test_that("a web link is never the record's file", {
  tab <- read_refs(text = c(
    ris_record("TI  - A", "UR  - https://x.org/a", "L1  - http://dx.doi.org/10.1/a",
               "L2  - papers/a.pdf"),
    ris_record("TI  - B", "UR  - https://x.org/b", "L1  - www.example.org/b.pdf"),
    ris_record("TI  - C", "L1  - http://dx.doi.org/10.1/c")))
  expect_identical(tab$url, c("https://x.org/a", "https://x.org/b", "http://dx.doi.org/10.1/c"))
  expect_identical(tab$file_field, c("papers/a.pdf", NA, NA))
  expect_identical(tab$l1, c("http://dx.doi.org/10.1/a", "www.example.org/b.pdf", NA))
  bib <- read_bib(text = convert_refs(text = c(
    ris_record("TI  - A", "UR  - https://x.org/a", "L1  - http://dx.doi.org/10.1/a"))))
  expect_false("file" %in% names(bib))
})

test_that("accession numbers that name their database become its identifier", {
  tab <- read_refs(text = c(
    ris_record("AN  - WOS:000282053100002"), ris_record("AN  - 2-s2.0-85012345678"),
    ris_record("AN  - 12345678", "DB  - Ovid MEDLINE(R)"), ris_record("AN  - 12345678"),
    ris_record("AN  - PMID:1", "AN  - CINAHL 99")))
  expect_identical(tab$wos_id, c("WOS:000282053100002", NA, NA, NA, NA))
  expect_identical(tab$scopus_id, c(NA, "2-s2.0-85012345678", NA, NA, NA))
  expect_identical(tab$pmid, c(NA, NA, "12345678", NA, "1"))
  expect_identical(tab$accession_number, c(NA, NA, NA, "12345678", "CINAHL 99"))
})

test_that("write_ris then read_refs gives the mapped columns back", {
  hard <- c("Set {A} } and \\alpha and trailing \\", "Tilde~and 50% & $x$_1 #",
            "Semi; colon", "Aged, 80 and over", "\u00c5ngstr\u00f6m \u4e2d\u6587")
  n <- length(hard)
  tab <- data.frame(
    bibtype = c("article", "book", "incollection", "inproceedings", "misc"),
    author = c("Smith, John and {World Health Organization}", "Barnes and Noble",
               "O'Neil, A.-M.", "{Cochrane Collaboration}", NA),
    title = hard, year = c("2020", "1999", NA, "2001", "2002"),
    journal = c("J ~ {Bio}", NA, NA, NA, NA),
    booktitle = c(NA, NA, "Handbook & more", "Proc. {X}", NA),
    pages = c("12--19", "e101", NA, "1--2", NA),
    doi = c("10.1/x_y", NA, NA, NA, NA),
    keywords = c("Aged, 80 and over; Humans", "Mice", NA, "a, b; c", NA),
    pmid = c("31234567", NA, NA, NA, "1"),
    wos_id = c("WOS:000282053100002", NA, NA, NA, NA),
    url = c("https://x.org/?a=1&b=2", NA, NA, NA, NA),
    stringsAsFactors = FALSE)
  tab$bibkey <- read_refs(text = {
    f <- tempfile(fileext = ".ris")
    write_ris(tab, f)
    readLines(f, encoding = "UTF-8")
  })$bibkey
  first <- read_refs(text = {
    f <- tempfile(fileext = ".ris")
    write_ris(tab, f)
    readLines(f, encoding = "UTF-8")
  })
  for (col in setdiff(names(tab), "bibkey")) {
    expect_identical(first[[col]], tab[[col]], label = col)
  }
  expect_ris_round_trip(first, "generated")
  # The keyword that holds a comma is one KW line.
  f <- tempfile(fileext = ".ris")
  write_ris(first[1, ], f)
  expect_identical(grep("^KW", readLines(f), value = TRUE),
                   c("KW  - Aged, 80 and over", "KW  - Humans"))
})

test_that("every real RIS and RefWorks export and fixture survives write_ris and read_refs", {
  fixtures <- test_path("fixtures", c("formats/sample.ris", "formats/refworks.txt",
                                      "refworks-cnki-style.txt", "ris-bom-cyrillic.ris",
                                      "ris-crlf.ris", "ris-ovid-junk-lines.ris",
                                      "ris-single-space.ris", "same-papers-unicode.ris"))
  for (f in fixtures) expect_ris_round_trip(suppressWarnings(read_refs(f)), basename(f))
  files <- c(realworld_files("ris"), realworld_files("ris_more"), realworld_files("refworks"))
  seen <- 0L
  for (f in files) {
    tab <- suppressWarnings(read_refs(f))
    if (!all(tab$format %in% c("ris", "refworks"))) next
    expect_ris_round_trip(tab, basename(f))
    seen <- seen + 1L
  }
  expect_gte(seen, 30L)
})

test_that("Web of Science editors and book authors are name lists", {
  wos <- c("FN Clarivate Analytics Web of Science", "VR 1.0", "PT B",
           "AU Chan, D", "BE Chan, D", "   Anderssen, RS", "BF Lee, Kim", "   Park, Jo",
           "TI A book", "PY 2011", "ER", "EF")
  tab <- read_refs(text = wos)
  expect_identical(tab$editor, "Chan, D and Anderssen, RS")
  expect_identical(nrow(split_names(tab$editor)), 2L)
  expect_identical(tab$book_author, "Lee, Kim and Park, Jo")
})

test_that("convert_refs of several files escapes RIS values as the conversion does", {
  a <- tempfile(fileext = ".ris")
  b <- tempfile(fileext = ".txt")
  on.exit(unlink(c(a, b)))
  writeLines(c("TY  - JOUR", "TI  - 50% & x_1 #", "AU  - Smith, J", "ER  - "), a)
  writeLines(c("RT Journal Article", "T1 Costs & benefits_2"), b)
  entries <- convert_refs(c(a, b))
  expect_identical(read_bib(text = entries)$title, c("50% & x_1 #", "Costs & benefits_2"))
  expect_identical(entries[1], convert_refs(a))
})

test_that("a large export gives, row for row, the table its pieces give", {
  # Over 9,000 records the table is handed over in several parts: tags that
  # first appear in a late record, repeated tags, links and a record without
  # its ER line must come out as when the records are read a few at a time.
  ris <- function(i) {
    c(sprintf("TY  - %s", c("JOUR", "BOOK", "CHAP")[i %% 3 + 1]),
      sprintf("AU  - Family%d, A.", i), sprintf("PY  - %d", 1900 + i %% 120),
      sprintf("TI  - Title %d", i), if (i %% 4 == 0) sprintf("KW  - k%d", i %% 11),
      if (i %% 5 == 0) c("N1  - first", "N1  - second"),
      if (i %% 7 == 0) c("UR  - https://x.org/a", "L1  - a.pdf"),
      if (i >= 8990) sprintf("M%d  - late %d", i %% 3, i), if (i != 6000) "ER  - ", "")
  }
  refworks <- function(i) {
    c("RT Journal Article", sprintf("A1 Family%d, A.", i), sprintf("T1 Title %d", i),
      sprintf("YR %d", 1900 + i %% 120), if (i %% 6 == 0) c("K1 a", "K1 b"),
      if (i >= 8990) "NO late note", "")
  }
  n <- 9003L
  cuts <- list(1:4095, 4096:4100, 4101:8191, 8192:n)
  for (make in list(ris, refworks)) {
    lines <- lapply(seq_len(n), make)
    whole <- suppressWarnings(read_refs(text = unlist(lines)))
    expect_identical(nrow(whole), n)
    expect_false(anyDuplicated(whole$bibkey) > 0L)
    for (rows in cuts) {
      piece <- suppressWarnings(read_refs(text = unlist(lines[rows])))
      for (col in setdiff(union(names(whole), names(piece)), "bibkey")) {
        got <- if (is.null(whole[[col]])) rep(NA_character_, n) else whole[[col]]
        want <- if (is.null(piece[[col]])) rep(NA_character_, length(rows)) else piece[[col]]
        expect_identical(got[rows], want, label = sprintf("%s [%d]", col, rows[1]))
      }
    }
  }
  line <- sum(lengths(lapply(1:5999, ris))) + 1
  expect_warning(read_refs(text = unlist(lapply(seq_len(n), ris))),
                 sprintf("from line %d\\b", line), class = "morvanel_warning_cut_short")
})
