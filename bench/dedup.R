# Duplicate detection against hand-labelled searches and a generated set of
# 100,000 records: false merges, sensitivity and time of find_duplicates(),
# of the peers revtools::find_duplicates() and synthesisr, and of the naive
# rule "same normalised title and year".
#
#   Rscript bench/dedup.R            all of it
#   Rscript bench/dedup.R labelled   the labelled searches only
#   Rscript bench/dedup.R ours       both, without the peers
#   Rscript bench/dedup.R rules      per search: joins and false joins of each rule,
#                                    figures with each rule switched off, the
#                                    leave-one-search-out table, the hard cases
#   Rscript bench/dedup.R scale      100,000, 300,000 and 1,000,000 generated records
#                                    on 1 and 2 threads: CPU and elapsed time, peak
#                                    memory (Linux)
#
# Run from the repository root after `make install`. Peers missing from the
# library are installed into the shared peer library (bench/peers.R).
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "all"
options(width = 200)

.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))
source(file.path("bench", "peers.R"))

dedup_dir <- file.path("..", "shared", "dedup")
peer_limit <- 600  # seconds: a peer slower than this on a search is skipped

# read_labelled_search() and score_groups(), shared with the tests.
source(file.path("tests", "testthat", "helper-dedup.R"))
read_search <- function(name) read_labelled_search(file.path(dedup_dir, name))

# The record ids of each predicted group that holds more than one work, so
# that a false merge can be looked up.
false_groups <- function(pred, truth, ids) {
  works <- tapply(truth, pred, function(t) length(unique(t)))
  bad <- names(works)[works > 1]
  vapply(bad, function(b) paste(ids[as.character(pred) == b], collapse = " + "), "",
         USE.NAMES = FALSE)
}

naive_groups <- function(x) {
  key <- paste(morvanel:::normalise_titles(x$title), x$year)
  match(key, unique(key))
}

# Records of about `n` works as several databases would export them. A
# fifth of the records repeat an earlier work with the variation seen in
# real exports: initials for given names, upper case, a bracketed language
# note, a typing error in the title, an abbreviated journal, a shortened page
# range, a missing volume or author list, the print year one after the
# online year. Decoys are different works that look alike: errata that
# repeat a title, and the same title by other authors years later.
generate_records <- function(n, seed = 1) {
  set.seed(seed)
  syll <- c("ka", "ro", "mi", "ten", "sul", "vo", "ra", "lin", "pe", "dor", "chi", "an", "es",
            "to", "mu", "gra", "phy", "lo", "gen", "tic", "ne", "ur", "ox", "ca", "di", "ol")
  vocab <- unique(vapply(seq_len(30000), function(i) {
    paste(sample(syll, sample(2:4, 1), TRUE), collapse = "")
  }, ""))
  families <- unique(vapply(seq_len(30000), function(i) {
    paste0(toupper(sample(letters, 1)), paste(sample(syll, sample(1:3, 1), TRUE), collapse = ""))
  }, ""))
  journals <- c("Journal of Clinical Oncology", "Stroke", "American Journal of Cardiology",
                "Journal of Parenteral and Enteral Nutrition", "Cancer Research",
                "Annals of Internal Medicine", "European Heart Journal",
                "Journal of Lower Genital Tract Disease", "Diabetes & Metabolism",
                "Clinical Cancer Research")
  abbrev <- c("J Clin Oncol", "Stroke", "Am J Cardiol", "J Parenter Enteral Nutr",
              "Cancer Res", "Ann Intern Med", "Eur Heart J", "J Low Genit Tract Dis",
              "Diabetes Metab", "Clin Cancer Res")
  join_by <- function(x, sizes, sep) {
    vapply(split(x, rep.int(seq_along(sizes), sizes)), paste, "", collapse = sep,
           USE.NAMES = FALSE)
  }
  n_works <- round(n / 1.25)
  n_words <- sample(5:16, n_works, TRUE)
  title <- join_by(sample(vocab, sum(n_words), TRUE), n_words, " ")
  substr(title, 1, 1) <- toupper(substr(title, 1, 1))
  n_auth <- sample(1:6, n_works, TRUE)
  fam <- sample(families, sum(n_auth), TRUE)
  g1 <- sample(LETTERS, sum(n_auth), TRUE)
  g2 <- sample(LETTERS, sum(n_auth), TRUE)
  author_full <- join_by(sprintf("%s, %s. %s.", fam, g1, g2), n_auth, " and ")
  author_init <- join_by(sprintf("%s, %s%s", fam, g1, g2), n_auth, " and ")
  year <- sample(1990:2023, n_works, TRUE)
  j <- sample(length(journals), n_works, TRUE)
  volume <- sample(1:150, n_works, TRUE)
  first <- sample(100:2500, n_works, TRUE)
  last <- first + sample(2:15, n_works, TRUE)

  w <- c(seq_len(n_works), sample(n_works, n - n_works, TRUE))
  dup <- seq_along(w) > n_works
  m <- length(w)
  pick <- function(p) dup & runif(m) < p
  t <- title[w]
  up <- pick(0.2)
  t[up] <- toupper(t[up])
  note <- pick(0.1)
  t[note] <- paste0(t[note], ". [Chinese]")
  typo <- which(pick(0.1))
  pos <- pmax(2L, nchar(t[typo]) %/% 2L)
  substr(t[typo], pos, pos) <- sample(letters, length(typo), TRUE)
  a <- ifelse(pick(0.5), author_init[w], author_full[w])
  a[pick(0.05)] <- NA
  jn <- ifelse(pick(0.5), abbrev[j[w]], journals[j[w]])
  pg <- ifelse(pick(0.3), sprintf("%d-%d", first[w], last[w] %% 100),
               sprintf("%d-%d", first[w], last[w]))
  vol <- as.character(volume[w])
  vol[pick(0.1)] <- NA
  yr <- year[w]
  late <- pick(0.05)
  yr[late] <- yr[late] + 1L
  recs <- data.frame(title = t, author = a, year = as.character(yr), journal = jn, volume = vol,
                     pages = pg, truth = w)

  # Decoys: errata, and reused titles by other authors in later years.
  e <- sample(n_works, round(0.02 * n_works))
  errata <- data.frame(title = paste("Erratum:", title[e]), author = author_init[e],
                       year = as.character(year[e] + 1L), journal = journals[j[e]],
                       volume = as.character(volume[e] + 1L), pages = as.character(first[e]),
                       truth = n_works + seq_along(e))
  r <- sample(n_works, round(0.02 * n_works))
  reused <- data.frame(title = title[r], author = author_full[sample(n_works, length(r))],
                       year = as.character(year[r] + sample(2:10, length(r), TRUE)),
                       journal = journals[j[r]], volume = as.character(volume[r] + 3L),
                       pages = sprintf("%d-%d", first[r] + 7L, last[r] + 9L),
                       truth = 2L * n_works + seq_along(r))
  recs <- rbind(recs, errata, reused)
  recs[sample(nrow(recs)), ]
}

