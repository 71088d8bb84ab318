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
