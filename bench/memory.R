# Peak memory of read_refs() per export format. For each format one real
# file of ../shared/realworld is repeated to ~40 MB, each copy's words made
# its own (" the " becomes " the<copy> ") so that the repeats do not share
# R's strings; read_refs() then runs in a fresh R process and the high-water
# mark of its resident set (VmHWM) past the resident set after loading the
# package is set against the file's bytes. Target: at most 3x.
# There is no PubMed XML file in ../shared/realworld: its row repeats the
# article set of tests/testthat/fixtures/formats/pubmed.xml.
# Run from the package root: Rscript bench/memory.R [MB [format ...]]
# (formats by the names below; all of them when none is given).

args <- commandArgs(trailingOnly = TRUE)
target_mb <- if (length(args)) as.numeric(args[[1L]]) else 40
only <- args[-1L]
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
real <- file.path("..", "shared", "realworld")
if (!dir.exists(real)) real <- file.path("/work", "shared", "realworld")
if (!dir.exists(real)) stop("../shared/realworld is not there")

# The file's text split into a head, a body that may be repeated and a
# tail; the body's copies are joined with `sep`.
split_whole <- function(text) list(head = "", body = text, tail = "", sep = "\n")
split_between <- function(open, close) {
  function(text) {
    a <- regexpr(open, text, perl = TRUE)
    b <- tail(gregexpr(close, text, perl = TRUE)[[1L]], 1L)
    b_end <- b + attr(regexpr(close, substring(text, b), perl = TRUE), "match.length")
    list(head = substr(text, 1L, a - 1L), body = substr(text, a, b_end - 1L),
         tail = substring(text, b_end), sep = "")
  }
}
split_csv <- function(text) {
  nl <- regexpr("\n", text, fixed = TRUE)
  list(head = substr(text, 1L, nl), body = sub("\n*$", "", substring(text, nl + 1L)),
       tail = "\n", sep = "\n")
}
split_json <- function(text) {
  body <- sub("^\\s*\\[", "", sub("\\]\\s*$", "", text))
  list(head = "[", body = body, tail = "]\n", sep = ",\n")
}
split_wos <- function(text) {
  a <- regexpr("\nPT ", text, fixed = TRUE)
  b <- regexpr("\nEF", text, fixed = TRUE)
  list(head = substr(text, 1L, a), body = substr(text, a + 1L, b), tail = "EF\n", sep = "\n")
}

formats <- list(
  bibtex = list("bib/beebe_tugboat.bib", split_whole),
  ris = list("ris/endnote_all_reftypes.ris", split_whole),
  refworks = list("refworks", split_whole),
  medline = list("medline/pubmed_2026_utf8_240rec.txt", split_whole),
  wos = list("wos/umbrella_review_savedrecs.txt", split_wos),
  wos_tab = list("wos/wos_tab_delimited.txt", split_csv),
  scopus_csv = list("scopus/umbrella_review_scopus.csv", split_csv),
  endnote_xml = list("endnote_xml/endnote173_bees_references.xml",
                     split_between("<record>", "</record>")),
  csl_json = list("csljson/manubot_openpbta_references.json", split_json),
  csv = list("corpus/lens_baseline_abstracts.csv", split_csv),
  pubmed_xml = list(file.path("tests", "testthat", "fixtures", "formats", "pubmed.xml"),
                    split_between("<Pubmed(Book)?Article>", "</Pubmed(Book)?Article>"))
)

read_file <- function(path) {
  paths <- if (dir.exists(path)) sort(list.files(path, full.names = TRUE)) else path
  text <- vapply(paths, function(p) {
    t <- readChar(p, file.size(p), useBytes = TRUE)
    sub("^\xef\xbb\xbf", "", gsub("\r\n?", "\n", t, useBytes = TRUE), useBytes = TRUE)
  }, "")
  paste(text, collapse = "\n\n")
}

make_input <- function(input) {
  where <- if (file.exists(input[[1L]])) input[[1L]] else file.path(real, input[[1L]])
  parts <- input[[2L]](read_file(where))
  copies <- ceiling(target_mb * 1e6 / nchar(parts$body, "bytes"))
  out <- tempfile()
  con <- file(out, "wb")
  writeLines(parts$head, con, sep = "")
  for (k in seq_len(copies)) {
    if (k > 1L) writeLines(parts$sep, con, sep = "")
    writeLines(gsub(" the ", sprintf(" the%d ", k), parts$body, fixed = TRUE, useBytes = TRUE),
               con, sep = "")
  }
  writeLines(parts$tail, con, sep = "")
  close(con)
  out
}

# read_refs() on `path` in a fresh process: its peak past the resident set
# after loading, in bytes, and the rows read.
peak_in_fresh_process <- function(path) {
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(morvanel))",
               "kb <- function(what) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
               "  grep(paste0('^', what), readLines('/proc/self/status'), value = TRUE)))",
               "invisible(gc()); before <- kb('VmRSS')",
               sprintf("x <- suppressWarnings(read_refs('%s'))", path),
               "cat((kb('VmHWM') - before) * 1024, nrow(x), as.character(x$format[1]))"),
             script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  strsplit(out[length(out)], " ")[[1L]]
}

cat(sprintf("%-12s %8s %8s %9s %7s\n", "format", "file MB", "rows", "peak MB", "ratio"))
for (nm in if (length(only)) intersect(only, names(formats)) else names(formats)) {
  path <- make_input(formats[[nm]])
  r <- peak_in_fresh_process(path)
  size <- file.size(path)
  cat(sprintf("%-12s %8.1f %8s %9.1f %6.2fx %s\n", nm, size / 1e6, r[[2L]],
              as.numeric(r[[1L]]) / 1e6, as.numeric(r[[1L]]) / size,
              if (r[[3L]] != nm) paste("read as", r[[3L]]) else ""))
  unlink(path)
}
