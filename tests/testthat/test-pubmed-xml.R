# A PubMed article set around `articles`, as PubMed writes it.
pubmed_set <- function(articles, doctype = "<!DOCTYPE PubmedArticleSet>") {
  c("<?xml version=\"1.0\" ?>", doctype, "<PubmedArticleSet>", articles, "</PubmedArticleSet>")
}

pubmed_article <- function(pmid, inner = "", data = "") {
  sprintf(paste0("<PubmedArticle><MedlineCitation><PMID>%s</PMID><Article>%s</Article>",
                 "</MedlineCitation><PubmedData>%s</PubmedData></PubmedArticle>"),
          pmid, inner, data)
}

test_that("PubMed XML and MEDLINE exports of the same record agree", {
  xml <- read_refs(test_path("fixtures", "formats", "pubmed.xml"))[1L, ]
  nbib <- read_refs(test_path("fixtures", "formats", "pubmed.nbib"))[1L, ]
  for (name in c("journal", "year", "volume", "number", "pages", "doi", "pmcid", "keywords",
                 "affiliation")) {
    expect_identical(xml[[name]], nbib[[name]], label = name)
  }
})

test_that("identifiers come from the article, never from its references", {
  refs <- paste0("<ReferenceList><Reference><ArticleIdList>",
                 "<ArticleId IdType=\"doi\">10.9/cited</ArticleId>",
                 "<ArticleId IdType=\"pmc\">PMC9</ArticleId></ArticleIdList></Reference>",
                 "</ReferenceList>")
  tab <- read_refs(text = pubmed_set(c(
    pubmed_article(1, "<ArticleTitle>A</ArticleTitle>", refs),
    pubmed_article(2, "<ArticleTitle>B</ArticleTitle>",
                   paste0("<ArticleIdList><ArticleId IdType=\"doi\">10.1/b</ArticleId>",
                          "</ArticleIdList>", refs)))))
  expect_identical(tab$pmid, c("1", "2"))
  expect_identical(tab$doi, c(NA, "10.1/b"))
  expect_identical(tab$pmcid, c(NA_character_, NA_character_))
})

test_that("an article set without articles warns, and a broken one is an error", {
  expect_warning(tab <- read_refs(text = pubmed_set(character())),
                 "looks like pubmed_xml but holds no records", class = "morvanel_warning_no_records")
  expect_identical(nrow(tab), 0L)
  expect_error(read_refs(text = pubmed_set(pubmed_article(1, "<ArticleTitle>A"))),
               "cannot be read as pubmed_xml", class = "morvanel_error_format")
})

test_that("PubMed XML is read without entity expansion beyond bounds or network", {
  f <- tempfile(fileext = ".xml")
  on.exit(unlink(f))
  levels <- 10L
  ents <- vapply(seq_len(levels), function(i) {
    body <- if (i == 1L) "lol" else strrep(sprintf("&a%d;", i - 1L), 10L)
    sprintf("<!ENTITY a%d \"%s\">", i, body)
  }, "")
  bomb <- pubmed_set(pubmed_article(1, sprintf("<ArticleTitle>&a%d;</ArticleTitle>", levels)),
                     paste0("<!DOCTYPE PubmedArticleSet [", paste(ents, collapse = ""), "]>"))
  writeLines(bomb, f)
  expect_error(read_refs(f), sprintf("File '%s' is refused: it declares XML entities", f),
               fixed = TRUE, class = "morvanel_error_file")
  # An external entity is not fetched: its text never reaches the table.
  secret <- tempfile()
  on.exit(unlink(secret), add = TRUE)
  writeLines("not to be read", secret)
  ext <- pubmed_set(pubmed_article(1, "<ArticleTitle>A &ext; B</ArticleTitle>"),
                    sprintf("<!DOCTYPE PubmedArticleSet [<!ENTITY ext SYSTEM \"file://%s\">]>",
                            secret))
  tab <- tryCatch(read_refs(text = ext), error = function(e) NULL)
  expect_false(any(grepl("not to be read", unlist(tab)), na.rm = TRUE))
})

test_that("PubMed XML reads as it did from a whole document", {
  text <- morvanel:::read_text(test_path("fixtures", "xml", "pubmed-hard.xml"), mark = FALSE)
  pinned <- eval(parse(test_path("fixtures", "xml", "tables.R"), encoding = "UTF-8"))
  expect_identical(morvanel:::pubmed_xml_table(text, "pubmed-hard.xml"),
                   pinned[["pubmed-hard.xml"]])
})
