# CSL-JSON: every record is built from its own object, whatever the others
# hold or lack.

# A random CSL-JSON item numbered `i`, as JSON text, with each field present
# or not; `expect` holds the values read_refs() must give for it.
csl_item <- function(i) {
  fields <- c(id = sprintf("\"id\": \"r%d\"", i))
  expect <- list(csl_id = sprintf("r%d", i), title = NA_character_, doi = NA_character_,
                 year = NA_character_, number = NA_character_, author = NA_character_)
  if (runif(1) < 0.6) {
    fields["title"] <- sprintf("\"title\": \"Title %d\"", i)
    expect$title <- sprintf("Title %d", i)
  }
  if (runif(1) < 0.5) {
    fields["DOI"] <- sprintf("\"DOI\": \"10.1000/%d\"", i)
    expect$doi <- sprintf("10.1000/%d", i)
  }
  year <- 1900L + i
  fields["issued"] <- switch(sample(4L, 1L),
    sprintf("\"issued\": {\"date-parts\": [[%d, 3]]}", year),
    "\"issued\": {\"literal\": \"in press\"}",
    "\"issued\": {}",
    NA_character_)
  if (grepl("date-parts", fields[["issued"]])) expect$year <- as.character(year)
  # An issue number that a double would round, or one that fits.
  issue <- sample(c(paste0(i, strrep("7", 25L)), as.character(i)), 1L)
  if (runif(1) < 0.5) {
    fields["issue"] <- sprintf("\"issue\": %s", issue)
    expect$number <- issue
  }
  if (runif(1) < 0.5) {
    fields["author"] <- sprintf("\"author\": [{\"family\": [\"van\", \"F%d\"], \"given\": \"G\"}]", i)
    expect$author <- sprintf("van F%d, G", i)
  }
  fields <- fields[!is.na(fields)]
  list(json = paste0("{", paste(sample(fields), collapse = ", "), "}"), expect = expect)
}

test_that("every record's values come from its own object", {
  set.seed(20)
  for (round in 1:20) {
    n <- sample(1:12, 1L)
    items <- lapply(seq_len(n), csl_item)
    json <- vapply(items, `[[`, "", "json")
    # Values that are not objects, scattered among the items.
    junk <- sample(c("\"junk\"", "42", "[1, 2]", "null", "true"), sample(0:2, 1L),
                   replace = TRUE)
    at <- sort(sample(n + length(junk), length(junk)))
    all <- character(n + length(junk))
    all[at] <- junk
    all[-at] <- json
    if (!length(at)) all <- json
    text <- paste0("[", paste(all, collapse = ",\n"), "]")
    if (length(junk)) {
      expect_warning(tab <- read_refs(text = text),
                     sprintf("not being an object: items? %s\\.$", paste(at, collapse = ", ")),
                     class = "morvanel_warning_dropped_record")
    } else {
      tab <- read_refs(text = text)
    }
    expect_identical(nrow(tab), n)
    for (col in names(items[[1L]]$expect)) {
      want <- vapply(items, function(it) it$expect[[col]], "")
      expect_identical(tab[[col]], want, label = paste(col, "of", text))
    }
  }
})

test_that("numbers are read as the text they were written as", {
  json <- paste0("[{\"id\": \"a\", \"issue\": 123456789012345678901234567890, ",
                 "\"volume\": 1e400, \"page\": 100000, \"number-of-pages\": 12.50, ",
                 "\"issued\": {\"date-parts\": [[2020, 1, 2]]}}]")
  tab <- read_refs(text = json)
  expect_identical(unlist(tab[1L, c("number", "volume", "pages", "n_pages", "issued", "year")],
                          use.names = FALSE),
                   c("123456789012345678901234567890", "1e400", "100000", "12.50",
                     "2020-1-2", "2020"))
  # Digits inside strings stay as they are when the numbers are quoted.
  json <- "[{\"title\": \"a \\\"1e5\\\" b 2\", \"volume\": 1e400}]"
  expect_identical(read_refs(text = json)$title, "a \"1e5\" b 2")
})

test_that("each person is read from their own parts, whatever the others hold", {
  # A null part, a name given twice (the first counts), an array of strings
  # in place of a person, a null person, an empty one, and a plain string:
  # none may shift the parts of the people after them.
  json <- paste0("[{\"id\": \"a\", \"author\": [[\"x\", \"y\"], ",
                 "{\"family\": \"F\", \"family\": \"G\", \"given\": null}, null, ",
                 "\"Plain Org\", {}, {\"given\": [\"A\", \"B\"], \"family\": \"Z\"}], ",
                 "\"editor\": \"Solo Name\"}, {\"id\": \"b\", \"author\": []}]")
  tab <- read_refs(text = json)
  expect_identical(tab$author, c("F and {Plain Org} and Z, A B", NA))
  expect_identical(tab$editor, c("{Solo Name}", NA))
})

test_that("the container of a chapter is its book, and comes back as one", {
  json <- paste0('[{"id": "a", "type": "chapter", "title": "Ch", "container-title": "The Book"},',
                 '{"id": "b", "type": "article-journal", "title": "Ar", ',
                 '"container-title": "A Journal"}]')
  x <- read_refs(text = json)
  expect_identical(x$booktitle, c("The Book", NA))
  expect_identical(x$journal, c(NA, "A Journal"))
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  write_csl(x, path)
  expect_identical(read_refs(path)[c("booktitle", "journal")], x[c("booktitle", "journal")])
})
