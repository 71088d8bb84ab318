# write_csl(): every column CSL-JSON maps comes back through read_refs().

csl_back <- function(x) {
  out <- tempfile(fileext = ".json")
  on.exit(unlink(out))
  write_csl(x, out)
  read_refs(out)
}

# The columns a CSL-JSON file carries: the reader's map, the other CSL
# variables, name lists and dates, keys and types.
csl_columns <- function() {
  c(names(morvanel:::csl_write_map), gsub("-", "_", morvanel:::csl_other_variables),
    gsub("-", "_", c(morvanel:::csl_names, morvanel:::csl_dates)),
    "bibtype", "bibkey", "csl_id", "csl_type", "year")
}

expect_csl_round_trip <- function(path) {
  x <- read_refs(path)
  back <- csl_back(x)
  cols <- intersect(setdiff(names(x), c("file", "format")), csl_columns())
  expect_identical(back[cols], x[cols], label = basename(path))
  invisible(x)
}

test_that("a CSL-JSON export comes back through write_csl() in every column it maps", {
  expect_csl_round_trip(testthat::test_path("fixtures", "formats", "csl.json"))
  for (f in realworld_files("csljson")) expect_csl_round_trip(f)
})

test_that("the records of every format keep their mapped columns through CSL-JSON", {
  files <- list.files(testthat::test_path("fixtures", "formats"), full.names = TRUE)
  for (f in files[!grepl("\\.bib$", files)]) {
    x <- read_refs(f)
    back <- csl_back(x)
    cols <- intersect(c(names(morvanel:::csl_write_map), "author", "editor", "year", "pmid"),
                      names(x))
    expect_identical(back[cols], x[cols], label = basename(f))
  }
})

test_that("names, dates, types and ids are written as CSL-JSON has them", {
  x <- data.frame(bibtype = c("article", "inproceedings", "misc"), bibkey = c("a1", NA, "a1"),
                  author = c("von Hoff, Jr, Katja and {World Health Organization}",
                             "Jan van der Berg", "{draw.io} and Plato"),
                  year = c("2020", "2019", "n.d."), month = c("mar", "13", NA),
                  pmid = c("123", NA, NA), pages = c("12--19", NA, NA),
                  file = "x.ris", format = "ris", stringsAsFactors = FALSE)
  out <- tempfile(fileext = ".json")
  on.exit(unlink(out))
  write_csl(x, out)
  items <- jsonlite::read_json(out)
  expect_identical(vapply(items, `[[`, "", "type"), c("article-journal", "paper-conference",
                                                      "document"))
  # Ids are unique; the given key is the citation key.
  ids <- vapply(items, `[[`, "", "id")
  expect_false(anyDuplicated(ids) > 0L)
  expect_identical(ids[[1]], "a1")
  expect_identical(items[[1]][["citation-key"]], "a1")
  expect_identical(items[[1]]$author, list(
    list(family = "Hoff", given = "Katja", "non-dropping-particle" = "von", suffix = "Jr"),
    list(literal = "World Health Organization")))
  expect_identical(items[[2]]$author[[1]],
                   list(family = "Berg", given = "Jan", "non-dropping-particle" = "van der"))
  expect_identical(items[[3]]$author, list(list(literal = "draw.io"), list(family = "Plato")))
  expect_identical(items[[1]]$issued, list("date-parts" = list(list(2020L, 3L))))
  expect_identical(items[[2]]$issued, list("date-parts" = list(list(2019L))))
  expect_identical(items[[3]]$issued, list(literal = "n.d."))
  expect_identical(items[[1]]$PMID, "123")
  expect_identical(items[[1]]$page, "12-19")
  expect_false(any(c("file", "format", "month") %in% names(items[[1]])))
  # Bookkeeping only: nothing of x.ris in the file.
  expect_false(any(grepl("x.ris", readLines(out), fixed = TRUE)))
  # A table read raw is converted to text first.
  raw <- read_bib(text = "@article{k, title = {Caf{\\'e} 50\\%}, author = {M{\\\"u}ller, K.}}",
                  clean = FALSE)
  write_csl(raw, out, overwrite = TRUE)
  back <- read_refs(out)
  expect_identical(back$title, "Caf\u00e9 50%")
  expect_identical(back$author, "M\u00fcller, K.")
  # No rows, an empty array.
  write_csl(x[0, ], out, overwrite = TRUE)
  expect_identical(jsonlite::read_json(out), list())
})

test_that("write_csl() refuses what it cannot write", {
  out <- tempfile(fileext = ".json")
  on.exit(unlink(out))
  expect_error(write_csl(list(title = "a"), out), class = "morvanel_error_argument")
  write_csl(data.frame(title = "a"), out)
  expect_error(write_csl(data.frame(title = "a"), out), class = "morvanel_error_exists")
})
