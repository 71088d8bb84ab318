# Hostile input to the BibTeX reader: each family of cases with its exact
# outcome. The large cases shrink under valgrind (see hostile_size()).

test_that("deeply nested braces are read without recursion", {
  n <- hostile_size(100000)
  open <- repeated("{", n)
  close <- repeated("}", n)
  cases <- list(
    list(text = paste0("@misc{k, title = {", open, "x", close, "}}"),
         raw = paste0(open, "x", close), clean = "x"),
    # Unterminated: the value runs to the end of the text, its line feed included.
    list(text = paste0("@misc{k, title = ", open),
         raw = paste0(repeated("{", n - 1), "\n"), clean = ""),
    # Between double quotes, a quote inside braces does not end the value.
    list(text = paste0("@misc{k, title = \"", open, "\"", close, "\"}"),
         raw = paste0(open, "\"", close), clean = "\""),
    # Stray closing braces after the entry are skipped.
    list(text = paste0("@misc{k, title = {x}", close), raw = "x", clean = "x")
  )
  # The unterminated case warns; the warnings have tests of their own.
  for (case in cases) {
    raw <- suppressWarnings(read_bib(text = case$text, clean = FALSE))
    expect_identical(raw$bibkey, "k")
    expect_true(identical(raw$title, case$raw))
    expect_identical(suppressWarnings(read_bib(text = case$text))$title, case$clean)
  }
  # An unclosed comment ends at the next entry line, and says so.
  after <- warns(read_bib(text = c(paste0("@comment", open), "@misc{a, b = c}")),
                 "`text` line 1 \\(@comment\\)\\.$")
  expect_identical(after$b, "c")

})

test_that("macros that expand past a fixed multiple of the input are refused", {
  doubling <- function(levels) {
    c("@string{m0 = {0123456789abcdef}}",
      sprintf("@string{m%d = m%d # m%d}", seq_len(levels), seq_len(levels) - 1L,
              seq_len(levels) - 1L),
      sprintf("@misc{k, title = m%d}", levels))
  }
  # 40 doublings in under 1 KB would be 16 TB; the error names a macro.
  bomb <- doubling(40)
  expect_lt(sum(nchar(bomb)), 1100)
  expect_error(read_bib(text = bomb), class = "morvanel_error_limit",
               regexp = "^`text` cannot be read: @string macro 'm[0-9]+' expands past")
  expect_error(read_refs(text = bomb), class = "morvanel_error_limit")
  # The bound is on all macro text of the scan, not per value: many fields
  # each within it are refused together, as one value would be.
  long <- repeated("x", 2e5)
  many <- c(sprintf("@string{long = {%s}}", long),
            sprintf("@misc{k%d, note = long}", seq_len(40)))
  expect_error(read_bib(text = many), class = "morvanel_error_limit", regexp = "'long'")
  # Ordinary use stays well inside: a long macro reused a few times, and a
  # modest doubling.
  tab <- read_bib(text = many[1:11])
  expect_true(all(tab$note == long))
  expect_identical(nchar(read_bib(text = doubling(12))$title), 16L * 4096L)
})

test_that("an unterminated value at the end of a large text keeps the whole text", {
  # About 10 MB of entries, then one cut off inside its title.
  n_entries <- as.integer(hostile_size(10000))
  note <- repeated("abcdefghij", 100)
  body <- sprintf("@misc{k%d, note = {%s}}", seq_len(n_entries), note)
  tail_lines <- c("@article{last, title = {unterminated", "  and cut off")
  tab <- warns(read_bib(text = c(body, tail_lines), clean = FALSE),
               sprintf("`text` line %d \\(last\\)", n_entries + 1L))
  expect_identical(nrow(tab), n_entries + 1L)
  expect_identical(tab$bibkey[c(1L, n_entries + 1L)], c("k1", "last"))
  expect_identical(tab$title[n_entries + 1L], "unterminated\n  and cut off\n")
  expect_identical(sum(is.na(tab$note)), 1L)

  size <- hostile_size(10e6)
  big <- repeated("a b ", size / 4)
  cases <- list(
    list(text = paste0("@misc{k, title = {", big), raw = paste0(big, "\n")),
    list(text = paste0("@misc{k, title = \"", big), raw = paste0(big, "\n")),
    list(text = paste0("@misc{k, title = ", big), raw = "a")
  )
  for (case in cases) {
    tab <- warns(read_bib(text = case$text, clean = FALSE), "cut short")
    expect_identical(tab$bibkey, "k")
    expect_true(identical(tab$title, case$raw))
  }
  expect_true(identical(suppressWarnings(read_bib(text = cases[[1]]$text))$title, trimws(big)))

})

