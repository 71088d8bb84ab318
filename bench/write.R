# Speed of the table writers.
#
# Generates an entry table of 100,000 records (about 100 MB as BibTeX) in
# memory and prints MB/s of
#   - write_bib() from the table, keys kept (rendering and writing),
#   - write_bib(keys = "make"), keys made by the key rules as well,
#   - write_ris() from the same table,
#   - write_csl() from the same table (CSL-JSON),
# where MB are the bytes of the file written, by CPU seconds (user and
# system) and by elapsed seconds, each the fastest of three runs as the
# machine is shared; the file goes to tempdir(). Beside each writer, its CPU
# time as a multiple of base R's writeLines() of the same bytes (as lines)
# and of readLines() of its file; same_bytes is 1 when writeLines() gave
# the very file. N=25000 in the environment makes a smaller table.
#
# Run from the package root after installing morvanel: Rscript bench/write.R

if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))

n <- as.integer(Sys.getenv("N", "100000"))
set.seed(20241216)
surnames <- c("Lindqvist", "Okafor", "Müller", "García", "O'Neill", "van der Berg",
              "Nakamura", "Smith", "Jones", "Dubois", "Kowalski", "Øverland")
given <- c("Maja", "Chidi", "Jürgen", "Ana", "P.", "Jan", "Yuki", "J. R.", "Kate")
words <- c("folding", "geometry", "networks", "learning", "evidence", "outcomes",
           "systematic", "review", "protein", "climate", "urban", "memory", "model",
           "bayesian", "inference", "R&D", "50%", "growth", "health", "policy")
pick <- function(x, k) x[sample.int(length(x), k, replace = TRUE)]
text_of <- function(k, len) {
  w <- matrix(pick(words, k * len), nrow = k)
  do.call(paste, c(as.data.frame(w), sep = " "))
}
n_auth <- sample(1:6, n, replace = TRUE)
authors <- vapply(n_auth, function(a) {
  paste(paste0(pick(surnames, a), ", ", pick(given, a)), collapse = " and ")
}, "")
tab <- data.frame(
  bibtype = pick(c("article", "article", "book", "inproceedings"), n),
  bibkey = sprintf("key%07d", seq_len(n)),
  author = authors,
  title = text_of(n, 10L),
  journal = pick(c("Journal of Applied Origami", "Annals of Data Practice"), n),
  year = as.character(sample(1950:2024, n, replace = TRUE)),
  volume = as.character(sample(1:60, n, replace = TRUE)),
  pages = sprintf("%d--%d", 1:n %% 300, 1:n %% 300 + 12L),
  doi = sprintf("10.5555/x.%d", seq_len(n)),
  keywords = paste(pick(words, n), pick(words, n), pick(words, n), sep = "; "),
  abstract = text_of(n, 120L),
  stringsAsFactors = FALSE)

# Seconds of CPU (user and system) and elapsed of the fastest of three runs
# of f(out), each minimum taken on its own.
best_of_3 <- function(f, out) {
  t <- vapply(1:3, function(i) {
    unlink(out)
    gc()
    t <- system.time(f(out))
    c(cpu = t[["user.self"]] + t[["sys.self"]], elapsed = t[["elapsed"]])
  }, c(cpu = 0, elapsed = 0))
  apply(t, 1, min)
}

# A writer beside base R on the same bytes: readLines() of the file it
# wrote, and writeLines() of those lines.
timed <- function(f) {
  out <- tempfile()
  w <- best_of_3(f, out)
  mb <- file.size(out) / 1e6
  lines <- NULL
  r <- best_of_3(function(o) lines <<- readLines(out, encoding = "UTF-8"), tempfile())
  copy <- tempfile()
  wl <- best_of_3(function(o) writeLines(lines, o, useBytes = TRUE), copy)
  same <- unname(tools::md5sum(copy) == tools::md5sum(out))
  unlink(c(out, copy))
  c(mb = mb, cpu = w[["cpu"]], elapsed = w[["elapsed"]], mb_s_cpu = mb / w[["cpu"]],
    mb_s_elapsed = mb / w[["elapsed"]], x_writeLines = w[["cpu"]] / wl[["cpu"]],
    x_readLines = w[["cpu"]] / r[["cpu"]], same_bytes = same)
}

results <- rbind(
  `write_bib(table)` = timed(function(out) write_bib(tab, out)),
  `write_bib(table, keys = "make")` = timed(function(out) write_bib(tab, out, keys = "make")),
  `write_ris(table)` = timed(function(out) write_ris(tab, out)),
  `write_csl(table)` = timed(function(out) write_csl(tab, out)))
print(round(results, 2))
