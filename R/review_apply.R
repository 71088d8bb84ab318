# A reviewer's decisions applied to groups: joins cut or added, and the
# groups recomputed from the join log alone.

#' Apply a reviewer's decisions to the groups
#'
#' Cuts the joins a reviewer marked `split` and joins the pairs marked
#' `keep`, then regroups the records from what remains of the join log,
#' without matching them again. Decisions find their records by the keys of
#' [review_queue()], not by row, so decisions made on one search apply to
#' the same records after it is updated: read the old and the new exports
#' together, run [find_duplicates()], and apply the old decisions; then
#' [review_queue()] with `decided =` lists only the pairs not decided yet.
#'
#' A `split` cuts every join between records with the two keys; if other
#' joins still hold the two records in one group, a warning names the pair,
#' for the reviewer to split the joins that hold them. A `keep` joins all
#' records with either key.
#'
#' @inheritParams review_queue
#' @param decisions Decisions as [read_review()] returns them (or a queue
#'   from [review_queue()] with its `decision` column filled).
#' @return Groups like those of [find_duplicates()], renumbered by first
#'   appearance: the join log holds the joins left (and `reviewed` joins for
#'   the pairs kept), the near misses lose the pairs kept, and the attribute
#'   `"review"` holds the decisions with `applied`: whether the groups now
#'   honour each one.
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin in acute stroke: a trial",
#'             "Efficacy of batroxobin in acute stroke",
#'             "Efficacy of batroxobin in acute stroke"),
#'   author = c("Zhai, Q. J. and Yue, X. Y.", "Zhai, Qiong Jie and Yue, Xiao Yan",
#'              "Zhai, Q. and Yue, X."),
#'   year = 2010, journal = "Chin J Neurol", volume = "12",
#'   pages = c("73-6", "73-76", "73-76")
#' )
#' groups <- find_duplicates(refs)
#' queue <- review_queue(refs, groups)
#' queue$decision <- "split"
#' apply_review(refs, groups, queue)
#' @section Errors:
#' `groups` without the join log of [find_duplicates()], or `decisions`
#' that fail the checks of [read_review()], is an error. Decisions that name
#' records `x` does not hold, or that the groups cannot honour, give a
#' warning of class `morvanel_warning_review`.
#' @export
apply_review <- function(x, groups, decisions, id = NULL) {
  check_refs_table(x)
  check_groups(groups, nrow(x))
  pairs <- join_log(groups)
  decisions <- check_decisions(decisions, "decisions")
  keys <- record_keys(x, id)
  split <- decisions[decisions$decision == "split", , drop = FALSE]
  joins <- pairs[!decided_pairs(keys, pairs, split), c("row1", "row2", "rule", "evidence"),
                 drop = FALSE]
  near <- attr(groups, "near_misses")
  keep <- decisions[decisions$decision == "keep", , drop = FALSE]
  joins <- rbind(joins, kept_joins(keys, keep, near))
  comp <- join_components(nrow(x), as.integer(joins$row1), as.integer(joins$row2))
  joins <- joins[comp$merged, , drop = FALSE]
  rownames(joins) <- NULL
  if (!is.null(near)) {
    near <- near[!decided_pairs(keys, near, keep), , drop = FALSE]
    rownames(near) <- NULL
  }
  decisions$applied <- honoured(decisions, keys, comp$groups)
  structure(comp$groups, class = "morvanel_groups", pairs = joins, near_misses = near,
            review = decisions)
}

# Joins for the pairs kept: every record with either key joined to the first
# of them, with the evidence of the near miss where there was one.
kept_joins <- function(keys, keep, near) {
  none <- data.frame(row1 = integer(0), row2 = integer(0), rule = character(0),
                     evidence = character(0))
  if (!nrow(keep)) return(none)
  near_ids <- rep(NA_character_, if (is.null(near)) 0L else nrow(near))
  if (length(near_ids)) {
    on <- decided_pairs(keys, near, keep)
    near_ids[on] <- pair_ids(keys[near$row1[on]], keys[near$row2[on]])
  }
  parts <- lapply(seq_len(nrow(keep)), function(d) {
    rows <- which(keys %in% c(keep$key1[[d]], keep$key2[[d]]))
    if (length(rows) < 2L) return(NULL)
    hit <- match(keep$pair_id[[d]], near_ids)
    evidence <- paste0(if (!is.na(hit)) paste0(near$evidence[[hit]], "; "),
                       "reviewer kept ", keep$pair_id[[d]])
    data.frame(row1 = rows[[1L]], row2 = rows[-1L], rule = "reviewed", evidence = evidence)
  })
  out <- do.call(rbind, c(list(none), parts))
  out[order(out$row1, out$row2), , drop = FALSE]
}

# Which of the pairs (`row1`, `row2`) the `decisions` name. Only pairs whose
# two records both have decided keys are hashed: a log of a million joins
# costs a lookup, not a hash, per join.
decided_pairs <- function(keys, pairs, decisions) {
  k1 <- keys[pairs$row1]
  k2 <- keys[pairs$row2]
  named <- c(decisions$key1, decisions$key2)
  on <- which(k1 %in% named & k2 %in% named)
  hit <- logical(nrow(pairs))
  hit[on] <- pair_ids(k1[on], k2[on]) %in% decisions$pair_id
  hit
}

# Whether each decision holds in `groups`: the records of a kept pair in one
# group, those of a split pair in different groups. Warns of the decisions
# that name absent records, and of splits that other joins undo.
honoured <- function(decisions, keys, groups) {
  g1 <- groups[match(decisions$key1, keys)]
  g2 <- groups[match(decisions$key2, keys)]
  absent <- is.na(g1) | is.na(g2)
  same <- !absent & g1 == g2
  ok <- !absent & ifelse(decisions$decision == "keep", same, !same)
  if (any(absent)) {
    warn_morvanel(sprintf("%d of the decisions name records that `x` does not hold: %s",
                          sum(absent), paste(utils::head(decisions$pair_id[absent], 5L),
                                             collapse = ", ")),
                  "morvanel_warning_review")
  }
  held <- !absent & !ok
  if (any(held)) {
    warn_morvanel(sprintf(paste("%d split pairs stay in one group through other joins;",
                                "review the joins of their group: %s"),
                          sum(held), paste(utils::head(decisions$pair_id[held], 5L),
                                           collapse = ", ")),
                  "morvanel_warning_review")
  }
  ok
}
