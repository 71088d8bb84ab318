# Speed of read_bib() and the native reader beside readLines() and peers,
# and the peak memory of read_refs() and read_bib() on ~50 MB files.
# Run from the package root after `make install`: Rscript bench/bib.R
# Installs the peer packages bibtex and rbibutils from CRAN when missing.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
library(morvanel)
source(file.path("bench", "peers.R"))
if (Sys.getenv("PEERS", "1") != "0") peers_available(c("bibtex", "rbibutils"))

set.seed(1)
n_entries <- 25000L
words <- c("coral", "reef", "ocean", "warming", "imaging", "network", "trade",
           "medieval", "soil", "nitrogen", "cycling", "urban", "transport",
           "model", "analysis", "data", "effects", "growth", "study", "evidence")
names_pool <- c("M\u00fcller, Anna", "Smith, John", "\u00d8verland, Kari",
                "Nguy\u1ec5n, V\u0103n", "Garc\u00eda, Luis", "O'Neil, Pat",
                "\u015eahin, Emre", "van der Berg, Jan")
sentence <- function(n) paste(sample(words, n, replace = TRUE), collapse = " ")
make_entry <- function(i) {
  type <- sample(c("article", "inproceedings", "book", "misc"), 1)
  c(sprintf("@%s{key%d,", type, i),
    sprintf("  author    = {%s and %s},", sample(names_pool, 1), sample(names_pool, 1)),
    sprintf("  title     = {The {%s} of %s},", toupper(sample(words, 1)), sentence(6)),
    sprintf("  journal   = j%d # { Letters},", sample(1:5, 1)),
    sprintf("  year      = %d,", sample(1950:2025, 1)),
    sprintf("  month     = %s,", sample(c("jan", "feb", "mar", "oct"), 1)),
    sprintf("  volume    = %d, pages = {%d--%d},", sample(1:80, 1), i, i + 9),
    sprintf("  abstract  = {%s \\& %s, about 50\\%% {%s}.}", sentence(25), sentence(10), sentence(3)),
    "}", "")
}
header <- c("% synthetic benchmark bibliography", "@preamble{\"\\newcommand{\\x}{y}\"}",
            sprintf("@string{j%d = {Journal of %s}}", 1:5, c("Ecology", "Imaging", "Trade", "Soils", "Transport")))
lines <- c(header, unlist(lapply(seq_len(n_entries), make_entry)))
path <- tempfile(fileext = ".bib")
con <- file(path, "wb"); writeLines(enc2utf8(lines), con, useBytes = TRUE); close(con)
mb <- file.size(path) / 2^20
cat(sprintf("input: %d entries, %.1f MB, %d lines\n", n_entries, mb, length(lines)))

source(file.path("bench", "timing.R"))

in_memory <- readLines(path, encoding = "UTF-8")
res <- list(
  readLines = time_it(readLines(path, encoding = "UTF-8")),
  read_bib = time_it(read_bib(path)),
  read_bib_raw = time_it(read_bib(path, clean = FALSE)),
  bib_parse_cpp = time_it(.Call(morvanel:::`_morvanel_bib_parse_cpp`, in_memory, TRUE))
)
# The peers take minutes on this file; PEERS=0 skips them.
if (Sys.getenv("PEERS", "1") != "0") {
  res$rbibutils <- time_it(suppressMessages(suppressWarnings(
    rbibutils::readBib(path, direct = TRUE))), reps = 1L)
  res$bibtex <- time_it(suppressMessages(suppressWarnings(bibtex::read.bib(path))),
                        reps = 1L)
}
count <- function(v) if (is.data.frame(v)) nrow(v) else length(v)
cat(sprintf("%-14s %9s %9s %9s\n", "reader", "seconds", "MB/s", "entries"))
for (nm in names(res)) {
  r <- res[[nm]]
  cat(sprintf("%-14s %9.3f %9.1f %9s\n", nm, r$seconds, mb / r$seconds,
              if (nm == "readLines") "-" else format(count(r$value))))
}
for (peer in intersect(c("rbibutils", "bibtex"), names(res))) {
  cat(sprintf("read_bib vs %s: %.0fx faster\n", peer,
              res[[peer]]$seconds / res$read_bib$seconds))
}
cat(sprintf("read_bib time / readLines time: %.2f\n",
            res$read_bib$seconds / res$readLines$seconds))

# Peak memory, in fresh processes: the high-water mark of a process that
# reads the file, minus that of one that only loads the finished table.
rds <- tempfile(fileext = ".rds")
saveRDS(res$read_bib$value, rds)
hwm <- function(code) {
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(morvanel))", code,
               "s <- readLines('/proc/self/status')",
               "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', s, value = TRUE)))"),
             script)
  as.numeric(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)) / 1024
}
base <- hwm(sprintf("x <- readRDS('%s')", rds))
peak <- hwm(sprintf("x <- read_bib('%s')", path))
cat(sprintf("peak memory of read_bib beyond the table: %.1f MB (%.2f x the file size)\n",
            peak - base, (peak - base) / mb))

# Peak memory of read_refs() and read_bib() on ~50 MB of BibTeX, each in a
# fresh process: the high-water mark (VmHWM) after the call minus the one
# after loading the package, against the file's bytes. Two inputs: the real
# files of ../shared/realworld/bib (those in UTF-8) repeated, whose repeats
# share R's strings, and synthetic entries whose values are all different.
peak_beyond_load <- function(code) {
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(morvanel))",
               "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
               "  grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)))",
               "invisible(gc()); base <- hwm()", code, "cat(hwm() - base)"), script)
  as.numeric(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)) / 1024
}
big <- list()
real <- file.path("..", "shared", "realworld", "bib",
                  c("beebe_tugboat.bib", "inspire_hepml.bib", "mendeley_export.bib",
                    "month_macros_abbrev_journals.bib", "jabref51_groups.bib"))
if (all(file.exists(real))) {
  big$real_repeated <- tempfile(fileext = ".bib")
  one <- unlist(lapply(real, function(f) readBin(f, "raw", file.size(f))))
  writeBin(rep(one, ceiling(50e6 / length(one))), big$real_repeated)
}
big$synthetic <- tempfile(fileext = ".bib")
set.seed(2)
con <- file(big$synthetic, "wb")
writeLines(header, con)
for (chunk in 1:4) {
  writeLines(enc2utf8(unlist(lapply((chunk - 1L) * 25000L + seq_len(25000L), make_entry))),
             con, useBytes = TRUE)
}
close(con)
for (nm in names(big)) {
  f <- big[[nm]]
  size <- file.size(f) / 2^20
  for (call in c("read_refs", "read_bib")) {
    p <- peak_beyond_load(sprintf("x <- suppressWarnings(%s('%s'))", call, f))
    cat(sprintf("%-14s %-10s %6.1f MB file: peak %6.1f MB = %.2f x its bytes\n",
                nm, call, size, p, p / size))
  }
}