# CPU time (user and system) and elapsed time of the run with the least CPU
# time of `times`: the machine is shared, so elapsed time measures the
# neighbours as much as the code, and ratios are taken of CPU time.
timed <- function(f, times = 1) {
  best <- c(cpu = Inf, elapsed = Inf)
  for (k in seq_len(times)) {
    t0 <- proc.time()
    out <- f()
    t1 <- proc.time() - t0
    cpu <- t1[["user.self"]] + t1[["sys.self"]] + t1[["user.child"]] + t1[["sys.child"]]
    if (cpu < best[["cpu"]]) best <- c(cpu = cpu, elapsed = t1[["elapsed"]])
  }
  list(value = out, cpu = best[["cpu"]], elapsed = best[["elapsed"]])
}

# Peers are given what they compare, with their default settings:
# revtools matches titles by fuzzy distance, synthesisr by exact title
# after lower-casing and removing punctuation.
peer_runs <- list(
  revtools = function(x) {
    revtools::find_duplicates(data.frame(title = x$title, year = x$year), match_variable = "title",
                              group_variables = NULL, match_function = "fuzzdist",
                              method = "fuzz_m_ratio", threshold = 0.1, remove_punctuation = TRUE,
                              to_lower = TRUE)
  },
  synthesisr = function(x) {
    synthesisr::find_duplicates(x$title, method = "exact", to_lower = TRUE, rm_punctuation = TRUE)
  }
)

# Published figures of the best tool on the labelled searches (from the
# data's README): sensitivity and run time in seconds.
published <- data.frame(search = c("stroke", "cytology_screening", "respiratory"),
                        sensitivity = c(0.9936, 0.9922, 0.9358), seconds = c(5, 7, 9))

# One row of the table: `run` is a timed() result, or NULL with `cpu` given
# (a published time, an extrapolated one).
result_row <- function(search, method, run, truth, cpu = run$cpu, elapsed = run$elapsed,
                       score = score_groups(as.integer(run$value), truth)) {
  data.frame(search = search, method = method, false_merges = score[["false_merges"]],
             sensitivity = score[["sensitivity"]], cpu_s = cpu, elapsed_s = elapsed)
}

