# Duplicate detection against hand-labelled searches and a generated set of
# 100,000 records: false merges, sensitivity and time of find_duplicates(),
# of the peers revtools::find_duplicates() and synthesisr, and of the naive
# rule "same normalised title and year".
#
#   Rscript bench/dedup.R            all of it
#   Rscript bench/dedup.R labelled   the labelled searches only
#   Rscript bench/dedup.R scale      1,000,000 generated records, time and memory
#
# Run from the repository root after `make install`. Peers missing from the
# library are installed from CRAN into bench/out/peers.
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "all"

.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))
dir.create("bench/out/peers", recursive = TRUE, showWarnings = FALSE)
.libPaths(c(normalizePath("bench/out/peers"), .libPaths()))

dedup_dir <- file.path("..", "shared", "dedup")
peer_limit <- 600  # seconds: a peer slower than this on a search is skipped

# Scores predicted groups against true ones, counting records as the
# published figures do. A group of records kept together holds k distinct
# true works among m records; merging it removes m - 1 records, of which
# m - k are correctly removed duplicates and k - 1 are false merges (works
# lost). To stay on the safe side a group with any false member credits no
# found duplicate at all. Sensitivity is found duplicates over true
# duplicates, the records that repeat an earlier record of their work
# (sum over true groups of size - 1).
score_groups <- function(pred, truth) {
  works <- tapply(truth, pred, function(t) length(unique(t)))
  sizes <- tapply(truth, pred, length)
  false_merges <- sum(works - 1)
  found <- sum((sizes - 1)[works == 1])
  true_dups <- length(truth) - length(unique(truth))
  c(false_merges = false_merges, found = found, true_dups = true_dups,
    sensitivity = found / true_dups)
}

read_search <- function(name) {
  dir <- file.path(dedup_dir, name)
  x <- utils::read.csv(file.path(dir, "records_pre_merged.csv"), colClasses = "character",
                       na.strings = "", encoding = "UTF-8")
  lines <- readLines(file.path(dir, "merged_record_ids.csv"), encoding = "UTF-8")[-1]
  truth <- seq_len(nrow(x))
  names(truth) <- x$ID
  for (k in seq_along(lines)) {
    ids <- strsplit(gsub("\"", "", lines[[k]]), ";", fixed = TRUE)[[1]]
    truth[ids] <- nrow(x) + k
  }
  list(x = x, truth = unname(truth))
}

naive_groups <- function(x) {
  key <- paste(morvanel:::normalise_titles(x$title), x$year)
  match(key, unique(key))
}

