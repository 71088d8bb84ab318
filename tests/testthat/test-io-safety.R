# Hostile and awkward inputs and outputs: files that would expand without
# bound, writes that fail part-way, and the inputs people actually have.

test_that("XML entities that expand without bound are refused, naming the file", {
  bombs <- list(laughs = entity_bomb(10L, 10L, "lol"),            # 10^10 times "lol"
                title = entity_bomb(6L, 10L, strrep("x", 30L)))   # a 30,000,000-character title
  f <- tempfile(fileext = ".xml")
  on.exit(unlink(f))
  for (name in names(bombs)) {
    expect_lt(nchar(bombs[[name]]), 700L)
    writeLines(bombs[[name]], f)
    expect_error(read_refs(f), sprintf("File '%s' is refused: it declares XML entities", f),
                 fixed = TRUE, class = "morvanel_error_file", label = name)
  }
  # Entities of ordinary size still read, and so does a large file that
  # declares none (libxml2 would refuse one over 10 MB without HUGE).
  writeLines(entity_bomb(2L, 3L, "ab"), f)
  expect_identical(read_refs(f)$title, "ababab")
  long <- strrep("An abstract. ", 850000L)
  writeLines(paste0("<xml><records><record><titles><title>T</title></titles><abstract>",
                    long, "</abstract></record></records></xml>"), f)
  expect_identical(read_refs(f)$abstract, trimws(long))
})

test_that("a write that fails part-way leaves the old file byte for byte", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  old <- file.path(dir, "refs.bib")
  writeBin(charToRaw("@misc{old,\n}\n"), old)
  before <- readBin(old, "raw", 100L)
  ris <- c("TY  - JOUR", "TI  - New", "ER  - ")
  # The disk fills after half of a piece: writeBin() only warns.
  half_then_full <- function(piece, con) {
    writeBin(piece[seq_len(length(piece) %/% 2L)], con)
    warning("problem writing to connection")
  }
  # A short file with no warning at all (a write lost by the system).
  half_silently <- function(piece, con) writeBin(piece[seq_len(length(piece) %/% 2L)], con)
  writes <- list(
    bib_text = function() write_bib(convert_refs(text = ris), old, overwrite = TRUE),
    bib_unique = function() write_bib(convert_refs(text = ris), old, overwrite = TRUE,
                                      keys = "unique"))
  # Every piece of a file goes through the fault (the testthat here
  # predates local_mocked_bindings()).
  real <- morvanel:::write_raw
  on.exit(utils::assignInNamespace("write_raw", real, ns = "morvanel"), add = TRUE)
  for (fault in list(half_then_full, half_silently)) {
    utils::assignInNamespace("write_raw", fault, ns = "morvanel")
    for (name in names(writes)) {
      expect_error(writes[[name]](), sprintf("Cannot write `file` '%s': cannot write", old),
                   fixed = TRUE, class = "morvanel_error_file", label = name)
      expect_identical(readBin(old, "raw", 100L), before)
    }
    # convert_refs() writes only a new file: a failure leaves none.
    new <- file.path(dir, "new.bib")
    expect_error(convert_refs(text = ris, output = new),
                 sprintf("Cannot write `output` '%s'", new), class = "morvanel_error_file")
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "refs.bib")
  }
})

test_that("the native writers keep the old file when the disk fills part-way", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  tab <- data.frame(bibtype = "article", bibkey = sprintf("k%d", 1:10000),
                    title = strrep("A long title. ", 20L))
  writes <- list(bib = function(f) write_bib(tab, f, overwrite = TRUE),
                 ris = function(f) write_ris(tab, f, overwrite = TRUE))
  on.exit(.Call(morvanel:::`_morvanel_test_write_budget`, -1), add = TRUE)
  for (name in names(writes)) {
    old <- file.path(dir, paste0("refs.", name))
    writeBin(charToRaw("old\n"), old)
    # The disk fills within the first piece, and after it (the file is
    # written in pieces of a megabyte).
    for (budget in c(100, 2^20 + 10)) {
      .Call(morvanel:::`_morvanel_test_write_budget`, budget)
      expect_error(writes[[name]](old), sprintf("Cannot write `file` '%s': cannot write", old),
                   fixed = TRUE, class = "morvanel_error_file", label = name)
      expect_identical(readBin(old, "raw", 10L), charToRaw("old\n"))
    }
    .Call(morvanel:::`_morvanel_test_write_budget`, -1)
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE),
                     sort(paste0("refs.", names(writes)[seq_len(match(name, names(writes)))])))
  }
})