test_that("a single very long line is read whole", {
  n <- hostile_size(50e6)
  x <- repeated("x", n)
  tab <- read_bib(text = paste0("@misc{k, abstract = {", x, "}}"))
  expect_equal(nchar(tab$abstract, "bytes"), n)
  expect_true(identical(tab$abstract, x))
  rm(tab, x)

  # Long lines without a usable entry give no rows; an entry whose key runs
  # to the end of the text keeps it whole.
  m <- hostile_size(10e6)
  for (line in list(repeated("@", m), repeated("{", m), repeated("@a ", m / 2))) {
    expect_identical(dim(warns(read_bib(text = line), "holds no BibTeX entries")), c(0L, 2L))
  }
  keyed <- warns(read_bib(text = repeated("@a{", m / 2)), "cut short")
  expect_identical(keyed$bibtype, "a")
  expect_true(identical(keyed$bibkey, repeated("@a{", m / 2 - 1)))
})

test_that("empty keys and values come back as empty strings", {
  # Empty views reach R as "" (an empty view may point nowhere at all).
  cases <- list(
    list(text = "@misc{, a = {}, b = \"\", c = ,}", key = "", a = "", b = "", c = ""),
    list(text = "@misc{k, a = \"\" # {}, b = {} # \"\", c = x # }", key = "k", a = "", b = "",
         c = "x")
  )
  for (case in cases) {
    for (clean in c(FALSE, TRUE)) {
      tab <- read_bib(text = case$text, clean = clean)
      expect_identical(unlist(tab[1, c("bibkey", "a", "b", "c")]),
                       c(bibkey = case$key, a = case$a, b = case$b, c = case$c))
    }
  }
})

test_that("every byte value passes through values and keys", {
  all_bytes <- 1:255
  value <- u8(all_bytes)
  tab <- read_bib(text = paste0("@misc{k, note = {", value, "}}"), clean = FALSE)
  expect_equal(bytes_of(tab$note), all_bytes)
  expect_identical(Encoding(tab$note), "UTF-8")
  # Cleaning: the braces go, the backslash before "]" stays, and each run of
  # whitespace (0x09 to 0x0D, then 0x20) becomes one space.
  cleaned <- read_bib(text = paste0("@misc{k, note = {", value, "}}"), clean = "braces")$note
  expect_equal(bytes_of(cleaned),
                   c(1:8, 0x20, 0x0E:0x1F, 0x20, 0x21:0x7A, 0x7C, 0x7E:0xFF))

  key_bytes <- setdiff(all_bytes, c(0x2C, 0x7D))
  keyed <- read_bib(text = paste0("@misc{", u8(key_bytes), ", note = x}"))
  expect_equal(bytes_of(keyed$bibkey), key_bytes)
  expect_identical(keyed$note, "x")

})

test_that("invalid UTF-8 passes through keys and values, and a file must name its encoding", {
  cases <- invalid_utf8_names
  for (case in cases) {
    name <- u8(case[[1]])
    tab <- read_bib(text = paste0("@misc{", name, ", author = {", name, "}}"))
    expect_equal(bytes_of(tab$bibkey), case[[1]])
    expect_equal(bytes_of(tab$author), case[[1]])
  }
  # Files are checked: invalid UTF-8 is an error that points to `encoding`.
  path <- tempfile(fileext = ".bib")
  on.exit(unlink(path))
  writeBin(as.raw(c(bytes_of("@misc{a,\n  title = {caf"), 0xE9, bytes_of("}}\n"))), path)
  expect_error(read_bib(path), "not valid UTF-8 \\(first at line 2\\).*`encoding`")
  expect_identical(read_bib(path, encoding = "latin1")$title, "caf\u00e9")
})

test_that("lone carriage returns end lines in files, and stay inside given lines", {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(charToRaw("@misc{a,\rtitle = {T},\ryear = 2020}\r"), path)
  expect_identical(read_bib(path)[, c("bibkey", "title", "year")],
                   data.frame(bibkey = "a", title = "T", year = "2020"))
  # Given as text, a carriage return is a byte of the line.
  expect_identical(read_bib(text = "@misc{a, title = {x\ry}}", clean = FALSE)$title, "x\ry")
  expect_identical(read_bib(text = "@misc{a, title = {x\ry}}")$title, "x y")
})
