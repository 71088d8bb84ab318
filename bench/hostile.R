# Bounded work on hostile and on large input: each case runs in a fresh
# Rscript under /usr/bin/time -v, which gives its peak memory (maximum
# resident set size); the child times the read itself. Shown:
#   - the @string doubling bomb (40 macros, each the previous one twice, in
#     under 1 KB) and a nested-entity XML file, each refused quickly;
#   - one input of about SIZE_MB megabytes (100 by default) per native
#     reader (BibTeX, RIS, RefWorks, MEDLINE, Web of Science tagged), with
#     the time and peak memory of reading it, beside a child that only loads
#     the package.
# Run from the package root after `make install`: Rscript bench/hostile.R
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
library(morvanel)
size_mb <- as.numeric(Sys.getenv("SIZE_MB", "100"))
lib_paths <- deparse(.libPaths())
dir <- tempfile("hostile")
dir.create(dir)

# Runs `code` (R lines) in a fresh Rscript that loads morvanel; returns what
# the child printed on its RESULT line and the peak memory in MB. A child
# still running after `limit` seconds is killed.
run_child <- function(code, limit = 120) {
  script <- file.path(dir, "child.R")
  writeLines(c(sprintf(".libPaths(%s)", paste(lib_paths, collapse = "")),
               "suppressMessages(library(morvanel))", code), script)
  out <- suppressWarnings(system2("timeout", c(limit, "/usr/bin/time", "-v",
                                               file.path(R.home("bin"), "Rscript"), script),
                                  stdout = TRUE, stderr = TRUE))
  rss <- sub(".*: *", "", grep("Maximum resident set size", out, value = TRUE))
  said <- grep("^RESULT ", out, value = TRUE)
  list(said = if (length(said)) sub("^RESULT ", "", said) else "no result (killed or failed)",
       mb = if (length(rss)) as.numeric(rss) / 1024 else NA_real_)
}

# The child's own timing of `call`, and what it gave: rows, or the class of
# the error.
timed <- function(call) {
  c(sprintf("t <- system.time(r <- tryCatch(%s, error = identity))[['elapsed']]", call),
    "what <- if (inherits(r, 'error')) paste('error', class(r)[1]) else paste(NROW(r), 'rows')",
    "cat('RESULT', sprintf('%.2f s, %s', t, what), '\\n')")
}

report <- function(label, res, bytes = NA) {
  size <- if (is.na(bytes)) "" else if (bytes < 2^20) sprintf("%.0f B", bytes) else {
    sprintf("%.1f MB", bytes / 2^20)
  }
  cat(sprintf("%-32s %9s  peak %7.1f MB  %s\n", label, size, res$mb, res$said))
}

cat(sprintf("machine: %s, R %s\n\n", Sys.info()[["machine"]], getRversion()))
base <- run_child("cat('RESULT loaded\\n')")
report("package loaded, nothing read", base)

# ---- The two bombs ----
bomb <- c("@string{m0 = {0123456789abcdef}}",
          sprintf("@string{m%d = m%d # m%d}", 1:40, 0:39, 0:39), "@misc{k, title = m40}")
bomb_path <- file.path(dir, "bomb.bib")
writeLines(bomb, bomb_path)
report("@string doubling, 40 macros", run_child(timed(sprintf("read_bib('%s')", bomb_path))),
       file.size(bomb_path))

xml <- c("<?xml version=\"1.0\"?>", "<!DOCTYPE xml [", "<!ENTITY a0 \"laughlaughlaugh\">",
         sprintf("<!ENTITY a%d \"%s\">", 1:9, strrep(sprintf("&a%d;", 0:8), 10)), "]>",
         "<xml><records><record><ref-type name=\"Journal Article\">17</ref-type>",
         "<titles><title>&a9;</title></titles></record></records></xml>")
xml_path <- file.path(dir, "bomb.xml")
writeLines(xml, xml_path)
report("XML nested entities, 10 levels",
       run_child(timed(sprintf("read_refs('%s', format = 'endnote_xml')", xml_path)), limit = 30),
       file.size(xml_path))

# ---- About SIZE_MB of each native format ----
# One block of records repeated to the size; the blocks differ only in their
# numbers, which the readers do not care about.
big_file <- function(name, block) {
  path <- file.path(dir, name)
  block <- paste0(paste(block, collapse = "\n"), "\n")
  reps <- ceiling(size_mb * 2^20 / nchar(block, "bytes"))
  con <- file(path, "wb")
  for (chunk in split(seq_len(reps), ceiling(seq_len(reps) / 2000))) {
    writeLines(gsub("@@", "", vapply(chunk, function(i) gsub("#N", i, block, fixed = TRUE),
                                     character(1))), con, sep = "", useBytes = TRUE)
  }
  close(con)
  path
}
abstract <- paste(rep("coral reef warming alters nitrogen cycling in urban soils;", 12),
                  collapse = " ")
formats <- list(
  bibtex = c("@article{key#N,", "  author = {M\u00fcller, Anna and Smith, John},",
             "  title = {The {RNA} World #N}, journal = {J. Imaging}, year = 2001,",
             "  month = jan, pages = {1--9},", sprintf("  abstract = {%s}", abstract), "}", ""),
  ris = c("TY  - JOUR", "AU  - M\u00fcller, Anna", "AU  - Smith, John", "TI  - The RNA World #N",
          "JO  - J. Imaging", "PY  - 2001", "SP  - 1", "EP  - 9",
          sprintf("AB  - %s", abstract), "ER  - ", ""),
  refworks = c("RT Journal Article", "A1 M\u00fcller, Anna", "A1 Smith, John",
               "T1 The RNA World #N", "JF J. Imaging", "YR 2001", "SP 1", "OP 9",
               sprintf("AB %s", abstract), ""),
  medline = c("PMID- #N", "TI  - The RNA World #N", "FAU - M\u00fcller, Anna",
              "FAU - Smith, John", "JT  - J. Imaging", "DP  - 2001", "PG  - 1-9",
              sprintf("AB  - %s", abstract), ""),
  wos = c("PT J", "AU M\u00fcller, A", "   Smith, J", "TI The RNA World #N", "SO J. Imaging",
          "PY 2001", "BP 1", "EP 9", sprintf("AB %s", abstract), "ER", ""))
for (f in names(formats)) {
  path <- big_file(paste0("big.", f), formats[[f]])
  call <- if (f == "bibtex") sprintf("read_bib('%s')", path) else {
    sprintf("read_refs('%s', format = '%s')", path, f)
  }
  report(sprintf("%s, read whole", f), run_child(timed(call), limit = 900), file.size(path))
  unlink(path)
}
unlink(dir, recursive = TRUE)
