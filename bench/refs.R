# Speed of the RIS/RefWorks conversion.
#
# Generates a realistic RIS export and a RefWorks export (25,000 records,
# over 8 MB each) in tempdir() and prints records/s and MB/s of
#   - refworks_to_bib on lines already in memory,
#   - convert_refs() from the file (reading included),
#   - rbibutils::bibConvert(informat = "ris", outformat = "bib") on the same
#     RIS file (installed from CRAN when missing),
#   - read_refs() of the RIS file, and it followed by write_bib(), against
#     bibConvert, and the peak memory of read_refs() in a fresh process,
# and the time per record of 100,000 records sharing one citation key
# against 10,000 such records (key uniqueness must stay linear). Times are
# CPU seconds of the fastest of three runs (bibConvert's too), with the load
# average of the machine printed beside them.
#
# Run from the package root after installing morvanel: Rscript bench/refs.R

if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))

n_records <- 25000L
set.seed(20240611)

surnames <- c("Lindqvist", "Okafor", "Müller", "García", "O'Neill", "van der Berg",
              "Nakamura", "Smith", "Jones", "Dubois", "Kowalski", "Øverland",
              "Zhang", "Rossi", "Björk", "Novák", "Ferreira", "Ivanova")
given <- c("Maja", "Chidi", "Jürgen", "Ana", "P.", "Jan", "Yuki", "J. R.", "Kate",
           "Élise", "Tomasz", "Ingrid", "Wei", "Luca", "Sigrún", "Petr", "João")
words <- c("folding", "geometry", "networks", "learning", "evidence", "outcomes",
           "systematic", "review", "protein", "climate", "urban", "memory", "model",
           "bayesian", "inference", "sampling", "corpus", "citation", "patterns",
           "growth", "health", "policy", "signal", "structure", "dynamics")
journals <- c("Journal of Applied Origami", "Annals of Data Practice",
              "Review of Bibliometric Methods", "Quarterly Notes in Statistics")
ris_types <- c("JOUR", "JOUR", "JOUR", "BOOK", "CHAP", "CONF", "THES", "RPRT")
rw_types <- c("Journal Article", "Journal Article", "Book, Whole", "Book, Section",
              "Conference Proceedings", "Dissertation/Thesis", "Report")

pick <- function(x, n) x[sample.int(length(x), n, replace = TRUE)]
sentence <- function(n) {
  s <- paste(pick(words, n), collapse = " ")
  paste0(toupper(substr(s, 1L, 1L)), substr(s, 2L, nchar(s)), ".")
}
person <- function() paste0(pick(surnames, 1L), ", ", pick(given, 1L))

ris_record <- function(i) {
  n_au <- sample.int(4L, 1L)
  start <- sample.int(400L, 1L)
  abstract <- c(sentence(18L), sentence(16L), sentence(14L))
  c(paste0("TY  - ", pick(ris_types, 1L)),
    paste0("AU  - ", vapply(seq_len(n_au), function(k) person(), "")),
    paste0("TI  - ", sentence(sample(6:12, 1L))),
    paste0("T2  - ", pick(journals, 1L)),
    paste0("PY  - ", sample(1985:2024, 1L)),
    paste0("VL  - ", sample.int(60L, 1L)),
    paste0("IS  - ", sample.int(12L, 1L)),
    paste0("SP  - ", start),
    paste0("EP  - ", start + sample.int(30L, 1L)),
    paste0("DO  - ", pick(c("https://doi.org/", "doi:", ""), 1L), "10.5555/x.", i),
    paste0("KW  - ", pick(words, 3L)),
    paste0("AB  - ", abstract[1]), abstract[2], abstract[3],
    "LA  - English",
    "ER  - ", "")
}

rw_record <- function(i) {
  n_au <- sample.int(4L, 1L)
  start <- sample.int(400L, 1L)
  abstract <- c(sentence(18L), sentence(16L), sentence(14L))
  c(paste0("RT ", pick(rw_types, 1L)),
    paste0("A1 ", paste(vapply(seq_len(n_au), function(k) person(), ""), collapse = "; ")),
    paste0("T1 ", sentence(sample(6:12, 1L))),
    paste0("JF ", pick(journals, 1L)),
    paste0("YR ", sample(1985:2024, 1L)),
    paste0("VO ", sample.int(60L, 1L)),
    paste0("IS ", sample.int(12L, 1L)),
    paste0("SP ", start),
    paste0("OP ", start + sample.int(30L, 1L)),
    paste0("DO ", pick(c("https://doi.org/", "doi:", ""), 1L), "10.5555/x.", i),
    paste0("K1 ", paste(pick(words, 3L), collapse = "; ")),
    paste0("AB ", abstract[1]), abstract[2], abstract[3],
    paste0("PB ", pick(c("Folded Press", "Crease House", "Academic Paper Co."), 1L)),
    "LA English", "")
}

write_export <- function(lines, path) {
  con <- file(path, "wb")
  writeBin(charToRaw(paste0(paste(enc2utf8(lines), collapse = "\n"), "\n")), con)
  close(con)
  path
}

