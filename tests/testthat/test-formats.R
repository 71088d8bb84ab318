fixture_dir <- function() test_path("fixtures", "formats")
fixture <- function(name) file.path(fixture_dir(), name)

test_that("a folder with one export of each format reads into one table", {
  files <- list.files(fixture_dir(), full.names = TRUE)
  tab <- read_refs(files)
  expected <- c(csl.json = "csl_json", endnote.xml = "endnote_xml", pubmed.nbib = "medline",
                pubmed.xml = "pubmed_xml", refworks.txt = "refworks", sample.bib = "bibtex",
                sample.ris = "ris", scopus.csv = "scopus_csv", "wos-tab.txt" = "wos_tab",
                wos.txt = "wos")
  expect_setequal(basename(files), names(expected))
  counts <- c(csl.json = 2L, endnote.xml = 2L, pubmed.nbib = 4L, pubmed.xml = 3L,
              refworks.txt = 1L,
              sample.bib = 1L, sample.ris = 1L, scopus.csv = 2L, "wos-tab.txt" = 2L,
              wos.txt = 2L)
  # Files in the order given, each file's records together and in order.
  expect_identical(tab$file, rep(files, counts[basename(files)]))
  expect_identical(tab$format, unname(expected[basename(tab$file)]))
  expect_identical(names(tab)[1:20], c(
    "bibtype", "bibkey", "author", "title", "journal", "year", "volume", "number", "pages",
    "doi", "abstract", "keywords", "issn", "publisher", "url", "language", "pmid", "pmcid",
    "wos_id", "scopus_id"))
  expect_identical(tail(names(tab), 2), c("file", "format"))
  expect_true(all(vapply(tab, is.character, logical(1))))
  expect_false(anyNA(tab$bibtype))
  expect_false(anyNA(tab$bibkey))
  expect_false(any(grepl("^(https?://|doi:)", tab$doi)))
  expect_identical(read_refs(rev(files))$file, rep(rev(files), counts[basename(rev(files))]))
})

