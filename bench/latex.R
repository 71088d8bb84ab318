# Speed of LaTeX-to-Unicode cleaning and of split_names(), beside the peers
# tools::latexToUtf8(tools::parseLatex()) and rbibutils' conversion of TeX
# characters. Run from the package root after `make install`:
#   Rscript bench/latex.R
# rbibutils comes from the shared peer library (bench/peers.R); PEERS=0
# skips it. The real bibliographies in ../shared/realworld/bib are used when
# present; otherwise a synthetic bibliography with the same kinds of LaTeX.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
library(morvanel)
source(file.path("bench", "peers.R"))
use_peers <- Sys.getenv("PEERS", "1") != "0" && peers_available("rbibutils")

source(file.path("bench", "timing.R"))
mb_of <- function(x) sum(nchar(x, type = "bytes"), na.rm = TRUE) / 2^20

real <- file.path("..", "shared", "realworld", "bib")
files <- file.path(real, c("beebe_tugboat.bib", "inspire_hepml.bib",
                           "month_macros_abbrev_journals.bib", "xampl.bib"))
if (all(file.exists(files))) {
  raw <- unlist(lapply(files, function(f) {
    tab <- read_bib(f, clean = FALSE)
    unlist(tab[-(1:2)], use.names = FALSE)
  }), use.names = FALSE)
  source_note <- "raw field values of four real bibliographies"
} else {
  set.seed(1)
  pieces <- c("J{\\\"u}rgen", "M{\\\"{u}}ller", "{\\em in vivo}", "50\\%", "$\\alpha$-helix",
              "Core\\textendash{}Shell", "$^{13}$C", "{DNA}", "the", "of", "analysis",
              "\\textsubscript{2}", "--", "{\\'E}douard", "\\LaTeX{}", "data")
  raw <- vapply(1:60000, function(i) paste(sample(pieces, 12, TRUE), collapse = " "), "")
  source_note <- "synthetic values"
}
raw <- raw[!is.na(raw)]
reps <- max(1L, ceiling(20 / mb_of(raw)))
x <- rep(raw, reps)
cat(sprintf("input: %d values, %.1f MB (%s, %d times)\n", length(x), mb_of(x), source_note, reps))

ours <- time_it(latex_to_unicode(x), reps = 3L)
ours_mbs <- mb_of(x) / ours$cpu
cat(sprintf("latex_to_unicode:             %6.3f s elapsed, %6.3f s CPU  %7.1f MB/s (CPU)\n",
            ours$seconds, ours$cpu, ours_mbs))

# Peer 1: R's own LaTeX parser and converter, value by value, on a sample
# (it is too slow for the whole input); braces dropped on deparsing.
set.seed(2)
sample_x <- sample(raw, min(length(raw), 3000L))
tools_one <- function(v) {
  tryCatch(tools::deparseLatex(tools::latexToUtf8(tools::parseLatex(v)), dropBraces = TRUE),
           error = function(e) NA_character_)
}
peer1 <- time_it(vapply(sample_x, tools_one, "", USE.NAMES = FALSE), reps = 1L)
peer1_mbs <- mb_of(sample_x) / peer1$cpu
cat(sprintf("tools::latexToUtf8(parseLatex): %6.3f s CPU on %.2f MB  %7.2f MB/s  (ours %.0fx faster)\n",
            peer1$cpu, mb_of(sample_x), peer1_mbs, ours_mbs / peer1_mbs))
cat(sprintf("  values tools could not parse: %d of %d\n", sum(is.na(peer1$value)),
            length(sample_x)))

# Peer 2: rbibutils reads a .bib file and converts TeX characters on the
# way; compared with read_bib() on the same file, both reading and cleaning.
if (use_peers && all(file.exists(files))) {
  f <- files[[1]]
  size <- file.size(f) / 2^20
  ours_read <- time_it(read_bib(f), reps = 3L)
  braces_read <- time_it(read_bib(f, clean = "braces"), reps = 3L)
  peer2 <- time_it(suppressWarnings(suppressMessages(
    rbibutils::readBib(f, direct = TRUE, texChars = "convert"))), reps = 1L)
  cat(sprintf("read_bib(%s): %.3f s CPU (clean = \"braces\": %.3f s), %.1f MB/s\n",
              basename(f), ours_read$cpu, braces_read$cpu, size / ours_read$cpu))
  cat(sprintf("rbibutils::readBib(texChars = \"convert\"): %.3f s CPU, %.2f MB/s  (ours %.0fx faster)\n",
              peer2$cpu, size / peer2$cpu, peer2$cpu / ours_read$cpu))
}

# Unknown commands left in the cleaned TUGboat bibliography.
if (file.exists(files[[1]])) {
  tab <- read_bib(files[[1]])
  cells <- unlist(tab[setdiff(names(tab), c("bibtype", "bibkey", "url", "doi"))],
                  use.names = FALSE)
  cmds <- unlist(regmatches(cells, gregexpr("\\\\[A-Za-z]+", cells)))
  cat(sprintf("unknown commands left in cleaned %s: %d (%d distinct)\n", basename(files[[1]]),
              length(cmds), length(unique(cmds))))
  print(head(sort(table(cmds), decreasing = TRUE), 15))
}

# split_names(): a million names in 250,000 lists of every form.
set.seed(3)
forms <- c("M{\\\"u}ller, J{\\\"u}rgen", "Smith JA", "Jan van der Berg", "Garc\u00eda, Luis",
           "{World Health Organization}", "de la Fontaine, Jean", "C. Munteanu",
           "Smith, Jr., John", "O'Neil, Pat", "Nguy\u1ec5n, V\u0103n")
lists <- vapply(1:250000, function(i) paste(sample(forms, 4, TRUE), collapse = " and "), "")
sn <- time_it(split_names(lists), reps = 3L)
cat(sprintf("split_names: %d names in %.3f s elapsed, %.3f s CPU (%.2f M names/s)\n",
            nrow(sn$value), sn$seconds, sn$cpu, nrow(sn$value) / sn$cpu / 1e6))