cat("Generating", n_records, "records per format...\n")
ris_lines <- enc2utf8(unlist(lapply(seq_len(n_records), ris_record)))
rw_lines <- enc2utf8(unlist(lapply(seq_len(n_records), rw_record)))
ris_file <- write_export(ris_lines, file.path(tempdir(), "bench.ris"))
rw_file <- write_export(rw_lines, file.path(tempdir(), "bench-refworks.txt"))
mb <- function(path) file.size(path) / 1e6

# Seconds of CPU time (user and system, child processes included) of the
# fastest of n runs: the work is single-threaded, and CPU time is not
# inflated by other load on a shared machine the way elapsed time is.
cpu_time <- function(timing) {
  sum(timing[c("user.self", "sys.self", "user.child", "sys.child")], na.rm = TRUE)
}
best_of <- function(n, expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(n), function(i) {
    gc(FALSE)
    cpu_time(system.time(eval(expr, env)))
  }, numeric(1)))
}

report <- function(what, secs, records, megabytes) {
  cat(sprintf("%-46s %8.3f s CPU %11.0f records/s %8.1f MB/s\n", what, secs,
              records / secs, megabytes / secs))
}

to_bib <- function(lines) .Call("_morvanel_refworks_to_bib", lines, PACKAGE = "morvanel")
stopifnot(length(to_bib(ris_lines)) == n_records, length(to_bib(rw_lines)) == n_records)

cat(sprintf("RIS file %.1f MB, RefWorks file %.1f MB, %d records each\n\n",
            mb(ris_file), mb(rw_file), n_records))
t_ris_mem <- best_of(5, to_bib(ris_lines))
t_rw_mem <- best_of(5, to_bib(rw_lines))
t_ris_file <- best_of(3, convert_refs(ris_file))
t_rw_file <- best_of(3, convert_refs(rw_file))
report("refworks_to_bib, RIS lines in memory", t_ris_mem, n_records, mb(ris_file))
report("refworks_to_bib, RefWorks lines in memory", t_rw_mem, n_records, mb(rw_file))
report("convert_refs, RIS file", t_ris_file, n_records, mb(ris_file))
report("convert_refs, RefWorks file", t_rw_file, n_records, mb(rw_file))

source(file.path("bench", "peers.R"))
peers_available("rbibutils")
out_bib <- file.path(tempdir(), "bench-rbibutils.bib")
t_peer <- best_of(3, rbibutils::bibConvert(ris_file, out_bib, informat = "ris", outformat = "bib"))
report("rbibutils::bibConvert, RIS file", t_peer, n_records, mb(ris_file))
if (file.exists("/proc/loadavg")) cat("load average:", readLines("/proc/loadavg"), "\n")
cat(sprintf("\nconvert_refs is %.0f times faster than bibConvert end to end (target: 100)\n",
            t_peer / t_ris_file))

# The table path: read_refs() into the record table, then the table writer.
table_bib <- file.path(tempdir(), "bench-table.bib")
t_table <- best_of(3, {
  tab <- read_refs(ris_file)
  write_bib(tab, table_bib, overwrite = TRUE, keys = "unique")
})
t_read <- best_of(3, read_refs(ris_file))
report("read_refs, RIS file", t_read, n_records, mb(ris_file))
report("read_refs + write_bib, RIS file", t_table, n_records, mb(ris_file))
cat(sprintf(paste0("read_refs + write_bib is %.0f times faster than bibConvert (target: 100); ",
                   "refworks_to_bib on the lines %.0f times\n"),
            t_peer / t_table, t_peer / t_ris_mem))

# Peak memory of read_refs() in a fresh R process: the high-water mark of
# its resident set (VmHWM) past the resident set before the call, against
# the input's bytes.
peak_ratio <- function(path) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    if (dir.exists("lib")) sprintf(".libPaths(c(%s, .libPaths()))", deparse(normalizePath("lib"))),
    "suppressPackageStartupMessages(library(morvanel))",
    "kb <- function(f) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    "invisible(read_refs(text = c('TY  - JOUR', 'ER  - ')))", "invisible(gc())",
    "before <- kb('VmRSS')",
    sprintf("tab <- read_refs(%s)", deparse(path)),
    "cat((kb('VmHWM') - before) * 1024)"), script)
  used <- as.numeric(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE))
  used / file.size(path)
}
if (file.exists("/proc/self/status")) {
  cat(sprintf("read_refs peak memory: %.2fx the input's bytes (RIS), %.2fx (RefWorks) (target: 3)\n",
              peak_ratio(ris_file), peak_ratio(rw_file)))
}

# Key uniqueness: every record yields the base key smith2020deep.
same_key <- function(n) {
  rep(c("TY  - JOUR", "AU  - Smith, J.", "PY  - 2020", "TI  - Deep Learning", "ER  - "), n)
}
small <- same_key(10000L)
large <- same_key(100000L)
t_small <- best_of(3, to_bib(small))
t_large <- best_of(3, to_bib(large))
cat(sprintf(paste0("\nOne base key: 10,000 records %.3f s, 100,000 records %.3f s; ",
                   "time per record ratio %.2f (target: below 2)\n"),
            t_small, t_large, (t_large / 100000) / (t_small / 10000)))
