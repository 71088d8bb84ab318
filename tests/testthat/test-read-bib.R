write_bytes <- function(bytes) {
  path <- tempfile(fileext = ".bib")
  writeBin(bytes, path)
  path
}

test_that("a file gives the same table as its readLines() lines", {
  bodies <- list(
    "@article{a, title = {One}}\n@book{b, title = {Two\nlines}}\n",
    "@article{a, title = {One}}\r\n@book{b, title = {Two\r\nlines}}\r\n",
    "@misc{a, t = {x\ry}}\r",
    "@misc{a, t = {x\r\r\ny\r\rz\n\r\nw\r\r\r}}\r\r\n",
    "@misc{a, t = {x\r\r\r\n",
    "@misc{a, t = {x\r\r",
    "@misc{a, t = {unterminated\n",
    "@misc{a, t = {unterminated\r\n\n",
    "\xEF\xBB\xBF@misc{k, t = {M\xC3\xBCller}}",
    "",
    "\n\n"
  )
  for (body in bodies) {
    path <- write_bytes(charToRaw(body))
    for (clean in c(TRUE, FALSE)) {
      # Unterminated bodies warn, each naming its own source.
      expected <- suppressWarnings(read_bib(text = readLines(path, warn = FALSE), clean = clean))
      expect_identical(suppressWarnings(read_bib(path, clean = clean)), expected, info = body)
    }
  }
})

test_that("several files are read in order as one text", {
  p1 <- write_bytes(charToRaw("@string{j = {Journal}}\n@misc{a, t = j}\n"))
  p2 <- write_bytes(charToRaw("@misc{b, t = j # { Two}}"))
  tab <- read_bib(c(p1, p2))
  expect_identical(tab$bibkey, c("a", "b"))
  expect_identical(tab$t, c("Journal", "Journal Two"))
})

test_that("file problems are errors that name the file", {
  missing <- file.path(tempdir(), "no-such-file.bib")
  expect_error(read_bib(missing), "no-such-file.bib", fixed = TRUE)
  nul <- write_bytes(as.raw(c(0x40, 0x00, 0x41)))
  expect_error(read_bib(nul), "NUL", fixed = TRUE)
  expect_error(read_bib(nul), basename(nul), fixed = TRUE)
  latin <- write_bytes(charToRaw("@misc{k,\n t = {caf\xe9}}\n"))
  err <- tryCatch(read_bib(latin), error = conditionMessage)
  expect_match(err, basename(latin), fixed = TRUE)
  expect_match(err, "line 2", fixed = TRUE)
  expect_match(err, "`encoding`", fixed = TRUE)
  expect_identical(read_bib(latin, encoding = "latin1")$t, "caf\u00e9")
  expect_identical(Encoding(read_bib(latin, encoding = "latin1")$t), "UTF-8")
  bad_gbk <- write_bytes(as.raw(c(charToRaw("@misc{k, t = {"), 0x81, 0x20, 0x7d, 0x7d)))
  expect_error(read_bib(bad_gbk, encoding = "GBK"), "cannot be converted", fixed = TRUE)
})

test_that("arguments are checked and named in errors", {
  expect_error(read_bib(), "`file`")
  expect_error(read_bib(1), "`file`")
  expect_error(read_bib(text = "x", clean = NA), "`clean`")
  expect_error(read_bib(text = list("x")), "`text`")
  expect_error(read_bib("x.bib", encoding = "no-such-encoding"), "`encoding`")
  expect_error(read_bib("x.bib", text = "y"), "either")
  expect_identical(nrow(read_bib(text = NA_character_)), 0L)
  # `encoding` is checked even when `text` is given, as convert_refs() does.
  for (encoding in list(NA, 1, "no-such-encoding")) {
    expect_error(read_bib(text = "@misc{k}", encoding = encoding), "`encoding` must be")
    expect_error(convert_refs(text = "x", encoding = encoding), "`encoding` must be")
  }
})

test_that("errors carry classes a caller can catch", {
  class_of <- function(expr) {
    tryCatch({ expr; "no error" }, morvanel_error = function(e) class(e)[[1]])
  }
  expect_identical(class_of(read_bib(text = "x", clean = NA)), "morvanel_error_argument")
  expect_identical(class_of(read_bib(file.path(tempdir(), "no-such.bib"))), "morvanel_error_file")
  nul <- write_bytes(as.raw(c(0x40, 0x00, 0x41)))
  expect_identical(class_of(read_bib(nul)), "morvanel_error_file")
  out <- write_bytes(charToRaw("@misc{k}\n"))
  expect_identical(class_of(write_bib("@misc{k,\n}\n", out)), "morvanel_error_exists")
  expect_identical(class_of(write_bib("@misc{k,\n}\n", tempdir(), overwrite = TRUE)),
                   "morvanel_error_file")
  expect_identical(class_of(fit_lda(list(1L), k = 0)), "morvanel_error_argument")
  expect_identical(class_of(cosine_sim("a")), "morvanel_error_argument")
  err <- tryCatch(read_bib(1), error = identity)
  expect_s3_class(err, c("morvanel_error_argument", "morvanel_error", "rlang_error", "error",
                         "condition"), exact = TRUE)
  expect_identical(conditionCall(err), quote(read_bib()))
})

