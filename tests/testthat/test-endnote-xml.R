# The XML readers stream their records through libxml2's reader. The files
# in fixtures/xml gather the hard cases of both exports (styled text, CDATA,
# entities, comments, empty elements, lists, records outside
# /xml/records); fixtures/xml/tables.R holds the tables the readers gave
# when they walked a whole xml2 document, and the streaming readers must
# give the same, every column and every NA.
xml_fixture <- function(name) test_path("fixtures", "xml", name)
xml_pinned <- function() eval(parse(xml_fixture("tables.R"), encoding = "UTF-8"))

# The XML of `text` cut after its first `k` records (from a match of the
# pattern `open` to the end of a match of `close`), closed by `tail`.
xml_first_records <- function(text, open, close, k, tail) {
  starts <- gregexpr(open, text, perl = TRUE)[[1L]]
  ends <- gregexpr(close, text, perl = TRUE)[[1L]]
  ends <- ends + attr(ends, "match.length")
  paste0(substr(text, 1L, starts[1L] - 1L), if (k > 0L) substr(text, starts[1L], ends[k] - 1L),
         tail)
}

test_that("EndNote XML reads as it did from a whole document", {
  pinned <- xml_pinned()
  for (f in c("endnote-hard.xml", "endnote-elsewhere.xml")) {
    text <- morvanel:::read_text(xml_fixture(f), mark = FALSE)
    expect_identical(morvanel:::endnote_table(text, f), pinned[[f]], label = f)
  }
})

test_that("every record before a cut reads exactly as in the whole file", {
  cases <- list(
    list("endnote-hard.xml", "<record>", "</record>", morvanel:::endnote_table,
         "</records></xml>"),
    list("pubmed-hard.xml", "<Pubmed(Book)?Article>", "</Pubmed(Book)?Article>",
         morvanel:::pubmed_xml_table, "</PubmedArticleSet>"))
  for (case in cases) {
    text <- morvanel:::read_text(xml_fixture(case[[1L]]), mark = FALSE)
    # EndNote's fixture has an empty <record/> and a record outside
    # <records> after its two full records: cut only among those two.
    n <- if (case[[1L]] == "endnote-hard.xml") 2L else length(gregexpr(case[[3L]], text)[[1L]])
    whole <- case[[4L]](text)
    for (k in seq_len(n)) {
      part <- case[[4L]](xml_first_records(text, case[[2L]], case[[3L]], k, case[[5L]]))
      for (col in union(names(part), names(whole))) {
        got <- if (is.null(part[[col]])) rep(NA_character_, k) else part[[col]]
        expect_identical(got, whole[[col]][seq_len(k)],
                         label = sprintf("%s, %d records, %s", case[[1L]], k, col))
      }
    }
  }
})

test_that("copies of a record read alike, with nothing carried between records", {
  record <- paste0("<record><ref-type name=\"Book\">6</ref-type><contributors><authors>",
                   "<author>Doe, J.</author></authors></contributors><titles><title>",
                   "<style face=\"bold\">T</style>itle &amp; <![CDATA[<x>]]></title></titles>",
                   "<dates><pub-dates><date>May</date></pub-dates></dates></record>")
  tab <- morvanel:::endnote_table(paste0("<xml><records>", strrep(record, 3L),
                                         "</records></xml>"))
  expect_identical(tab$title, rep("Title & <x>", 3L))
  expect_identical(tab$author, rep("Doe, J.", 3L))
  expect_identical(tab$date, rep("May", 3L))
  expect_identical(tab$bibtype, rep("book", 3L))
})

test_that("records inside records, and broken XML, stop the read with a classed error", {
  cases <- c(nested = "<library><record><record><title>T</title></record></record></library>",
             broken = "<xml><records><record><titles><title>T</title></record></records></xml>",
             cut = "<xml><records><record><titles>")
  for (name in names(cases)) {
    f <- tempfile(fileext = ".xml")
    writeLines(cases[[name]], f)
    expect_error(read_refs(f, format = "endnote_xml"), class = "morvanel_error_format",
                 label = name)
    unlink(f)
  }
})