test_that("each format maps its fields to the shared columns", {
  tab <- read_refs(list.files(fixture_dir(), full.names = TRUE))
  row <- function(format, i = 1L) tab[tab$format == format, , drop = FALSE][i, ]
  cases <- list(
    list(row("medline"), author = "Huaringa-Marcelo, Jorge and N\u00fa\u00f1ez, Mar\u00eda Jos\u00e9",
         title = paste("Vasoactive agents for the management of acute bleeding: a systematic",
                       "review and meta-analysis."),
         journal = "Journal of gastrointestinal and liver diseases", year = "2019",
         volume = "12", number = "3", pages = "110--21", doi = "10.1000/jgld.2019.001",
         pmid = "31000001", pmcid = "PMC6400001",
         issn = "1234-5678 (Electronic); 1234-5670 (Linking)",
         mesh = "Humans; *Gastrointestinal Hemorrhage/drug therapy",
         keywords = "vasoactive agents; meta-analysis", sb = "IM",
         affiliation = "Universidad Nacional, Lima, Peru.; Hospital Central, Lima, Peru.",
         bibtype = "article"),
    list(row("medline", 2L), author = "{Trial Steering Committee}",
         doi = "10.1000/wem.2022.07.008", status = "Publisher"),
    list(row("medline", 4L), owner = "ERIC", author = "Hulse, Taylyn", issn = "ISSN-1042-1629",
         pmid = NA_character_),
    list(row("wos"), author = "Osei-Kyei, Robert and Tam, Vivian",
         author_short = "Osei-Kyei, R; Tam, V",
         title = "Critical review of urban community resilience indicators",
         journal = "SMART AND SUSTAINABLE BUILT ENVIRONMENT", language = "English",
         keywords = "Urban community; Resilience; Criteria; Indicators",
         cited_references = paste("Adger WN, 2000, PROG HUM GEOG, V24, P347;",
                                  "[Anonymous], 2015, SENDAI FRAMEWORK DISA"),
         pages = "77--95", doi = "10.1108/SASBE-08-2022-0180", wos_id = "WOS:000900000000001",
         pmid = "36000001", x1 = "Un titre traduit", times_cited = "3", bibtype = "article"),
    list(row("wos", 2L), author = "Zelle, RM", bibtype = "inproceedings", pages = "732"),
    list(row("wos_tab"), author = "Hammerman, Nicholas M. and Staples, Timothy L.",
         title = "Variable response of Red Sea corals to \"warming\"", pages = "12",
         cited_references = paste("Adger WN, 2000, PROG HUM GEOG, V24, P347;",
                                  "Baker AC, 2008, ESTUAR COAST SHELF S, V80, P435"),
         wos_id = "WOS:000720000000001", journal = "MARINE BIOLOGY"),
    list(row("wos_tab", 2L), bibtype = "book", journal = NA_character_),
    list(row("scopus_csv"), author = "Wilson, Lauren N. and Gardner, Jacob D.",
         author_short = "Wilson L.N.; Gardner J.D.", title = "Global gradients, in dinosaurs",
         pages = "2734--2745", doi = "10.1038/s41467-024-46843-2",
         abstract = "First line of the abstract.\nSecond line, with a \"quote\".",
         cited_references = "Ref A, 2001; Ref B, 2002", scopus_id = "2-s2.0-85190000001"),
    list(row("scopus_csv", 2L), author = "Osei-Kyei, R. and Tam, V.", bibtype = "inproceedings",
         pages = NA_character_, doi = NA_character_),
    list(row("endnote_xml"), author = "Bartomeus, I. and Archer, C. R.",
         title = "Rate of H2O uptake by bees", journal = "Oikos", pages = "195--199",
         doi = "10.2307/3544263", issn = "0030-1299 (ISSN)", keywords = "bees; museums",
         note = "Cited By 4\nExport Date 1 May 2016", custom1 = "local note",
         url = "https://example.org/a", year = "1983", bibtype = "article"),
    list(row("endnote_xml", 2L), bibtype = "book", isbn = "0881929115", issn = NA_character_,
         address = "Portland, OR", publisher = "Timber Press"),
    list(row("csl_json"), author = "van der Berg, Jan and {OpenPBTA Consortium}",
         bibkey = "vanderberg2013", doi = "10.48550/arXiv.1303.3997", year = "2013",
         issued = "2013-5-26", pages = "1--12", pmid = "23000001", journal = "arXiv"),
    list(row("csl_json", 2L), bibtype = "book", issued = "2013/2014", year = "2013",
         n_pages = "250", csl_id = "http://zotero.org/users/1/items/X"),
    list(row("ris"), author = "Smith, John", doi = "10.1000/ris.1", bibkey = "smith2020deep"),
    # The PubMed XML record of the MEDLINE one above reads to the same values.
    list(row("pubmed_xml"),
         author = paste("Huaringa-Marcelo, Jorge and N\u00fa\u00f1ez, Jr, Mar\u00eda Jos\u00e9",
                        "and Lee, K and {Trial Steering Committee}"),
         title = "Growth of Escherichia coli at 10(6) cells & more: a systematic review.",
         abstract = paste("BACKGROUND: Bleeding is common. METHODS: We searched three",
                          "databases. Unlabelled closing part."),
         journal = "Journal of gastrointestinal and liver diseases",
         journal_abbrev = "J Gastrointestin Liver Dis", year = "2019", date = "2019 Mar 15",
         volume = "12", number = "3", pages = "110--21", doi = "10.1000/jgld.2019.001",
         pmid = "31000101", pmcid = "PMC6400001", issn = "1234-5678", language = "eng; spa",
         mesh = paste("Humans; Gastrointestinal Hemorrhage/*drug therapy/epidemiology;",
                      "*Aged, 80 and over"),
         keywords = "vasoactive agents; meta-analysis",
         publication_type = "Journal Article; Meta-Analysis",
         affiliation = "Universidad Nacional, Lima, Peru.; Hospital Central, Lima, Peru.",
         bibtype = "article", bibkey = "huaringamarcelo2019growth"),
    # A MedlineDate, the DOI from ELocationID, no author.
    list(row("pubmed_xml", 2L), year = "2018", date = "2018 Dec-2019 Jan",
         doi = "10.1000/wem.2022.07.008", author = NA_character_, pages = NA_character_,
         title_translated = "Un titre en fran\u00e7ais.", status = "Publisher"),
    list(row("pubmed_xml", 3L), bibtype = "incollection", title = "FMR1 Disorders",
         booktitle = "GeneReviews", author = "Hunter, Jessica Ezzell",
         editor = "Adam, Margaret P", publisher = "University of Washington, Seattle",
         year = "1993", pmid = "20301001", doi = NA_character_))
  for (case in cases) {
    got <- case[[1L]]
    for (name in names(case)[-1L]) {
      expect_identical(got[[name]], case[[name]], label = paste(got$format, name))
    }
  }
})

