# Hand-labelled duplicate searches (../shared/dedup), read and scored the same
# way by the tests and by bench/dedup.R, which sources this file.

# The records of the search in `dir` as character columns with NA for empty
# cells, and one true work id per record: records on one line of
# merged_record_ids.csv share an id, every other record has its own.
read_labelled_search <- function(dir) {
  x <- utils::read.csv(file.path(dir, "records_pre_merged.csv"), colClasses = "character",
                       na.strings = "", encoding = "UTF-8")
  groups <- readLines(file.path(dir, "merged_record_ids.csv"), encoding = "UTF-8")[-1]
  truth <- seq_len(nrow(x))
  names(truth) <- x$ID
  for (k in seq_along(groups)) {
    truth[strsplit(gsub("\"", "", groups[[k]]), ";", fixed = TRUE)[[1]]] <- nrow(x) + k
  }
  list(x = x, truth = unname(truth))
}

# Predicted groups scored against true works, counting records as the
# published figures do. A predicted group of m records holding k distinct
# works removes m - 1 records: k - 1 of them are false merges (works lost)
# and, only when k is 1, m - 1 are found duplicates; a group with any false
# member credits none. Sensitivity is found duplicates over true duplicates,
# the records that repeat an earlier record of their work.
score_groups <- function(pred, truth) {
  works <- tapply(truth, pred, function(t) length(unique(t)))
  sizes <- tapply(truth, pred, length)
  false_merges <- sum(works - 1)
  found <- sum((sizes - 1)[works == 1])
  true_dups <- length(truth) - length(unique(truth))
  c(false_merges = false_merges, found = found, true_dups = true_dups,
    sensitivity = found / true_dups)
}

# Hard cases with known truth, generated: pairs of records that are one work
# exported two ways, and pairs of different works that look alike. Each row
# has `kind` (what the pair is), `same` (whether the kind is one work) and
# `truth` (the work). `per_kind` pairs of each kind, from a fixed seed; the
# global random state is left as it was.
hard_cases <- function(per_kind = 25, seed = 22) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv()) else
    assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  rows <- list()
  for (kind in names(hard_case_kinds)) {
    for (k in seq_len(per_kind)) {
      pair <- hard_case_kinds[[kind]](hard_case_work())
      pair$kind <- kind
      pair$same <- hard_case_same[[kind]]
      pair$truth <- length(rows) * 2 + if (pair$same[[1]]) c(1, 1) else c(1, 2)
      rows[[length(rows) + 1]] <- pair
    }
  }
  do.call(rbind, rows)
}

# A random work: a title of invented words (so no two works share one by
# chance), two to five authors, a journal, volume, issue, pages and DOI.
hard_case_work <- function() {
  syll <- c("ka", "ro", "mi", "ten", "sul", "vo", "ra", "lin", "pe", "dor", "chi", "an", "es",
            "to", "mu", "gra", "phy", "lo", "gen", "tic", "ne", "ur", "ox", "ca", "di", "ol")
  word <- function(n) replicate(n, paste(sample(syll, sample(2:4, 1), TRUE), collapse = ""))
  n_auth <- sample(2:5, 1)
  first <- sample(100:2000, 1)
  list(title = paste(c("Effects of", word(sample(6:10, 1))), collapse = " "),
       author = paste(sprintf("%s, %s.", tools::toTitleCase(word(n_auth)),
                              sample(LETTERS, n_auth, TRUE)), collapse = " and "),
       year = sample(1995:2022, 1), journal = paste("Journal of", tools::toTitleCase(word(1))),
       meeting = paste(tools::toTitleCase(word(1)), "Conference on", tools::toTitleCase(word(1))),
       volume = sample(1:60, 1), number = sample(1:6, 1), pages = c(first, first + sample(5:15, 1)),
       doi = sprintf("10.%d/%s", sample(1000:9999, 1), paste(word(2), collapse = ".")))
}

# Two records of a work `w`, the second with the fields in `...` changed.
hard_case_pair <- function(w, first = list(), second = list()) {
  as_row <- function(changes) {
    r <- list(title = w$title, author = w$author, year = as.character(w$year),
              journal = w$journal, volume = as.character(w$volume),
              number = as.character(w$number), pages = paste(w$pages, collapse = "-"),
              doi = w$doi, bibtype = "article")
    r[names(changes)] <- lapply(changes, function(v) if (is.na(v)) NA_character_ else as.character(v))
    as.data.frame(r, stringsAsFactors = FALSE)
  }
  rbind(as_row(first), as_row(second))
}

