table_fixture <- function(name) test_path("fixtures", "tables", name)

# A table written as CSV text from named columns, every cell quoted.
csv_text <- function(cols) {
  quote <- function(x) paste0("\"", gsub("\"", "\"\"", x, fixed = TRUE), "\"")
  rows <- do.call(paste, c(lapply(cols, function(x) ifelse(is.na(x), "", quote(x))), sep = ","))
  c(paste(quote(names(cols)), collapse = ","), rows)
}

test_that("screening tools' and Lens tables map their columns to the shared ones", {
  tabs <- lapply(c(asreview = "asreview.csv", rayyan = "rayyan.csv",
                   covidence = "covidence.tsv", lens = "lens.csv"),
                 function(f) read_refs(table_fixture(f)))
  cases <- list(
    list("asreview", 1L, title = "Screening prioritisation with active learning",
         abstract = "We compare four models on 12 \"labelled\" datasets.",
         author = "Smith, John and van der Berg, Anna", year = "2021", doi = "10.1000/asr.1",
         keywords = "active learning; screening", url = "https://example.org/1",
         bibtype = "article", record_id = "0", included = "1", type_of_reference = "JOUR"),
    list("asreview", 2L, bibtype = "incollection", exported_notes_1 = "checked, twice"),
    list("asreview", 3L, title = NA_character_, abstract = "An abstract without a title",
         bibtype = "misc"),
    list("rayyan", 1L, author = "Lindqvist, M and Zhang, W and {World Health Organization}",
         journal = "Journal of Applied Origami", number = "3", pages = "110--119",
         key = "rayyan-1001", note = "RAYYAN-INCLUSION: {\"Reviewer A\"=>\"Included\"}",
         bibtype = "article", bibkey = "lindqvist2020effects"),
    list("rayyan", 2L, author = "Garc\u00eda, Ana and Dubois, \u00c9lise", pages = "e0123",
         doi = "10.1000/RAY.2"),
    list("covidence", 1L, title = "Sleep, mood and \"rest\"",
         author = "Smith, JA and Doe, B and Roe, C", year = "2017", pages = "11--19",
         covidence = "#12", bibtype = "article"),
    list("covidence", 2L, author = "Lee, K", bibtype = "misc", journal = NA_character_),
    list("lens", 1L, lens_id = "001-234-567-890-12X",
         author = "Kirchner, Ada and Dijk, Jan van and {World Health Organization}",
         journal = "Lecture Notes in Computer Science", issn = "03029743; 16113349",
         pages = "65--77", start_page = "65", end_page = "77", bibtype = "incollection",
         cited_references = "003-535-885-310-778; 050-309-871-652-59X", times_cited = "4",
         abstract = "An abstract, with a comma."),
    list("lens", 2L, mesh = "Humans; Aged, 80 and over", pmid = "27000001",
         pmcid = "PMC4000001", pages = "e0123", cited_references = NA_character_,
         bibtype = "article"))
  for (case in cases) {
    got <- tabs[[case[[1L]]]][case[[2L]], ]
    for (name in names(case)[-(1:2)]) {
      expect_identical(got[[name]], case[[name]], label = paste(case[[1L]], case[[2L]], name))
    }
  }
  expect_identical(unique(unlist(lapply(tabs, `[[`, "format"))), "csv")
  # A synonym used fills its column and leaves no column of its own name.
  expect_false(any(c("authors", "author_s", "source_title", "publication_year",
                     "issue_number", "references") %in% unlist(lapply(tabs, names))))
})

test_that("every synonym fills its column, and the first named keeps it", {
  syn <- morvanel:::table_synonyms
  # Each synonym beside a title column (a title synonym beside a year).
  for (name in names(syn)) {
    cols <- if (syn[[name]] == "title") list("2001", year = "2001") else list(title = "T", "2001")
    names(cols)[if (syn[[name]] == "title") 1L else 2L] <- name
    tab <- read_refs(text = csv_text(cols))
    want <- syn[[name]]
    if (want == "start_page") want <- "pages"
    expect_false(is.na(tab[[want]]), label = name)
    expect_identical(tab$format, "csv", label = name)
  }
  # Two names of one column: the first in the map fills it, the other keeps
  # a column of its own name, so no value is lost.
  tab <- read_refs(text = csv_text(list(primary_title = "P", Title = "T", Year = "2001",
                                        "Secondary Title" = "S", Journal = "J",
                                        Notes = "n")))
  expect_identical(unlist(tab[c("title", "primary_title", "journal", "secondary_title", "note")]),
                   c(title = "T", primary_title = "P", journal = "J", secondary_title = "S",
                     note = "n"))
})