test_that("text, LF files and CRLF files read alike", {
  for (f in list.files(fixture_dir(), full.names = TRUE)) {
    lines <- readLines(f, encoding = "UTF-8", warn = FALSE)
    from_file <- read_refs(f)
    crlf <- tempfile()
    writeBin(charToRaw(paste0(paste(lines, collapse = "\r\n"), "\r\n")), crlf)
    from_crlf <- read_refs(crlf)
    from_text <- read_refs(text = lines)
    expect_identical(from_text$file, rep("<text>", nrow(from_file)))
    from_text$file <- from_crlf$file <- from_file$file
    expect_identical(from_crlf, from_file, label = basename(f))
    expect_identical(from_text, from_file, label = basename(f))
    unlink(crlf)
  }
})

test_that("MEDLINE records, continuation lines and tag layouts", {
  tab <- read_refs(text = c(
    "", "PMID- 1", "TI  - Title  ", "      goes on", "continues at the margin",
    "AU  - Smith J", "AU  - van Berg AB", "DP  - 2001",
    "PMID- 2", "TI  - No blank line before", "", "", "   ", "PMID- 3",
    "AB  -", "      text after an empty tag line"))
  expect_identical(tab$pmid, c("1", "2", "3"))
  expect_identical(tab$title, c("Title goes on continues at the margin",
                                "No blank line before", NA))
  expect_identical(tab$author, c("Smith, J and van Berg, AB", NA, NA))
  expect_identical(tab$abstract, c(NA, NA, "text after an empty tag line"))
  expect_identical(tab$bibkey[1], "smith2001title")
})

test_that("Web of Science records, list tags and text outside records", {
  told <- paste0("^File '<text>': (tag lines outside any record were dropped, perhaps a ",
                 "record whose PT line is damaged; from line 14|1 Web of Science record was ",
                 "cut short .* from line 15)\\.$")
  tab <- warns(read_refs(text = c(
    "FN Clarivate Analytics Web of Science", "VR 1.0",
    "PT J", "AU A, B", "   C, D", "TI First", "   line", "CR ref one", "   ref two",
    "C1 [A] Univ X.", "   [C] Univ Y.", "ER", "",
    "TI not in a record", "PT B", "AU Only, O", "PY 1999", "EF")), told)
  expect_identical(tab$author, c("A, B and C, D", "Only, O"))
  expect_identical(tab$title, c("First line", NA))
  expect_identical(tab$cited_references, c("ref one; ref two", NA))
  expect_identical(tab$affiliation, c("[A] Univ X.; [C] Univ Y.", NA))
  expect_identical(tab$bibtype, c("article", "book"))
})

