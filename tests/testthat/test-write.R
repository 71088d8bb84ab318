# write_bib() from tables and entries, write_ris(), and convert_refs() over
# several inputs: the table renderer, keys and the round trips.

write_read <- function(write, x, ...) {
  out <- tempfile()
  on.exit(unlink(out))
  write(x, out, ...)
  readChar(out, file.size(out), useBytes = TRUE)
}

test_that("a table row is written as the entry writer writes an entry", {
  tab <- data.frame(bibtype = c("article", NA), bibkey = c("k1", "k2"),
                    author = c("M\u00fcller, K. and {R\\D Group}", NA),
                    title = c("50% of R&D_costs", "Un}balanced {braces"),
                    year = c("2020", "in press"), pages = c("1--9", NA),
                    url = c("http://x.org/a_b%20c", NA), note = c("", NA),
                    file = c("a.ris", "b.ris"), format = "ris", stringsAsFactors = FALSE)
  expect_identical(write_read(write_bib, tab), paste0(
    "@article{k1,\n",
    "  author = {M\u00fcller, K. and {R\\textbackslash{}D Group}},\n",
    "  title  = {{50\\% of R\\&D\\_costs}},\n",
    "  year   = 2020,\n",
    "  pages  = {1--9},\n",
    "  url    = {http://x.org/a_b%20c},\n",
    "  note   = {}\n",
    "}\n\n",
    "@misc{k2,\n",
    "  title = {{Un\\textbraceright{}balanced \\textbraceleft{}braces}},\n",
    "  year  = {in press}\n",
    "}\n"))
  # BibTeX text is written as it stands, only balanced.
  expect_match(write_read(write_bib, tab, escape = FALSE),
               "title  = {50% of R&D_costs},\n", fixed = TRUE)
  # A numeric or factor column is written as its text.
  num <- data.frame(bibtype = "book", bibkey = "b", year = 1999L, volume = factor("3"))
  expect_identical(write_read(write_bib, num),
                   "@book{b,\n  year   = 1999,\n  volume = {3}\n}\n")
})

test_that("the file holds the rendered text byte for byte, however large", {
  awkward <- data.frame(
    bibtype = c("article", NA, "book", "misc"), bibkey = c("k1", "k2", "k3", "k4"),
    author = c("M\u00fcller, J\u00fcrgen and \u00d8verland, \u00c5se and Smith, J.",
               "{World Health Organization} and Doe, J.", NA, "\u5317\u4eac, \u5927\u5b66"),
    title = c("50% of R&D_costs {DNA}", "Un}balanced {braces", NA, "Line\nbreak \U0001F600"),
    year = c("2020", "in press", "1999a", NA), pages = c("1--9", NA, "12\u201319", "e101"),
    note = c("", NA, "{", "}"), stringsAsFactors = FALSE)
  # Thousands of rows, so that the text crosses the writer's buffer several
  # times.
  awkward$abstract <- strrep("Long abstract text, ", 25L)
  copies <- awkward[rep(seq_len(nrow(awkward)), 1500L), ]
  big <- transform(copies, bibkey = paste0(bibkey, "_", seq_along(bibkey)))
  bytes_written <- function(write, x, ...) {
    out <- tempfile()
    on.exit(unlink(out))
    write(x, out, ...)
    readBin(out, "raw", file.size(out))
  }
  for (escape in c(TRUE, FALSE)) {
    rendered <- morvanel:::table_entries(big, "keep", escape)
    expect_identical(bytes_written(write_bib, big, escape = escape),
                     charToRaw(paste(enc2utf8(rendered), collapse = "\n")))
  }
  # A table of m copies of some rows is m copies of their records.
  ris_of <- function(x) rawToChar(bytes_written(write_ris, x))
  expect_identical(ris_of(copies), paste(rep(ris_of(awkward), 1500L), collapse = "\n"))
  expect_match(ris_of(awkward), "AU  - {World Health Organization}\nAU  - Doe, J.\n",
               fixed = TRUE)
  # No rows, an empty file.
  expect_identical(bytes_written(write_bib, awkward[0, ]), raw(0))
  expect_identical(bytes_written(write_ris, awkward[0, ]), raw(0))
})

test_that("a file is replaced only by a complete one, and nothing is left on failure", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- file.path(dir, "refs.bib")
  tab <- data.frame(bibtype = "misc", bibkey = "k", title = "T")
  write_bib(tab, out)
  before <- readLines(out)
  # An error while the entries are made leaves the old file as it was.
  bad <- transform(tab, bibkey = "a b")
  expect_error(write_bib(bad, out, overwrite = TRUE), "keys with spaces")
  expect_identical(readLines(out), before)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "refs.bib")
  # A directory that does not exist: an error naming the file, and no file.
  missing <- file.path(dir, "no", "such.ris")
  for (write in list(write_bib, write_ris)) {
    expect_error(write(tab, missing), "Cannot write `file` '.*no/such.ris'",
                 class = "morvanel_error_file")
  }
  expect_false(file.exists(missing))
  # A replaced file keeps its permissions, and a link keeps pointing to it.
  skip_on_os("windows")
  Sys.chmod(out, "600", use_umask = FALSE)
  link <- file.path(dir, "link.ris")
  file.symlink(out, link)
  write_ris(tab, link, overwrite = TRUE)
  expect_identical(Sys.readlink(link), out)
  expect_match(readLines(out)[[1]], "TY  - GEN")
  expect_identical(format(file.mode(out)), "600")
})

