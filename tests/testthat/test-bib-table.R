test_that("the table has the documented layout", {
  tab <- read_bib(text = c("@article{a, title = {T}, year = 2000}",
                           "@book{b, author = {X}, TITLE = {U}}"))
  expect_identical(names(tab), c("bibtype", "bibkey", "title", "year", "author"))
  expect_identical(tab$year, c("2000", NA))
  expect_identical(tab$author, c(NA, "X"))
  expect_identical(tab$title, c("T", "U"))
  a <- attributes(tab)
  expect_identical(names(a), c("names", "class", "row.names"))
  expect_identical(a$class, "data.frame")
  expect_identical(.row_names_info(tab, 0L), c(NA_integer_, -2L))
  expect_true(all(vapply(tab, is.character, logical(1))))
})

test_that("an input without entries gives the two fixed columns and no rows", {
  for (lines in list(character(0), NA_character_, c(NA, NA), "% nothing here")) {
    tab <- bib_call(lines, TRUE)
    expect_identical(names(tab), c("bibtype", "bibkey"))
    expect_identical(attr(tab, "row.names"), integer(0))
    expect_identical(tab$bibtype, character(0))
  }
})

test_that("bibtype and bibkey fields move to suffixed columns; last value wins", {
  tab <- read_bib(text = "@misc{k, bibkey = {x}, BibType = {y}}")
  expect_identical(unlist(tab), c(bibtype = "misc", bibkey = "k",
                                  bibkey_field = "x", bibtype_field = "y"))
  tab <- read_bib(text = "@misc{k, bibtype_field = {first}, bibtype = {second}}")
  expect_identical(names(tab), c("bibtype", "bibkey", "bibtype_field"))
  expect_identical(tab$bibtype_field, "second")
  tab <- warns(read_bib(text = c("@misc{k, note = {first}, note = {second}}", "@misc{k}")),
               "given more than once")
  expect_identical(tab$note, c("second", NA))
  expect_identical(tab$bibkey, c("k", "k"))
})

test_that("lines join with line feeds; NA lines vanish; a leading BOM goes", {
  bom <- "\xEF\xBB\xBF"
  tab <- read_bib(text = c(paste0(bom, "@misc{k1, a = {x}}"), "@misc{k2, a = {x}}"))
  expect_identical(tab$bibkey, c("k1", "k2"))
  # only element 0 loses it; inside a later value it stays
  tab <- warns(read_bib(text = c("@misc{k, a = {", paste0(bom, "x}")), clean = FALSE),
                        "cut short")
  expect_identical(tab$a, paste0("\n", bom, "x"))
  tab <- read_bib(text = c(NA, paste0(bom, "@misc{k}")))
  expect_identical(tab$bibkey, "k")
  tab <- read_bib(text = c("@article{k,", NA, "title = {T}}"))
  expect_identical(tab$title, "T")
  raw <- read_bib(text = c("@misc{k, title = {The {RNA}", "World}}"), clean = FALSE)
  expect_identical(raw$title, "The {RNA}\nWorld")
  expect_identical(read_bib(text = c("@misc{k, title = {The {RNA}", "World}}"))$title,
                   "The RNA World")
  crlf <- read_bib(text = c("@misc{k, t = {a\r", "b}}\r"), clean = FALSE)
  expect_identical(crlf$t, "a\r\nb")
})

test_that("cells are marked UTF-8 and names are not", {
  tab <- read_bib(text = "@misc{M\u00fcller, t\u00eftle = {\u738b}}")
  expect_identical(Encoding(tab$bibkey), "UTF-8")
  expect_identical(Encoding(tab[[3]]), "UTF-8")
  expect_identical(Encoding(names(tab)), rep("unknown", 3))
  # latin1-marked input bytes are taken as stored and marked UTF-8
  lat <- "@misc{k, t = {caf\xe9}}"
  Encoding(lat) <- "latin1"
  out <- read_bib(text = lat)$t
  expect_identical(charToRaw(out), charToRaw("caf\xe9"))
  expect_identical(Encoding(out), "UTF-8")
})

test_that("the boundary converts arguments as documented", {
  msg <- function(...) tryCatch({ bib_call(...); "no error" },
                                error = function(e) conditionMessage(e))
  expect_identical(msg(NULL, TRUE), "Not compatible with STRSXP: [type=NULL].")
  expect_identical(msg(list("a"), TRUE), "Not compatible with STRSXP: [type=list].")
  expect_identical(msg("x", c(TRUE, FALSE)), "Expecting a single value: [extent=2].")
  expect_identical(msg("x", logical(0)), "Expecting a single value: [extent=0].")
  expect_identical(msg("x", "yes"),
                   "Not compatible with requested type: [type=character; target=logical].")
  # the argument converted first, the last one, is the one reported
  expect_identical(msg(NULL, "yes"),
                   "Not compatible with requested type: [type=character; target=logical].")
  src <- "@misc{k, v = {a  {b}}}"
  expect_identical(bib_call(src, NA)$v, "a b")
  expect_identical(bib_call(src, 0)$v, "a  {b}")
  expect_identical(bib_call(src, 2L)$v, "a b")
  expect_identical(bib_call(1:3, TRUE)$bibtype, character(0))
  expect_identical(bib_call(c(1, 2), TRUE)$bibkey, character(0))
  expect_identical(bib_call(quote(abc), TRUE)$bibkey, character(0))
})

test_that("the random stream is left as it was", {
  set.seed(42)
  before <- .Random.seed
  bib_call("@misc{k}", TRUE)
  expect_identical(.Random.seed, before)
})

test_that("only the registered routines can be called", {
  expect_error(.Call("bib_parse_cpp", "x", TRUE, PACKAGE = "morvanel"))
  expect_error(.Call("_morvanel_no_such_routine", PACKAGE = "morvanel"))
})