test_that("records cut before their end marker are kept, stray tag lines told", {
  # Each case: lines, the titles read, and what is told: the kind of warning
  # (cut short or dropped) with each line it gives.
  ris <- function(...) c("TY  - JOUR", paste("TI  -", c(...)), "ER  -")
  cases <- list(
    list(c(ris("One"), "TY  - JOUR", "TI  - Two, cut"), c("One", "Two, cut"), "cut_short 4"),
    list(c("TY  - JOUR", "TI  - One", ris("Two")), c("One", "Two"), "cut_short 1"),
    list(c(ris("One"), "YT  - JOUR", "TI  - Two", "AU  - Doe, J", "ER  -", ris("Three")),
         c("One", "Three"), "dropped_record 4"),
    list(c(ris("One"), "", "TI  - Loose", "TY  - JOUR", "TI  - Two"), c("One", "Two"),
         c("cut_short 6", "dropped_record 5")),
    list(c("FN x", "VR 1.0", "PT J", "TI One", "ER", "PT J", "TI Two"), c("One", "Two"),
         "cut_short 6"),
    list(c("PT J", "TI One", "PT J", "TI Two", "ER", "PT J", "TI Three", "EF"),
         c("One", "Two", "Three"), c("cut_short 1", "cut_short 6")),
    list(c("FN x", "VR 1.0", "PT J", "TI One", "ER", "P T J", "TI Two", "ER", "EF"), "One",
         "dropped_record 7"),
    # Whole files, with text before, between and after the records, are quiet.
    list(c("Provider: X", "", ris("One"), "", "Content: y", ris("Two"), ""), c("One", "Two"),
         character()),
    list(c("FN x", "VR 1.0", "PT J", "TI One", "ER", "", "PT J", "TI Two", "ER", "EF"),
         c("One", "Two"), character())
  )
  for (case in cases) {
    told <- character()
    tab <- withCallingHandlers(read_refs(text = case[[1]]), warning = function(w) {
      lines <- strsplit(sub(".* from lines? ([0-9, ]+)\\.$", "\\1", conditionMessage(w)), ", ")
      told <<- c(told, paste(sub("^morvanel_warning_", "", class(w)[[1]]), lines[[1]]))
      invokeRestart("muffleWarning")
    })
    what <- paste(case[[1]], collapse = " | ")
    expect_identical(tab$title, case[[2]], info = what)
    expect_identical(sort(told), case[[3]], info = what)
  }
  # Through a file the warning names it.
  path <- tempfile(fileext = ".ris")
  writeLines(c("TY  - JOUR", "TI  - Cut"), path)
  warns(read_refs(path), sprintf("^File '%s': 1 RIS record was cut short .* from line 1\\.$", path))
  # The BibTeX conversion keeps the same records.
  expect_identical(length(suppressWarnings(convert_refs(text = cases[[3]][[1]]))), 2L)
})

test_that("RIS and RefWorks values their entries leave out keep columns", {
  ris <- c(
    "TY  - JOUR", "AU  - Smith, John", "TI  - One", "JF  - Journal Full", "JO  - J Abbrev",
    "J2  - J. Abbr.", "PY  - 2020/03/15/", "DA  - 2020/03/15", "DB  - Scopus",
    "M3  - Article", "M3  - Review", "C1  - custom", "   one", "ID  - 17", "ER  - ",
    "TY  - GEN", "TI  - Two", "T2  - A container misc has no field for", "PY  - 2021",
    "AB  - ", "text under an empty tag line", "SP  - 5", "SP  - 7", "ER  - ",
    "TY  - MGZN", "TI  - Three", "PY  - 2022", "VL  - 4", "ER  - ")
  tab <- read_refs(text = ris)
  cases <- list(
    ref_type = c("JOUR", "GEN", "MGZN"),
    journal = c("Journal Full", NA, NA), jo = c("J Abbrev", NA, NA),
    journal_abbrev = c("J. Abbr.", NA, NA),
    year = c("2020", "2021", "2022"), py = c("2020/03/15/", NA, NA),
    date = c("2020/03/15", NA, NA), database = c("Scopus", NA, NA),
    m3 = c("Article; Review", NA, NA), c1 = c("custom one", NA, NA), id = c("17", NA, NA),
    t2 = c(NA, "A container misc has no field for", NA),
    ab = c(NA, "text under an empty tag line", NA),
    pages = c(NA, "5", NA), sp = c(NA, "5; 7", NA), volume = c(NA, NA, "4"))
  for (name in names(cases)) expect_identical(tab[[name]], cases[[name]], label = name)
  # What an entry holds whole gets no second column.
  expect_false(any(c("au", "ti", "vl", "t1", "author_short") %in% names(tab)))

  rw <- c("RT Book, Section", "A1 Lee, Ann", "T1 Chapter", "T2 The Book", "JF Not a booktitle",
          "YR 2019", "AD Some University", "SL Library", "IS 3", "IP 4", "K1 a; b",
          "RT Journal Article", "T1 Plain", "YR 2018")
  tab <- read_refs(text = rw)
  cases <- list(ref_type = c("Book, Section", "Journal Article"),
                booktitle = c("The Book", NA), jf = c("Not a booktitle", NA),
                affiliation = c("Some University", NA), sl = c("Library", NA),
                number = c("3", NA), ip = c("4", NA), keywords = c("a; b", NA))
  for (name in names(cases)) expect_identical(tab[[name]], cases[[name]], label = name)
  expect_false(any(c("t1", "yr", "a1", "k1", "is") %in% names(tab)))

  # The conversion writes the entry fields only, whether of one file or of several.
  bib <- tempfile(fileext = ".bib")
  ris_file <- tempfile(fileext = ".ris")
  writeLines("@article{k, title = {T}}", bib)
  writeLines(ris, ris_file)
  for (entries in list(convert_refs(ris_file), convert_refs(c(ris_file, bib)))) {
    expect_false(any(grepl("ref_type|Scopus|J Abbrev|custom", entries)))
  }
  unlink(c(bib, ris_file))
})

