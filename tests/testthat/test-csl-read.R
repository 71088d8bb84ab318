# CSL-JSON read by the streaming reader: values keep their exact text
# whatever the JSON around them, and malformed text is refused.

# A string written as JSON with every character escaped as \uXXXX (a
# surrogate pair beyond the first plane), or as it stands with only the
# quote, the backslash and the control characters escaped.
json_string <- function(s, escape_all) {
  cps <- utf8ToInt(s)
  pieces <- vapply(cps, function(cp) {
    if (escape_all || cp < 32L) {
      if (cp < 65536L) return(sprintf("\\u%04x", cp))
      cp <- cp - 65536L
      return(sprintf("\\u%04x\\u%04x", 55296L + cp %/% 1024L, 56320L + cp %% 1024L))
    }
    if (cp == 34L) return("\\\"")
    if (cp == 92L) return("\\\\")
    intToUtf8(cp)
  }, "")
  paste0("\"", paste(pieces, collapse = ""), "\"")
}

test_that("any string comes back as written, escaped or not", {
  set.seed(21)
  pool <- c(utf8ToInt("aZ09 \"\\/{}[],:"), 9L, 10L, 1L, 233L, 0x4e2dL, 0x1f600L, 0x10ffffL,
            0xfffdL)
  for (round in 1:30) {
    s <- vapply(1:4, function(i) intToUtf8(sample(pool, sample(1:12, 1L), TRUE)), "")
    escape <- runif(4) < 0.5
    items <- vapply(1:4, function(i) {
      sprintf("{\"id\": \"r%d\", \"title\": %s, \"author\": [{\"family\": %s, \"given\": \"G\"}]}",
              i, json_string(s[[i]], escape[[i]]), json_string(paste0("F", s[[i]]), escape[[i]]))
    }, "")
    tab <- morvanel:::csl_table(paste0("[", paste(items, collapse = ","), "]"))
    expect_identical(tab$title, s)
    expect_identical(tab$author, paste0("F", s, ", G"))
  }
})

test_that("a lone low surrogate escape becomes the replacement character, in values and names", {
  # "\udc00" alone is no character: it reads as U+FFFD, so the table holds
  # UTF-8 and writes back as CSL-JSON that reads again.
  text <- paste0("[{\"id\": \"a\", \"title\": \"x\\u00e9\\udc00 \\ud83d\\ude00\\ude01\",",
                 " \"note\\udfff\": \"n\"}]")
  tab <- morvanel:::csl_table(text)
  expect_identical(tab$title, "x\u00e9\ufffd \U0001f600\ufffd")
  expect_true(all(validUTF8(unlist(tab))))
  expect_true(all(validUTF8(names(tab))))
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  write_csl(read_refs(text = text), path)
  expect_identical(read_refs(path)$title, tab$title)
})

test_that("values of every JSON shape read as text the same way", {
  cases <- list(
    # Every number keeps its digits once one would change as a double.
    list('{"volume": 1e400, "issue": 1.0, "page": 100000, "note": [1, 2.50]}',
         volume = "1e400", number = "1.0", pages = "100000", note = "1; 2.50"),
    list('{"volume": -12345678901234567890, "issue": 7}',
         volume = "-12345678901234567890", number = "7"),
    # Without such a number, whole numbers are written plainly.
    list('{"volume": 1e5, "issue": 2.0, "page": -0, "note": [1, 3000000000]}',
         volume = "100000", number = "2", pages = "0", note = "1; 3000000000"),
    # Nested values are their leaves in order; nulls and empty values go.
    list('{"note": {"a": "x", "b": [null, "y", [], {}], "c": true}, "keyword": [], "title": null}',
         note = "x; y; TRUE", keywords = NA_character_, title = NA_character_),
    # Of a variable given twice the last counts, even when it is empty.
    list('{"title": "one", "title": "two", "volume": "3", "volume": ""}',
         title = "two", volume = NA_character_),
    list('{"author": [{"family": "A"}], "author": [{"family": "B", "given": "C"}]}',
         author = "A and B, C"),
    list('{"issued": {"date-parts": [[2001, 2], [2002, 3, 4]]}, "accessed": {"raw": "r"}}',
         issued = "2001-2/2002-3-4", accessed = "r", year = "2001"),
    list('{"issued": {"date-parts": [["2013", 5, 26]]}, "submitted": {"literal": "in press"}}',
         issued = "2013-5-26", submitted = "in press", year = "2013"),
    list('{"title": "cut\\u0000off"}', title = "cut"),
    # A name in one part holding white space (any kind the C library
    # knows), or a name holding the word "and", is one name as written.
    list(paste0('{"author": [{"family": "Ray\\u3000D"}, {"family": "Ray\\u00a0D"}, ',
                '{"family": "Smith AND Jones", "given": "X"}, {"given": "Two Words"}, ',
                '{"non-dropping-particle": "van"}, {"literal": "Lit", "family": "F"}, ',
                '{"family": "Ministry of Health"}, {"family": 5, "given": [1, 2.0]}]}'),
         author = paste("{Ray\u3000D} and Ray\u00a0D and {Smith AND Jones, X} and {Two Words}",
                        "and van NA and F and {Ministry of Health} and 5, 1 2")))
  for (case in cases) {
    tab <- morvanel:::csl_table(paste0("[", case[[1L]], "]"))
    for (col in names(case)[-1L]) expect_identical(tab[[col]], case[[col]], label = case[[1L]])
  }
})

test_that("the top level is one object or an array of them", {
  cases <- list(
    list("{\"title\": \"T\"}", n = 1L, dropped = integer()),
    list("[]", n = 1L, dropped = integer()),
    list("[[], {\"title\": \"T\"}]", n = 2L, dropped = integer()),
    list("[5, {\"title\": \"T\"}, [1], [[{}]], null, \"s\"]", n = 1L,
         dropped = c(1L, 3L, 4L, 5L, 6L)),
    list("\"s\"", n = 0L, dropped = 1L))
  for (case in cases) {
    got <- NULL
    warned <- tryCatch({
      got <- morvanel:::csl_table(case[[1L]])
      integer()
    }, morvanel_warning_dropped_record = function(w) {
      as.integer(strsplit(sub(".*items? ", "", conditionMessage(w)), ", ")[[1L]])
    })
    if (length(warned)) {
      got <- suppressWarnings(morvanel:::csl_table(case[[1L]]))
    }
    expect_identical(warned, case$dropped, label = case[[1L]])
    expect_identical(length(got$bibtype), case$n, label = case[[1L]])
  }
  # Deep nesting is read without recursion.
  deep <- paste0("[{\"note\": ", strrep("[", 1e5), "\"x\"", strrep("]", 1e5), "}]")
  expect_identical(morvanel:::csl_table(deep)$note, "x")
})

test_that("malformed JSON is an error naming the file and the place", {
  f <- tempfile(fileext = ".json")
  on.exit(unlink(f))
  cases <- c("[{\"id\": \"a\",}]", "[{\"id\": \"a\"}", "[{\"id\": \"a\"}] x", "[{\"id\": 01}]",
             "[{\"id\": NaN}]")
  for (text in cases) {
    writeBin(charToRaw(text), f)
    expect_error(read_refs(f, format = "csl_json"),
                 sprintf("File '%s' cannot be read as csl_json: Invalid JSON at byte [0-9]+", f),
                 class = "morvanel_error_format")
  }
  # Bytes that are not UTF-8, in text that did not come through a file.
  expect_error(morvanel:::csl_table("[{\"id\": \"\xff\"}]"), "Invalid JSON at byte 10",
               class = "morvanel_error_format")
})