test_that("keys are kept, refused, made unique or made by the key rules", {
  tab <- data.frame(bibtype = "article", bibkey = c("a", "a", NA, "aa"),
                    author = c(NA, NA, "Smith, John", NA), year = c(NA, NA, "2020", NA),
                    title = c(NA, NA, "The Art of War", NA))
  expect_error(write_bib(tab, tempfile()), "`x$bibkey` is missing in row 3", fixed = TRUE,
               class = "morvanel_error_argument")
  tab$bibkey[3] <- "a"
  expect_error(write_bib(tab, tempfile()), "`x` repeats 1 citation key: 'a' (rows 1, 2, 3)",
               fixed = TRUE)
  keys_of <- function(...) read_bib(text = write_read(write_bib, tab, ...))$bibkey
  # A repeat walks the suffix sequence past the keys given later ("aa").
  expect_identical(keys_of(keys = "unique"), c("a", "ab", "ac", "aa"))
  tab$bibkey[3] <- NA
  expect_identical(keys_of(keys = "unique"), c("a", "ab", "smith2020art", "aa"))
  expect_identical(keys_of(keys = "make"), c("anon", "anona", "smith2020art", "anonb"))
  # Made keys are the conversion's keys: same rules, same order.
  ris <- system.file("extdata", "sample.ris", package = "morvanel")
  refs <- read_refs(ris)
  refs$bibkey <- NA
  expect_identical(read_bib(text = write_read(write_bib, refs, keys = "make"))$bibkey,
                   read_bib(text = convert_refs(ris))$bibkey)

  entries <- c("@article{a,\n}\n", "% a note\n@book{ a ,\n title = {x}}\n",
               "@misc{aa,\n}\n", "@string{a = {x}}\n", "no entry")
  expect_error(write_bib(entries, tempfile()), "'a' (entries 1, 2)", fixed = TRUE)
  expect_identical(write_read(write_bib, entries, keys = "unique"), paste0(
    "@article{a,\n}\n\n% a note\n@book{ ab ,\n title = {x}}\n\n@misc{aa,\n}\n\n",
    "@string{a = {x}}\n\nno entry\n"))
  expect_error(write_bib(entries, tempfile(), keys = "make"), "needs a data frame")
  expect_error(write_bib(entries, tempfile(), keys = "new"),
               "`keys` must be one of \"keep\", \"unique\", \"make\"", fixed = TRUE)
})

test_that("tables that cannot be written are refused, naming the column or rows", {
  base <- data.frame(bibtype = "misc", bibkey = "k")
  cases <- list(
    list(transform(base, `a b` = "x", check.names = FALSE), "columns that cannot be field names: 'a b'"),
    list(transform(base, bibkey = "a,b"), "keys with spaces or delimiters (row 1)"),
    list(transform(base, bibtype = "my type"), "`x$bibtype` must be entry types"),
    list(local({ b <- base; b$note <- list("x"); b }), "`x$note` must be an atomic column"))
  for (case in cases) {
    expect_error(write_bib(case[[1]], tempfile()), case[[2]], fixed = TRUE,
                 class = "morvanel_error_argument")
  }
  expect_error(write_ris(list(a = 1), tempfile()), "`x` must be a data frame")
  out <- tempfile()
  write_ris(base, out)
  expect_error(write_ris(base, out), class = "morvanel_error_exists")
  write_ris(base, out, overwrite = TRUE)
})

test_that("an export's own file and format fields go back under their names, the provenance columns not at all", {
  f <- tempfile(fileext = ".bib")
  on.exit(unlink(f))
  writeLines(c("@article{a, author = {Doe, J.}, title = {T}, year = 2020,",
               "  file = {:doe.pdf:PDF}, format = {A4}}",
               "@misc{b, title = {U}}"), f)
  refs <- read_refs(f)
  expect_identical(refs$file_field, c(":doe.pdf:PDF", NA))
  back <- read_bib(text = write_read(write_bib, refs))
  expect_identical(back$file, c(":doe.pdf:PDF", NA))
  expect_identical(back$format, c("A4", NA))
  expect_false(any(c("file_field", "format_field") %in% names(back)))
  # convert_refs() over several files writes the table the same way.
  both <- read_bib(text = convert_refs(c(f, f)))
  expect_identical(both$file, rep(c(":doe.pdf:PDF", NA), 2))
  expect_identical(both$format, rep(c("A4", NA), 2))
  # A table of read_bib() has no bookkeeping: its `file` is the field.
  bib <- read_bib(f)
  expect_identical(read_bib(text = write_read(write_bib, bib))[names(bib)], bib)
})