test_that("read_refs() gives BibTeX pages and DOIs their normal forms only when cleaning", {
  cases <- data.frame(
    pages = c("283 - 289", "12--19", "12-19", "12 -- 19", "e101-e110", "S12 - S19, 22-4",
              "xii--xv", "12", "1---5"),
    normal = c("283--289", "12--19", "12--19", "12--19", "e101--e110", "S12--S19, 22--4",
               "xii--xv", "12", "1\u20145"),
    doi = c("http://dx.doi.org/10.1016/j.x.2019.01.002", "https://doi.org/10.1/A", "doi:10.1/b",
            "DOI: 10.1/c", "10.1/d", "  10.1/e ", "{10.1/f}", "10.1/g_h", "{}"),
    bare = c("10.1016/j.x.2019.01.002", "10.1/A", "10.1/b", "10.1/c", "10.1/d", "10.1/e",
             "10.1/f", "10.1/g_h", NA),
    stringsAsFactors = FALSE)
  text <- sprintf("@article{k%d, pages = {%s}, doi = %s}", seq_len(nrow(cases)), cases$pages,
                  ifelse(startsWith(cases$doi, "{"), cases$doi, sprintf("{%s}", cases$doi)))
  refs <- read_refs(text = text)
  expect_identical(refs$pages, cases$normal)
  expect_identical(refs$doi, cases$bare)
  # Raw is raw, and read_bib() keeps the entry's own text (LaTeX read).
  raw <- read_refs(text = text, clean = FALSE)
  expect_identical(raw$pages, cases$pages)
  expect_identical(raw$pages, read_bib(text = text, clean = FALSE)$pages)
  expect_identical(read_bib(text = text)$pages[[2]], "12\u201319")
  expect_identical(read_bib(text = text)$doi[[1]], cases$doi[[1]])
})

test_that("one text is read where it lies as its joined copy would read", {
  # A single element is scanned in place; with an NA beside it the same text
  # is joined first. Every cut of these texts, and the real files, read alike.
  read <- function(x) .Call(morvanel:::`_morvanel_bib_read_cpp`, x, FALSE, c("keywords"))
  texts <- c("@misc{a, t = {x {y}\n z}, k = \"q\nr\" # {s} # w, keywords = {p}, keywords = {q}}",
             "\xEF\xBB\xBF@string{s = {m}}@misc{b, t = s # \"u\", e = {v} # {w",
             "@misc(c, t = {\n}, n = 1)\n@misc{d, t = \"open\n@book{e, t = {x}}")
  for (text in texts) {
    for (n in 0:nchar(text, "bytes")) {
      cut <- substr(text, 1L, n)
      Encoding(cut) <- "bytes"
      expect_identical(read(cut), read(c(cut, NA)), info = cut)
    }
  }
  files <- c(list.files(test_path("fixtures"), "\\.bib$", full.names = TRUE),
             list.files(file.path(realworld_dir(), "bib"), full.names = TRUE))
  for (f in files) {
    text <- rawToChar(readBin(f, "raw", file.size(f)))
    expect_identical(read(text), read(c(text, NA)), info = f)
  }
})

test_that("a large file reads as its lines do, whatever its last line ending", {
  # A final LF not after a CR is left unread rather than cut off a copy of
  # the text; the line endings before it are still normalised.
  entry <- "@misc{k%d, title = {T%d}, note = {%s}}"
  body <- paste(sprintf(entry, 1:9000, 1:9000, strrep("x", 500)), collapse = "\n")
  for (end in c("", "\n", "\r\n", "\r\r\n", "\n\n", "\r\n\n", "\n\r\n", "\r")) {
    path <- write_bytes(charToRaw(paste0(body, "\n@misc{last, t = {open", end)))
    expect_gt(file.size(path), 4e6)
    from_lines <- suppressWarnings(read_bib(text = readLines(path, warn = FALSE), clean = FALSE))
    expect_identical(suppressWarnings(read_bib(path, clean = FALSE)), from_lines)
    expect_identical(morvanel:::read_text(path, mark = FALSE),
                     paste(readLines(path, warn = FALSE), collapse = "\n"))
  }
})
