# The line tallies under the delimited readers, and the repairs built on
# them: quotes left open, doubled quotes, records split by a line break.

random_texts <- function(n, pieces = c("a", "\t", "\"", "\n", "\r", "\u00e9", " ")) {
  texts <- vapply(seq_len(n), function(i) {
    paste(sample(pieces, sample(0:40, 1L), replace = TRUE), collapse = "")
  }, "")
  c("", "\n", "\n\n", "a", "a\n", "\na", "\t\t\n\t", texts)
}

test_that("lines are tallied as strsplit() splits them", {
  set.seed(11)
  for (text in random_texts(300L)) {
    lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
    for (byte in c("\t", "\"")) {
      got <- morvanel:::line_counts(text, byte)
      expect_identical(got$length, nchar(lines, "bytes"), label = encodeString(text))
      expect_identical(got$count, nchar(lines, "bytes") -
                         nchar(gsub(byte, "", lines, fixed = TRUE, useBytes = TRUE), "bytes"),
                       label = encodeString(text))
    }
  }
})

test_that("a quote left open is placed on the line that opens it", {
  set.seed(12)
  for (text in random_texts(300L, c("a", ",", "\"", "\n"))) {
    per_line <- morvanel:::line_counts(text, "\"")$count
    open <- morvanel:::unclosed_quote_line(text)
    odd <- cumsum(per_line) %% 2L == 1L
    if (!any(odd) || !odd[length(odd)]) {
      expect_true(is.na(open), label = encodeString(text))
    } else {
      # Even before the line, odd after it and after every line to the end.
      expect_true(open == 1L || !odd[open - 1L], label = encodeString(text))
      expect_true(all(odd[open:length(odd)]), label = encodeString(text))
    }
  }
})

test_that("a table written with doubled quotes reads back the same", {
  set.seed(13)
  cell <- function(n) vapply(seq_len(n), function(i) {
    paste0("x", paste(sample(c("a", "\"", "\"\"", ",", ";", " ", "\u00e9"), 8L, replace = TRUE),
                      collapse = ""), "y")
  }, "")
  quoted <- function(x) paste0("\"", gsub("\"", "\"\"", x, fixed = TRUE), "\"")
  title <- cell(40L)
  note <- cell(40L)
  note[c(3L, 9L)] <- NA
  csv <- c("title,note,year", paste(quoted(title), ifelse(is.na(note), "\"\"", quoted(note)),
                                    "2001", sep = ","))
  tab <- read_refs(text = csv, format = "csv")
  expect_identical(tab$title, title)
  expect_identical(tab$note, note)
})

test_that("Web of Science tab records split by line breaks are joined and named", {
  set.seed(14)
  n <- 30L
  title <- vapply(seq_len(n), function(i) paste(sample(letters, 6L), collapse = " "), "")
  abstract <- vapply(seq_len(n), function(i) paste(sample(LETTERS, 5L), collapse = " "), "")
  broken <- sort(sample.int(n, 7L))
  at_title <- broken[seq_along(broken) %% 2L == 0L]
  # A break where a space was, in the title or in the abstract.
  shown_title <- title
  shown_title[at_title] <- sub(" ", "\n", title[at_title], fixed = TRUE)
  shown_abstract <- abstract
  at_abstract <- setdiff(broken, at_title)
  shown_abstract[at_abstract] <- sub(" ", "\n", abstract[at_abstract], fixed = TRUE)
  rows <- paste0("J\tDoe, J\t", shown_title, "\t", shown_abstract, "\t2020\tWOS:", seq_len(n), "\t")
  lines <- 1L + seq_len(n) + cumsum(seq_len(n) %in% broken) - (seq_len(n) %in% broken)
  expect_warning(tab <- read_refs(text = c("PT\tAU\tTI\tAB\tPY\tUT", rows), format = "wos_tab"),
                 sprintf("%d records were split .* joined again: lines %s", length(broken),
                         paste(lines[broken], collapse = ", ")),
                 class = "morvanel_warning_split_record")
  expect_identical(tab$title, title)
  expect_identical(tab$abstract, abstract)
  expect_identical(tab$wos_id, paste0("WOS:", seq_len(n)))
})
