# EndNote XML files of nested entities, which would expand to gigabytes,
# are refused at once; a large ordinary EndNote XML file still reads.
#
# Each read runs in a fresh R process, which reports its elapsed seconds
# and its peak resident memory (VmHWM) beside that of a process that read a
# one-record file, so the figure is what the read itself took.
#   - "laughs": 10 levels of 10 references to "lol" (10^10 copies, 3e10 bytes)
#   - "title": 6 levels of 10 references to 30 characters (a 30,000,000-
#     character title)
#   - an ordinary export of `mb` MB (default 100): a file that declares no
#     entities is parsed with libxml2's HUGE option, without which an input
#     held in memory beyond 10 MB is refused.
#
# Run from the package root after `make install`: Rscript bench/xml_bombs.R [mb]

if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
args <- commandArgs(trailingOnly = TRUE)
mb <- if (length(args)) as.numeric(args[[1L]]) else 100
out_dir <- file.path("bench", "out", "xml_bombs")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

source(file.path("tests", "testthat", "helper-xml-bombs.R"))

record <- function(i) {
  sprintf(paste0("<record><ref-type name=\"Journal Article\">17</ref-type><contributors>",
                 "<authors><author>Author %d, A.</author><author>Other, B.</author></authors>",
                 "</contributors><titles><title>A title of record %d about things</title>",
                 "<secondary-title>Journal of Studies</secondary-title></titles>",
                 "<pages>1-10</pages><volume>%d</volume><dates><year>2001</year></dates>",
                 "<abstract>%s</abstract></record>"), i, i, i %% 50L,
          strrep("Words of an abstract. ", 30L))
}

files <- c(tiny = file.path(out_dir, "tiny.xml"), laughs = file.path(out_dir, "laughs.xml"),
           title = file.path(out_dir, "title.xml"), large = file.path(out_dir, "large.xml"))
writeLines(paste0("<xml><records>", record(1L), "</records></xml>"), files[["tiny"]])
writeLines(entity_bomb(10L, 10L, "lol"), files[["laughs"]])
writeLines(entity_bomb(6L, 10L, strrep("x", 30L)), files[["title"]])
if (!file.exists(files[["large"]]) || abs(file.size(files[["large"]]) / 1e6 - mb) > 1) {
  per <- nchar(record(1L))
  n <- ceiling(mb * 1e6 / per)
  con <- file(files[["large"]], "wb")
  writeLines("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><records>", con)
  for (start in seq(1L, n, by = 10000L)) {
    writeLines(vapply(start:min(n, start + 9999L), record, ""), con)
  }
  writeLines("</records></xml>", con)
  close(con)
}

# Elapsed seconds, peak MB and the outcome of read_refs() on `f`, in a
# process of its own.
measure <- function(f) {
  code <- sprintf(paste0(
    "suppressPackageStartupMessages(library(morvanel)); ",
    "invisible(lapply(c('jsonlite', 'data.table'), loadNamespace)); ",
    "t <- system.time(r <- tryCatch(sprintf('%%d rows', nrow(read_refs('%s'))), ",
    "morvanel_error_file = function(e) 'refused'))[['elapsed']]; ",
    "hwm <- grep('^VmHWM', readLines('/proc/self/status'), value = TRUE); ",
    "cat(t, as.numeric(gsub('[^0-9]', '', hwm)) / 1024, r, sep = '\\t')"),
    f)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE,
                 env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  parts <- strsplit(out[[length(out)]], "\t", fixed = TRUE)[[1L]]
  data.frame(file = basename(f), bytes = file.size(f), seconds = as.numeric(parts[[1L]]),
             peak_mb = as.numeric(parts[[2L]]), outcome = parts[[3L]])
}

res <- do.call(rbind, lapply(files, measure))
res$above_tiny_mb <- round(res$peak_mb - res$peak_mb[[1L]], 1)
print(res, row.names = FALSE)