test_that("the format is told from the content alone", {
  cases <- list(
    bibtex = c("% a comment", "@Article{k,", " title = {T}}"),
    ris = c("Record #3 of 18", "TY  - JOUR", "TI  - T", "ER  - "),
    ris = c("TY - JOUR", "TI - T", "ER -"),
    refworks = c("RT Journal Article", "T1 T"),
    medline = c("PMID- 1", "TI  - T"),
    medline = c("OWN - ERIC", "TI  - T"),
    wos = c("PT J", "TI T", "ER"),
    wos = c("FN Thomson Reuters Web of Knowledge", "VR 1.0", "PT J", "TI T", "ER", "EF"),
    wos_tab = c("PT\tAU\tTI\tUT", "J\tA, B\tT\tWOS:1"),
    scopus_csv = c("Authors,Title,Year,Source title", "\"A B.\",T,2001,J"),
    endnote_xml = "<?xml version=\"1.0\"?><xml><records><record><titles><title>T</title></titles></record></records></xml>",
    csl_json = "[{\"type\": \"book\", \"title\": \"T\"}]",
    csl_json = "{\"type\": \"book\", \"title\": \"T\"}",
    pubmed_xml = c("<?xml version=\"1.0\"?>", "<!DOCTYPE PubmedArticleSet>",
                   "<PubmedArticleSet><PubmedArticle><MedlineCitation><Article>",
                   "<ArticleTitle>T</ArticleTitle></Article></MedlineCitation></PubmedArticle>",
                   "</PubmedArticleSet>"),
    csv = c("title,authors,year", "T,\"Doe, J\",2001"),
    csv = c("Lens ID\tTitle\tPublication Year", "1\tT\t2001"),
    # A header line only says a table when no line says another format.
    bibtex = c("Title,Authors,Year", "@article{k, title = {T}}"))
  for (i in seq_along(cases)) {
    tab <- read_refs(text = cases[[i]])
    expect_identical(tab$format, names(cases)[i], label = paste(cases[[i]], collapse = "|"))
    expect_identical(tab$title, "T", label = names(cases)[i])
  }
  # The extension says nothing: an .ris file holding MEDLINE is MEDLINE.
  f <- tempfile(fileext = ".ris")
  writeLines(c("PMID- 7", "TI  - T"), f)
  expect_identical(read_refs(f)$format, "medline")
  # A forced format that the content plainly is not is refused, naming both.
  expect_error(read_refs(f, format = "wos"), sprintf(
    "File '%s' cannot be read as wos: it looks like a PubMed export", f), fixed = TRUE,
    class = "morvanel_error_format")
  # A forced format reads a file whose format cannot be told as that format.
  writeLines("TI  - T", f)
  expect_warning(expect_warning(forced <- read_refs(f, format = "wos"),
                                "looks like wos but holds no records"),
                 "tag lines outside any record were dropped")
  expect_identical(forced$format, character(0))
  unlink(f)
})

