# Duplicate detection against hand-labelled searches and a generated set of
# 100,000 records: false merges, sensitivity and time of find_duplicates(),
# of the peers revtools::find_duplicates() and synthesisr, and of the naive
# rule "same normalised title and year".
#
#   Rscript bench/dedup.R            all of it
#   Rscript bench/dedup.R labelled   the labelled searches only
#   Rscript bench/dedup.R ours       both, without the peers
#   Rscript bench/dedup.R scale      1,000,000 generated records, time and memory
#
# Run from the repository root after `make install`. Peers missing from the
# library are installed into the shared peer library (bench/peers.R).
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "all"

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

# CPU time (user and system) of the best of `times` runs: the machine is
# shared, so wall-clock time measures the neighbours as much as the code.
timed <- function(f, times = 1) {
  best <- Inf
  for (k in seq_len(times)) {
    t0 <- proc.time()
    out <- f()
    t1 <- proc.time() - t0
    best <- min(best, t1[["user.self"]] + t1[["sys.self"]] + t1[["user.child"]] +
                  t1[["sys.child"]])
  }
  list(value = out, seconds = best)
}

ensure_peer <- function(pkg) peers_available(pkg)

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
    ours <- timed(function() find_duplicates(s$x), times = 3)
    sc <- score_groups(ours$value, s$truth)
    for (f in false_groups(ours$value, s$truth, s$x$ID)) {
      message(sprintf("%s: morvanel joined different works %s", name, f))
    }
    pub <- published[published$search == name, ]
    ratio <- if (nrow(pub)) pub$seconds / max(ours$seconds, 1e-3) else NA
    rows[[length(rows) + 1]] <- data.frame(search = name, method = "morvanel",
                                           false_merges = sc[["false_merges"]],
                                           sensitivity = sc[["sensitivity"]],
                                           seconds = ours$seconds, speedup_vs_published = ratio)
    nv <- timed(function() naive_groups(s$x), times = 3)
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

if (what %in% c("all", "labelled", "ours")) {
  if (!dir.exists(dedup_dir)) stop("the labelled searches (../shared/dedup) are not here")
  print(fmt(run_labelled(peers = what == "all")), row.names = FALSE)
}
if (what %in% c("all", "ours")) {
  print(fmt(run_generated(100000, peers = what == "all")), row.names = FALSE)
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