# Every method on one set of records, ours first. Peers run when
# `peer_estimate(p)` (seconds expected) stays under the limit.
run_methods <- function(search, x, truth, peers, times, peer_estimate = function(p) 0) {
  ours <- timed(function() find_duplicates(x), times = times)
  for (f in false_groups(ours$value, truth, if (is.null(x$ID)) seq_len(nrow(x)) else x$ID)) {
    message(sprintf("%s: morvanel joined different works %s", search, f))
  }
  rows <- list(result_row(search, "morvanel", ours, truth),
               result_row(search, "same title and year",
                          timed(function() naive_groups(x), times = times), truth))
  for (p in if (peers) names(peer_runs) else character()) {
    if (!peers_available(p)) next
    est <- peer_estimate(p)
    if (est > peer_limit) {
      message(sprintf("%s skipped on %s: about %.0f s expected", p, search, est))
      rows[[length(rows) + 1]] <- result_row(search, paste(p, "(skipped, estimate)"), NULL, truth,
                                             cpu = est, elapsed = NA,
                                             score = c(false_merges = NA, sensitivity = NA))
      next
    }
    rows[[length(rows) + 1]] <- result_row(search, p,
                                           timed(function() suppressMessages(peer_runs[[p]](x))),
                                           truth)
  }
  out <- do.call(rbind, rows)
  out$cpu_vs_ours <- out$cpu_s / max(ours$cpu, 1e-3)
  out
}

run_labelled <- function(peers = TRUE) {
  rows <- list()
  for (name in c("stroke", "cytology_screening", "respiratory", "special_cases")) {
    s <- read_search(name)
    tab <- run_methods(name, s$x, s$truth, peers, times = 3)
    pub <- published[published$search == name, ]
    if (nrow(pub)) {
      tab <- rbind(tab, data.frame(search = name, method = "published best (README)",
                                   false_merges = 0, sensitivity = pub$sensitivity,
                                   cpu_s = NA, elapsed_s = pub$seconds,
                                   cpu_vs_ours = pub$seconds / max(tab$cpu_s[[1]], 1e-3)))
    }
    rows[[length(rows) + 1]] <- tab
  }
  do.call(rbind, rows)
}

# The peers compare titles pairwise, so their time on n records is
# estimated first: from 2,000 records, and when that allows, from 8,000 with
# the growth measured between the two (between linear and quadratic).
peer_estimate_for <- function(x, n) {
  function(p) {
    t1 <- timed(function() suppressMessages(peer_runs[[p]](x[seq_len(2000), ])))$cpu
    if (t1 * (n / 2000)^2 <= peer_limit) return(t1 * (n / 2000)^2)
    if (t1 * 16 > peer_limit) return(t1 * (n / 2000)^2)
    t2 <- timed(function() suppressMessages(peer_runs[[p]](x[seq_len(8000), ])))$cpu
    growth <- min(2, max(1, log(max(t2, 1e-3) / max(t1, 1e-3)) / log(4)))
    t2 * (n / 8000)^growth
  }
}

run_generated <- function(n, peers = TRUE) {
  x <- generate_records(n)
  run_methods(sprintf("generated %d", nrow(x)), x, x$truth, peers, times = 1,
              peer_estimate = peer_estimate_for(x, nrow(x)))
}

fmt <- function(tab) {
  tab$sensitivity <- sprintf("%.4f", tab$sensitivity)
  tab$cpu_s <- ifelse(is.na(tab$cpu_s), "", sprintf("%.3f", tab$cpu_s))
  tab$elapsed_s <- ifelse(is.na(tab$elapsed_s), "", sprintf("%.3f", tab$elapsed_s))
  tab$cpu_vs_ours <- sprintf("%.1fx", tab$cpu_vs_ours)
  tab
}

if (what %in% c("all", "labelled", "ours")) {
  if (!dir.exists(dedup_dir)) stop("the labelled searches (../shared/dedup) are not here")
  print(fmt(run_labelled(peers = what == "all")), row.names = FALSE)
}
if (what %in% c("all", "ours")) {
  print(fmt(run_generated(100000, peers = what == "all")), row.names = FALSE)
}
if (what %in% c("all", "ours", "rules")) source(file.path("bench", "dedup-rules.R"))
# Scale: each size in a fresh R process, so that no run inherits another's
# heap. The peak is the process's resident memory while find_duplicates()
# runs (its high-water mark is reset after the records are generated), so
# it counts the records R holds as well as the native work.
proc_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}
if (what == "scale-one") {
  n <- as.numeric(args[[2]])
  threads <- if (length(args) > 2) as.integer(args[[3]]) else 2L
  x <- generate_records(n)
  invisible(gc())
  before <- proc_kb("VmRSS")
  writeLines("5", "/proc/self/clear_refs")
  t0 <- proc.time()
  g <- find_duplicates(x, threads = threads)
  t1 <- proc.time() - t0
  peak <- proc_kb("VmHWM")
  sc <- score_groups(g, x$truth)
  cat(sprintf("%9d records, %d threads: %6.2f s CPU, %6.2f s elapsed, peak %5.0f MB (%4.0f MB before the call), false merges %d, sensitivity %.4f\n",
              nrow(x), threads, t1[["user.self"]] + t1[["sys.self"]], t1[["elapsed"]], peak / 1024,
              before / 1024, sc[["false_merges"]], sc[["sensitivity"]]))
}
if (what == "scale") {
  for (n in c(100000, 300000, 1000000)) {
    for (threads in c(1, 2)) {
      system2(file.path(R.home("bin"), "Rscript"),
              c(file.path("bench", "dedup.R"), "scale-one", n, threads))
    }
  }
}