test_that("a Web of Science tab row split or of the wrong length is warned of", {
  head <- "PT\tAU\tTI\tPY\tUT"
  row <- function(ti, ut) paste0("J\tDoe, J\t", ti, "\t2020\t", ut, "\t")
  # A line break inside a title: the two pieces are one record again.
  split <- c(head, row("Mice and\nmen", "WOS:1"), row("Other", "WOS:2"))
  tab <- warns(read_refs(text = split), "1 record was split .* joined again: line 2\\.$")
  expect_identical(tab$title, c("Mice and men", "Other"))
  expect_identical(tab$wos_id, c("WOS:1", "WOS:2"))
  f <- tempfile(fileext = ".txt")
  on.exit(unlink(f))
  cases <- list(short = c(head, "J\tDoe, J\tT", row("Other", "WOS:2")),
                long = c(head, paste0(row("T", "WOS:1"), "extra\t"), row("Other", "WOS:2")))
  for (name in names(cases)) {
    writeLines(cases[[name]], f)
    expect_warning(tab <- read_refs(f), sprintf(
      "File '%s': 1 row has not the 5 fields of the header, .*: line 2\\.$", f),
      class = "morvanel_warning_field_count", label = name)
    expect_identical(nrow(tab), 2L)
  }
  # A well-formed export, rows ending in a tab or not, reads without a word.
  expect_silent(read_refs(text = c(head, row("A", "WOS:1"), sub("\t$", "", row("B", "WOS:2")))))
})

test_that("read_refs() and convert_refs() pass on the readers' warnings", {
  bib <- c("@article{a, title = {A}}", "@article{b, title = {B")
  f <- tempfile(fileext = ".bib")
  on.exit(unlink(f))
  writeLines(bib, f)
  calls <- list(read_refs = function() read_refs(f),
                convert_refs = function() convert_refs(f, format = "bibtex"),
                convert_many = function() convert_refs(c(f, f)))
  for (name in names(calls)) {
    warns(calls[[name]](), sprintf("1 entry was cut short: .*'%s' line 2 \\(b\\)", f))
  }
  warns(read_refs(text = bib), "cut short: .*`text` line 2 \\(b\\)")
})

test_that("pipes, folders and UTF-16 files are read whole", {
  ris <- c("TY  - JOUR", "TI  - Café", "ER  - ", "", "TY  - BOOK", "TI  - Two", "ER  - ")
  want <- read_refs(text = ris)$title
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  utf8 <- charToRaw(enc2utf8(paste0(paste(ris, collapse = "\r\n"), "\r\n")))
  as_utf16 <- function(bytes, to) iconv(list(bytes), "UTF-8", to, toRaw = TRUE)[[1L]]
  files <- list(
    list(bytes = c(as.raw(c(0xff, 0xfe)), as_utf16(utf8, "UTF-16LE")), encoding = "UTF-8"),
    list(bytes = c(as.raw(c(0xfe, 0xff)), as_utf16(utf8, "UTF-16BE")), encoding = "UTF-8"),
    list(bytes = as_utf16(utf8, "UTF-16LE"), encoding = "UTF-16LE"),
    list(bytes = as_utf16(utf8, "UTF-16BE"), encoding = "UTF-16BE"))
  for (i in seq_along(files)) {
    f <- file.path(dir, sprintf("utf16-%d.ris", i))
    writeBin(files[[i]]$bytes, f)
    expect_identical(read_refs(f, encoding = files[[i]]$encoding)$title, want, label = f)
  }
  # A folder reads every file in it, in name order, but not its subfolders;
  # the files without a byte order mark are left out, each named.
  dir.create(file.path(dir, "sub"))
  writeLines(ris, file.path(dir, "sub", "deeper.ris"))
  tab <- warns(read_refs(dir, on_error = "warn"),
               "^File '.*/utf16-[34].ris' is left out: .* holds NUL bytes")
  expect_identical(tab$title, rep(want, 2L))
  expect_identical(unique(tab$file), file.path(dir, sprintf("utf16-%d.ris", 1:2)))
  expect_error(read_refs(dir), "utf16-3.ris' holds NUL bytes", class = "morvanel_error_file")
  # A pipe has no size until it is read to its end.
  skip_on_os("windows")
  fifo_path <- file.path(dir, "pipe")
  skip_if_not(nzchar(Sys.which("timeout")) && system2("mkfifo", fifo_path) == 0L,
              "mkfifo or timeout is not available")
  # Should the read fail, the writer gives up rather than wait for ever.
  system2("timeout", c("60", "sh", "-c", shQuote(sprintf(
    "cat '%s' > '%s'", file.path(dir, "utf16-1.ris"), fifo_path))), wait = FALSE)
  expect_identical(read_refs(fifo_path)$title, want)
  # So has a connection.
  con <- rawConnection(utf8)
  on.exit(close(con), add = TRUE)
  expect_identical(read_refs(con)$title, want)
})