test_that("write_ris writes the mapped columns under their tags, one line per item", {
  tab <- data.frame(bibtype = c("inproceedings", "whatever"), bibkey = c("k", NA),
                    author = c("Smith, J. and {Barnes and Noble} AND Doe, J.", NA),
                    title = c("A title\nover two lines", "T"), booktitle = c("Proc.", NA),
                    year = c("2020", NA), pages = c("12\u201319", "e101"),
                    keywords = c("a, b", "c; d, e"), publisher = c(NA, ""),
                    pmid = c("123", NA), other = "not written")
  expect_identical(write_read(write_ris, tab), paste0(
    "TY  - CONF\nID  - k\nAU  - Smith, J.\nAU  - {Barnes and Noble}\nAU  - Doe, J.\n",
    "TI  - A title over two lines\nT2  - Proc.\nPY  - 2020\nSP  - 12\nEP  - 19\n",
    "KW  - a, b\nAN  - PMID:123\nER  - \n\n",
    "TY  - GEN\nTI  - T\nSP  - e101\nKW  - c\nKW  - d, e\nER  - \n"))
})

test_that("every real BibTeX file that reads cleanly comes back identical", {
  files <- realworld_files("bib")
  encodings <- c(latin9_encoded.bib = "latin9", gbk_encoded.bib = "GBK")
  for (f in files) {
    enc <- if (basename(f) %in% names(encodings)) encodings[[basename(f)]] else "UTF-8"
    x <- tryCatch(read_bib(f, clean = FALSE, encoding = enc),
                  warning = function(w) NULL, morvanel_error_file = function(e) NULL)
    if (is.null(x)) next
    # A table whose keys repeat or are missing is written with new keys for
    # those rows; everything else must come back as it was.
    complete <- !anyNA(x$bibkey) && all(nzchar(x$bibkey)) && !anyDuplicated(x$bibkey)
    out <- tempfile(fileext = ".bib")
    write_bib(x, out, escape = FALSE, keys = if (complete) "keep" else "unique")
    y <- read_bib(out, clean = FALSE)
    unlink(out)
    if (complete) {
      expect_identical(y, x, label = basename(f))
    } else {
      expect_identical(y[names(y) != "bibkey"], x[names(x) != "bibkey"], label = basename(f))
      expect_false(anyDuplicated(y$bibkey) > 0, label = basename(f))
    }
  }
})

test_that("every real RIS file keeps its mapped fields through write_ris and back", {
  files <- c(realworld_files("ris"), realworld_files("ris_more"))
  for (f in files) {
    x <- read_refs(f)
    # A PubMed export given an .ris name reads as what it is.
    if (!all(x$format == "ris")) next
    out <- tempfile(fileext = ".ris")
    write_ris(x, out)
    y <- read_refs(out)
    unlink(out)
    # The columns write_ris maps come back as they were (the path of the file
    # read aside); the tags it does not write (kept by read_refs as
    # `ref_type`, `m3`, ...) are not compared.
    keep <- setdiff(intersect(names(x), c("bibtype", "file_field", "format",
                                          morvanel:::ris_map$column)), "file")
    expect_identical(y[keep], x[keep], label = basename(f))
  }
})

test_that("convert_refs reads several inputs of any of its formats, keys unique across them", {
  ris <- system.file("extdata", "sample.ris", package = "morvanel")
  bib <- system.file("extdata", "sample.bib", package = "morvanel")
  rw <- system.file("extdata", "sample-refworks.txt", package = "morvanel")
  # One RIS or RefWorks export: the records of the native conversion.
  for (f in c(ris, rw)) {
    expect_native_records(convert_refs(f), strsplit(readChar(f, file.size(f)), "\r?\n")[[1]],
                          basename(f))
  }
  one <- read_bib(text = convert_refs(ris))
  all <- read_bib(text = convert_refs(c(ris, bib, ris, rw)))
  n_bib <- nrow(read_bib(bib))
  n_rw <- length(convert_refs(rw))
  expect_identical(nrow(all), 2L * nrow(one) + n_bib + n_rw)
  expect_false(anyDuplicated(all$bibkey) > 0)
  # The first file's records are keyed as alone; BibTeX keeps its keys.
  expect_identical(all$bibkey[seq_len(nrow(one))], one$bibkey)
  expect_identical(all$bibkey[nrow(one) + seq_len(n_bib)], read_bib(bib)$bibkey)
  expect_identical(all$title[seq_len(nrow(one))], one$title)
  # A BibTeX file alone, and the format given.
  # (read_refs() puts the common columns first.)
  direct <- read_bib(bib, clean = FALSE)
  expect_identical(read_bib(text = convert_refs(bib), clean = FALSE)[names(direct)],
                   structure(direct, bibtex_text = NULL))
  expect_identical(convert_refs(c(ris, ris), format = "ris"), convert_refs(c(ris, ris)))
})