test_that("unknown, empty and recordless inputs", {
  f <- tempfile(fileext = ".csv")
  # A table without a title column, or with nothing known beside it.
  for (head in c("Lens ID,Name,Year", "Title,Count")) {
    writeLines(c(head, "1,T,2001"), f)
    expect_error(read_refs(f), class = "morvanel_error_file", paste0(
      "Cannot tell the format of file '", f, "'; tried bibtex, ris, refworks, medline, wos, ",
      "wos_tab, scopus_csv, endnote_xml, csl_json, pubmed_xml, csv"), fixed = TRUE)
  }
  writeLines("<?xml version=\"1.0\"?><xml><records><record><titles>", f)
  expect_error(read_refs(f), sprintf("File '%s' cannot be read as endnote_xml: ", f), fixed = TRUE,
               class = "morvanel_error_format")
  writeLines(c("", "  "), f)
  expect_identical(nrow(read_refs(f)), 0L)
  expect_identical(nrow(read_refs(text = character(0))), 0L)
  writeLines(c("FN Clarivate Analytics Web of Science", "VR 1.0", "EF"), f)
  expect_warning(tab <- read_refs(f), sprintf("File '%s' looks like wos but holds no records", f),
                 fixed = TRUE, class = "morvanel_warning_no_records")
  expect_identical(nrow(tab), 0L)
  expect_identical(names(tab)[1:2], c("bibtype", "bibkey"))
  unlink(f)
})

test_that("read_refs checks its arguments", {
  expect_error(read_refs(text = "x", format = "pubmed"), "`format` must be \"auto\" or one of")
  expect_error(read_refs(text = "x", format = c("ris", "bibtex")), "`format`")
  expect_error(read_refs(text = "x", clean = NA), "`clean` must be TRUE, FALSE or \"braces\"", fixed = TRUE)
  expect_error(read_refs(1), "`file` must be a character vector")
  expect_error(read_refs(), "`file` is missing")
  expect_error(read_refs("a", text = "x"), "Give either `file` or `text`")
  expect_error(read_refs(text = "x", encoding = NA), "`encoding`")
  expect_identical(read_refs(text = c("\"Authors\",\"Title\",\"EID\"", "\"A B.\",\"T\",\"e\""),
                             format = "scopus")$format, "scopus_csv")
})

test_that("a file's text splits into the lines readLines() gives, whatever its line ends", {
  set.seed(7)
  f <- tempfile()
  on.exit(unlink(f))
  ends <- c("a", "\u00e9", "\r", "\n", "\r\n", "\r\r", " ", "\t")
  for (k in 1:300) {
    text_in <- paste(sample(ends, sample(0:14, 1L), replace = TRUE), collapse = "")
    writeBin(charToRaw(enc2utf8(text_in)), f)
    text <- morvanel:::read_text(f)
    got <- if (nzchar(text)) strsplit(text, "\n", fixed = TRUE)[[1L]] else character()
    want <- readLines(f, warn = FALSE, encoding = "UTF-8")
    # strsplit() gives no piece after a final line feed: an empty last line.
    if (length(want) == length(got) + 1L) got <- c(got, "")
    expect_identical(got, want, label = deparse(text_in))
  }
})

test_that("page ranges take one normal form in every format", {
  json <- '[{"id": "a", "page": "12\u201319"}, {"id": "b", "page": "283 - 289"}, {"id": "c", "page": "e101"}]'
  expect_identical(read_refs(text = json)$pages, c("12--19", "283--289", "e101"))
  medline <- c("PMID- 1", "TI  - A", "PG  - 110-21", "", "PMID- 2", "TI  - B", "PG  - 5 - 9")
  expect_identical(read_refs(text = medline)$pages, c("110--21", "5--9"))
})