# Records of `n` works, some repeated as another database would export them:
# initials for given names, a changed case, a bracketed language note, an
# abbreviated journal, a shortened page range, a missing field.
generate_records <- function(n, seed = 1) {
  set.seed(seed)
  words <- c(readLines(system.file("extdata", "sample.bib", package = "morvanel"), warn = FALSE))
  vocab <- unique(tolower(unlist(strsplit(gsub("[^A-Za-z ]", " ", words), " +"))))
  vocab <- vocab[nchar(vocab) >= 4]
  vocab <- unique(c(vocab, sprintf("%s%s", sample(letters, 4000, TRUE),
                                   replicate(4000, paste(sample(letters, 6), collapse = "")))))
  families <- unique(replicate(20000, paste0(toupper(sample(letters, 1)),
                                             paste(sample(letters, sample(4:8, 1)), collapse = ""))))
  journals <- c("Journal of Clinical Oncology", "Stroke", "American Journal of Cardiology",
                "Journal of Parenteral and Enteral Nutrition", "Cancer Research",
                "Annals of Internal Medicine", "European Heart Journal",
                "Journal of Lower Genital Tract Disease", "Diabetes & Metabolism",
                "Clinical Cancer Research")
  abbrev <- c("J Clin Oncol", "Stroke", "Am J Cardiol", "J Parenter Enteral Nutr",
              "Cancer Res", "Ann Intern Med", "Eur Heart J", "J Low Genit Tract Dis",
              "Diabetes Metab", "Clin Cancer Res")
  n_works <- round(n / 1.25)
  n_words <- sample(6:16, n_works, TRUE)
  title <- vapply(n_words, function(k) paste(sample(vocab, k, TRUE), collapse = " "), "")
  substr(title, 1, 1) <- toupper(substr(title, 1, 1))
  n_auth <- sample(1:6, n_works, TRUE)
  given <- replicate(n_works, paste(sample(LETTERS, 2), collapse = ""))
  fam <- lapply(n_auth, function(k) sample(families, k))
  author_full <- vapply(seq_len(n_works), function(i) {
    paste(sprintf("%s, %s. %s.", fam[[i]], substr(given[i], 1, 1), substr(given[i], 2, 2)),
          collapse = " and ")
  }, "")
  author_init <- vapply(seq_len(n_works), function(i) {
    paste(sprintf("%s, %s%s", fam[[i]], substr(given[i], 1, 1), substr(given[i], 2, 2)),
          collapse = " and ")
  }, "")
  year <- sample(1990:2023, n_works, TRUE)
  j <- sample(length(journals), n_works, TRUE)
  volume <- sample(1:150, n_works, TRUE)
  first <- sample(1:2500, n_works, TRUE)
  last <- first + sample(2:15, n_works, TRUE)
  work <- c(seq_len(n_works), sample(n_works, n - n_works, TRUE))
  dup <- seq_along(work) > n_works
  w <- work
  t <- title[w]
  alt <- dup & runif(n) < 0.3
  t[alt] <- toupper(t[alt])
  note <- dup & runif(n) < 0.1
  t[note] <- paste0(t[note], ". [Chinese]")
  a <- ifelse(dup & runif(n) < 0.5, author_init[w], author_full[w])
  jn <- ifelse(dup & runif(n) < 0.5, abbrev[j[w]], journals[j[w]])
  pg <- ifelse(dup & runif(n) < 0.3, sprintf("%d-%d", first[w], last[w] %% 100), sprintf("%d-%d", first[w], last[w]))
  vol <- as.character(volume[w])
  vol[dup & runif(n) < 0.1] <- NA
  perm <- sample(n)
  data.frame(title = t, author = a, year = as.character(year[w]), journal = jn, volume = vol,
             pages = pg, truth = w)[perm, ]
}

timed <- function(f) {
  t0 <- proc.time()[["elapsed"]]
  out <- f()
  list(value = out, seconds = proc.time()[["elapsed"]] - t0)
}

ensure_peer <- function(pkg) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    utils::install.packages(pkg, lib = "bench/out/peers", repos = "https://cloud.r-project.org",
                            quiet = TRUE)
  }
  requireNamespace(pkg, quietly = TRUE)
}

