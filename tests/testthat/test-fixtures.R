# Real exports kept in the repository (fixtures/README.md gives each file's
# origin and licence), and small files written here where the real example
# may not be copied. They go through the same checks as the exports beside
# the repository, then each is asked about the trait it shows.

fixture <- function(name) test_path("fixtures", name)

no_cr <- function(x) !any(grepl("\r", x, fixed = TRUE))

test_that("BibTeX fixtures: byte order mark, CRLF, Latin-9, GBK", {
  bom <- expect_bib_file(fixture("bib-bom.bib"), 1L)
  expect_identical(bom$bibtype, "article")
  expect_false(grepl("\ufeff", bom$bibkey, fixed = TRUE))

  crlf <- expect_bib_file(fixture("bib-crlf.bib"), 4L)
  expect_true(all(vapply(crlf, no_cr, logical(1))))

  latin9 <- expect_encoded_bib_file(fixture("bib-latin9.bib"), "latin9", "\u0160koda")
  # 0xA4 and 0xBD are the euro sign and oe in Latin-9, not as in Latin-1.
  expect_identical(latin9$title, "Prices in \u20ac after 2002: a man\u0153uvre")
  expect_encoded_bib_file(fixture("bib-gbk.bib"), "GBK", "\u51ef\u6492\u0032\u0030\u0031\u0033")
})

test_that("RIS and RefWorks fixtures convert whatever their line ends and junk", {
  fields <- function(entries) read_bib(text = entries, clean = FALSE)

  cyrillic <- expect_refs_file(fixture("ris-bom-cyrillic.ris"), 1L)
  expect_false(grepl("\ufeff", cyrillic, fixed = TRUE))

  expect_true(no_cr(expect_refs_file(fixture("ris-crlf.ris"), 10L)))

  # Abstracts whose lines end CR CR LF, their later lines untagged.
  citavi <- expect_refs_file(fixture("ris-cr-cr-lf.ris"), 2L)
  expect_true(no_cr(citavi))
  expect_match(fields(citavi)$abstract[2], "Method A systematic search", fixed = TRUE)

  # A numbered junk line before each record and a line of one space between.
  ovid <- fields(expect_refs_file(fixture("ris-ovid-junk-lines.ris"), 2L))
  expect_false(any(grepl("^[0-9]+\\. *$", unlist(ovid))))

  single <- fields(expect_refs_file(fixture("ris-single-space.ris"), 1L))
  expect_identical(single$author, "Quill, Mara A. and Ostrander, Tomas")
  expect_identical(single$year, "2011")
  expect_identical(lengths(strsplit(single$url, " ", fixed = TRUE)), 3L)

  cnki <- fields(expect_refs_file(fixture("refworks-cnki-style.txt"), 1L))
  expect_identical(cnki$author, "\u738b\u5c0f\u660e and \u674e\u534e and \u5f20\u4e09")
  expect_identical(cnki$year, "2021")
  expect_match(cnki$abstract, "\u3002 \u65b9\u6cd5", fixed = TRUE)
})