test_that("files that cannot be read are named with the reason", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  good <- file.path(dir, "good.ris")
  writeLines(c("TY  - JOUR", "TI  - Kept", "ER  - "), good)
  # A folder given where a file must be is not said to be missing.
  expect_error(read_bib(dir), sprintf("Cannot read file '%s': it is a folder", dir),
               fixed = TRUE, class = "morvanel_error_file")
  csv <- file.path(dir, "scopus.csv")
  writeLines(c("Authors,Title,Year,Source title,DOI", "\"Doe J.,\"A title\",2020,J,10.1/x",
               "\"Roe R.\",\"B\",2021,J,10.1/y"), csv)
  expect_error(read_refs(csv), sprintf(
    "File '%s': a quote opened on line 2 is never closed", csv), fixed = TRUE,
    class = "morvanel_error_format")
  # With on_error = "warn", the good file is read and the others named.
  missing <- file.path(dir, "gone.ris")
  tab <- warns(read_refs(c(csv, good, missing), on_error = "warn"),
               "^File '.*/(scopus.csv|gone.ris)' is left out: ")
  expect_identical(tab$title, "Kept")
  expect_error(read_refs(c(good, missing)), "it does not exist", class = "morvanel_error_file")
  # No permission to read (the superuser has it always).
  locked <- file.path(dir, "locked.ris")
  file.copy(good, locked)
  Sys.chmod(locked, "000")
  skip_if(file.access(locked, 4L) == 0L, "every file is readable to this user")
  expect_error(read_refs(locked), sprintf("Cannot read file '%s': permission denied", locked),
               fixed = TRUE, class = "morvanel_error_file")
})

test_that("the format is told from the records, not from a first line", {
  bib <- c("Title,Authors", "@article{k,", "  title = {T},", "  author = {Doe, J.}}")
  tab <- read_refs(text = bib)
  expect_identical(c(tab$format, tab$title), c("bibtex", "T"))
  # A forced format that does not fit is an error naming what the file is.
  f <- tempfile(fileext = ".bib")
  on.exit(unlink(f))
  writeLines(bib[-1L], f)
  cases <- c(wos_tab = "BibTeX", scopus_csv = "BibTeX", ris = "BibTeX", csl_json = "BibTeX")
  for (format in names(cases)) {
    expect_error(read_refs(f, format = format), sprintf(
      "File '%s' cannot be read as %s: it looks like %s; use format = \"auto\"", f, format,
      cases[[format]]), fixed = TRUE, class = "morvanel_error_format")
  }
  # RIS and RefWorks are read by one reader: either name reads either.
  writeLines(c("RT Journal Article", "T1 T"), f)
  expect_identical(read_refs(f, format = "ris")$title, "T")
})

test_that("external entities and DTDs are never loaded", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  secret <- file.path(dir, "secret.txt")
  writeLines("SECRET", secret)
  writeLines("<!ENTITY t \"SECRET\">", file.path(dir, "ents.dtd"))
  f <- file.path(dir, "refs.xml")
  cases <- c(
    entity = sprintf(paste0("<!DOCTYPE xml [<!ENTITY s SYSTEM \"%s\">]><xml><records><record>",
                            "<titles><title>A&s;</title></titles></record></records></xml>"),
                     secret),
    dtd = sprintf(paste0("<!DOCTYPE xml SYSTEM \"%s\"><xml><records><record><titles><title>",
                         "A&t;</title></titles></record></records></xml>"),
                  file.path(dir, "ents.dtd")))
  for (name in names(cases)) {
    writeLines(cases[[name]], f)
    tab <- tryCatch(suppressWarnings(read_refs(f)), morvanel_error_format = function(e) NULL)
    expect_false(any(grepl("SECRET", unlist(tab), fixed = TRUE)), label = name)
  }
})