# Peers are given what they compare: revtools matches titles by fuzzy
# distance, synthesisr by exact normalised title.
peer_runs <- list(
  revtools = function(x) {
    revtools::find_duplicates(data.frame(title = x$title, year = x$year), match_variable = "title",
                              group_variable = NULL, match_function = "fuzzdist",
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

run_labelled <- function(peers = TRUE) {
  rows <- list()
  for (name in c("stroke", "cytology_screening", "respiratory", "special_cases")) {
    s <- read_search(name)
    ours <- timed(function() find_duplicates(s$x))
    sc <- score_groups(ours$value, s$truth)
    pub <- published[published$search == name, ]
    ratio <- if (nrow(pub)) pub$seconds / max(ours$seconds, 1e-3) else NA
    rows[[length(rows) + 1]] <- data.frame(search = name, method = "morvanel",
                                           false_merges = sc[["false_merges"]],
                                           sensitivity = sc[["sensitivity"]],
                                           seconds = ours$seconds, speedup_vs_published = ratio)
    nv <- timed(function() naive_groups(s$x))
    sc <- score_groups(nv$value, s$truth)
    rows[[length(rows) + 1]] <- data.frame(search = name, method = "same title and year",
                                           false_merges = sc[["false_merges"]],
                                           sensitivity = sc[["sensitivity"]],
                                           seconds = nv$seconds, speedup_vs_published = NA)
    if (peers) {
      for (p in names(peer_runs)) {
        if (!ensure_peer(p)) next
        r <- timed(function() suppressMessages(peer_runs[[p]](s$x)))
        sc <- score_groups(as.integer(r$value), s$truth)
        rows[[length(rows) + 1]] <- data.frame(search = name, method = p,
                                               false_merges = sc[["false_merges"]],
                                               sensitivity = sc[["sensitivity"]],
                                               seconds = r$seconds, speedup_vs_published = NA)
      }
    }
    if (nrow(pub)) {
      rows[[length(rows) + 1]] <- data.frame(search = name, method = "published best (README)",
                                             false_merges = 0, sensitivity = pub$sensitivity,
                                             seconds = pub$seconds, speedup_vs_published = NA)
    }
  }
  do.call(rbind, rows)
}

run_generated <- function(n, peers = TRUE) {
  x <- generate_records(n)
  rows <- list()
  ours <- timed(function() find_duplicates(x))
  sc <- score_groups(ours$value, x$truth)
  rows[[1]] <- data.frame(search = sprintf("generated %d", n), method = "morvanel",
                          false_merges = sc[["false_merges"]], sensitivity = sc[["sensitivity"]],
                          seconds = ours$seconds, speedup_vs_published = NA)
  nv <- timed(function() naive_groups(x))
  sc <- score_groups(nv$value, x$truth)
  rows[[2]] <- data.frame(search = sprintf("generated %d", n), method = "same title and year",
                          false_merges = sc[["false_merges"]], sensitivity = sc[["sensitivity"]],
                          seconds = nv$seconds, speedup_vs_published = NA)
  if (peers) {
    # The peers compare titles pairwise: their time on 100,000 records is
    # extrapolated from 2,000 (quadratic), and they are run only when that
    # stays under the limit.
    small <- x[seq_len(2000), ]
    for (p in names(peer_runs)) {
      if (!ensure_peer(p)) next
      r <- timed(function() suppressMessages(peer_runs[[p]](small)))
      est <- r$seconds * (n / 2000)^2
      if (est > peer_limit) {
        message(sprintf("%s skipped on %d records: 2,000 took %.1f s, so about %.0f s expected",
                        p, n, r$seconds, est))
        rows[[length(rows) + 1]] <- data.frame(search = sprintf("generated %d", n), method = p,
                                               false_merges = NA, sensitivity = NA,
                                               seconds = est, speedup_vs_published = NA)
        next
      }
      r <- timed(function() suppressMessages(peer_runs[[p]](x)))
      sc <- score_groups(as.integer(r$value), x$truth)
      rows[[length(rows) + 1]] <- data.frame(search = sprintf("generated %d", n), method = p,
                                             false_merges = sc[["false_merges"]],
                                             sensitivity = sc[["sensitivity"]],
                                             seconds = r$seconds, speedup_vs_published = NA)
    }
  }
  do.call(rbind, rows)
}

fmt <- function(tab) {
  tab$sensitivity <- sprintf("%.4f", tab$sensitivity)
  tab$seconds <- sprintf("%.3f", tab$seconds)
  tab$speedup_vs_published <- ifelse(is.na(tab$speedup_vs_published), "",
                                     sprintf("%.0fx", tab$speedup_vs_published))
  tab
}

if (what %in% c("all", "labelled")) {
  if (!dir.exists(dedup_dir)) stop("the labelled searches (../shared/dedup) are not here")
  print(fmt(run_labelled(peers = what == "all")), row.names = FALSE)
}
if (what == "all") {
  print(fmt(run_generated(100000)), row.names = FALSE)
}
if (what == "scale") {
  for (n in c(100000, 300000, 1000000)) {
    x <- generate_records(n)
    gc(reset = TRUE)
    r <- timed(function() find_duplicates(x))
    mem <- sum(gc()[, 6])
    sc <- score_groups(r$value, x$truth)
    cat(sprintf("%8d records: %.2f s, false merges %d, sensitivity %.4f, R peak %.0f MB\n", n,
                r$seconds, sc[["false_merges"]], sc[["sensitivity"]], mem))
  }
}