hard_case_kinds <- list(
  "column recurring across issues" = function(w) {
    title <- sample(c("Editor's comments", "Issues and opinions",
                      "From the editors: the year in review and the journal ahead"), 1)
    pages <- if (runif(1) < 0.5) c("iii-v", "iii-vi") else c("1-4", paste(w$pages, collapse = "-"))
    hard_case_pair(w, list(title = title, doi = NA, pages = pages[[1]]),
                   list(title = title, doi = NA, pages = pages[[2]], number = w$number + 1))
  },
  "companion articles, distinct DOIs" = function(w) {
    hard_case_pair(w, list(title = paste0(w$title, ": methods")),
                   list(title = paste0(w$title, ": results"), doi = paste0(w$doi, ".2"),
                        pages = paste(w$pages + 20, collapse = "-")))
  },
  "erratum" = function(w) {
    hard_case_pair(w, list(), list(title = paste("Erratum to:", w$title), doi = NA,
                                   year = w$year + 1, pages = w$pages[[1]] + 300))
  },
  "retraction" = function(w) {
    hard_case_pair(w, list(), list(title = paste("Retraction notice to:", w$title),
                                   doi = paste0(w$doi, ".r"), year = w$year + 1, pages = NA))
  },
  "preprint and published version" = function(w) {
    hard_case_pair(w, list(), list(journal = "medRxiv", year = w$year - 1, volume = NA,
                                   number = NA, pages = NA, doi = sub("^10\\.[0-9]+", "10.1101",
                                                                      w$doi)))
  },
  "conference and journal version" = function(w) {
    hard_case_pair(w, list(bibtype = "inproceedings", journal = w$meeting, volume = NA,
                           number = NA, pages = NA, doi = NA),
                   list(year = w$year + 1, doi = NA))
  },
  "same title in other years" = function(w) {
    hard_case_pair(w, list(doi = NA), list(year = w$year + sample(2:6, 1), volume = w$volume + 3,
                                           pages = paste(w$pages + 40, collapse = "-"), doi = NA))
  },
  "translated title" = function(w) {
    hard_case_pair(w, list(doi = NA), list(title = hard_case_work()$title, doi = NA))
  },
  "entry type differs" = function(w) {
    hard_case_pair(w, list(pages = NA), list(bibtype = "inproceedings", pages = NA))
  },
  "proceedings named with the edition" = function(w) {
    hard_case_pair(w, list(journal = w$meeting, volume = NA, doi = NA, bibtype = "inproceedings"),
                   list(journal = paste0("Proceedings of the ", sample(4:30, 1), "th Annual ",
                                         w$meeting), volume = NA, doi = NA,
                        bibtype = "inproceedings"))
  },
  "meeting paper dated a year apart" = function(w) {
    hard_case_pair(w, list(journal = w$meeting, bibtype = "inproceedings", volume = NA,
                           number = NA, pages = NA, doi = NA),
                   list(journal = w$meeting, bibtype = "inproceedings", volume = NA, number = NA,
                        pages = NA, doi = NA, year = w$year + 1))
  },
  "subtitle dropped, one DOI" = function(w) {
    hard_case_pair(w, list(title = paste0(w$title, ": a ", sample(c("cohort", "trial"), 1),
                                          " of ", sample(50:900, 1), " patients")),
                   list(doi = NA))
  }
)

hard_case_same <- c("column recurring across issues" = FALSE,
                    "companion articles, distinct DOIs" = FALSE, "erratum" = FALSE,
                    "retraction" = FALSE, "preprint and published version" = FALSE,
                    "conference and journal version" = FALSE,
                    "same title in other years" = FALSE, "translated title" = TRUE,
                    "entry type differs" = TRUE, "proceedings named with the edition" = TRUE,
                    "meeting paper dated a year apart" = TRUE, "subtitle dropped, one DOI" = TRUE)

# Scores of predicted groups on the hard cases, one row per kind: false
# merges, duplicates found and to be found, sensitivity.
score_hard_cases <- function(pred, cases) {
  rows <- lapply(split(seq_len(nrow(cases)), factor(cases$kind, unique(cases$kind))), function(i) {
    s <- score_groups(pred[i], cases$truth[i])
    data.frame(kind = cases$kind[[i[[1]]]], same = cases$same[[i[[1]]]],
               false_merges = s[["false_merges"]], found = s[["found"]],
               true_dups = s[["true_dups"]])
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out$sensitivity <- ifelse(out$true_dups > 0, out$found / out$true_dups, NA)
  out
}