test_that("no cell of a table is lost, whatever its columns are named", {
  set.seed(21)
  heads <- c("Title", "Author/s", "Year", "Label", "Label ", "label", "x/y", "", "Notes",
             "Type", "file", "format", "DOI", "Pages", "Start Page", "End Page")
  for (k in 1:20) {
    pick <- unique(c("Title", sample(heads, 6L)))
    n <- sample(1:4, 1L)
    cols <- lapply(pick, function(h) {
      v <- sample(c("plain", "with, comma", "a \"quote\"", "caf\u00e9", NA), n, replace = TRUE)
      ifelse(is.na(v), v, paste0(v, " ", seq_len(n)))
    })
    names(cols) <- pick
    tab <- read_refs(text = csv_text(cols))
    expect_identical(nrow(tab), n)
    # Every value given is found in its row, as it was or in its normal form.
    for (i in seq_len(n)) {
      row <- unlist(tab[i, setdiff(names(tab), c("bibkey", "file", "format"))])
      given <- vapply(cols, `[`, "", i)
      given <- given[!is.na(given) & !names(given) %in% c("Author/s", "Year", "Pages",
                                                         "Start Page", "End Page")]
      expect_true(all(given %in% row), label = paste(names(cols), collapse = "|"))
    }
  }
})

test_that("name lists split at semicolons, 'and' or Vancouver commas", {
  cases <- c(
    "Smith, John; van der Berg, Anna" = "Smith, John and van der Berg, Anna",
    "Markus Kirchberg; Klaus-Dieter Schewe" = "Kirchberg, Markus and Schewe, Klaus-Dieter",
    "Smith, J. and Doe, A." = "Smith, J. and Doe, A.",
    "Smith JA, Doe B" = "Smith, JA and Doe, B",
    "Smith JA" = "Smith, JA",
    "J. Smith and A. Doe" = "Smith, J. and Doe, A.",
    "Cochrane Collaboration; Smith, J" = "{Cochrane Collaboration} and Smith, J",
    "Smith, John" = "Smith, John",
    "Smith, John;" = "Smith, John")
  tab <- read_refs(text = csv_text(list(title = rep("T", length(cases)),
                                        authors = names(cases))))
  expect_identical(tab$author, unname(cases))
})

test_that("a table header is told after the specific formats", {
  cases <- list(
    scopus_csv = c("Authors,Title,Year,Source title", "\"A B.\",T,2001,J"),
    wos_tab = c("PT\tAU\tTI\tUT", "J\tA, B\tT\tWOS:1"),
    csv = c("Title;Authors;Year", "T;\"Doe, J\";2001"),
    csv = c("\"Title\",\"Abstract\"", "T,\"A\""),
    ris = c("Title,Year", "TY  - JOUR", "TI  - T", "ER  - "))
  for (i in seq_along(cases)) {
    tab <- read_refs(text = cases[[i]])
    expect_identical(tab$format, names(cases)[i], label = cases[[i]][1])
    expect_identical(tab$title, "T", label = cases[[i]][1])
  }
  # A quote left open is named as in the Scopus CSV.
  expect_warning(read_refs(text = c("Title,Year", "\"T,2001", "U,2002")),
                 "a quote opened on line 2 is never closed", class = "morvanel_warning_unclosed_quote")
  # A header alone holds no records.
  expect_warning(tab <- read_refs(text = "Title,Year"), "looks like csv but holds no records")
  expect_identical(nrow(tab), 0L)
})

test_that("the real Lens export reads with its Lens IDs", {
  path <- file.path(realworld_dir(), "..", "citations", "B_asm_lens.csv")
  skip_if_not(file.exists(path), "the shared citation exports are not here")
  tab <- read_refs(path)
  expect_identical(unique(tab$format), "csv")
  expect_identical(nrow(tab), nrow(data.table::fread(path, select = 1L)))
  expect_false(anyNA(tab$lens_id))
  ids <- unlist(strsplit(tab$cited_references[!is.na(tab$cited_references)], "; ", fixed = TRUE))
  expect_true(all(grepl("^[0-9]{3}-[0-9]{3}-[0-9]{3}-[0-9]{3}-[0-9]{2}[0-9X]$", ids)))
  expect_false(any(grepl(";", tab$author, fixed = TRUE)))
})
