# The groups find_duplicates() returns: a short account of them, and the
# connected components of a join log, which the review and the counts share.

#' A short account of duplicate groups
#'
#' `print()` and `summary()` of what [find_duplicates()] returns say how many
#' records, works and duplicates there are and which rules made the joins,
#' without listing every row.
#'
#' @param x,object Groups from [find_duplicates()] or [apply_review()].
#' @param n How many groups of more than one record to show as examples.
#' @param ... Not used.
#' @return `summary()` returns a list of class `summary.morvanel_groups`:
#'   `records`, `groups` (works), `duplicates` (records less works), `joined`
#'   (groups of more than one record), `largest` (records in the largest
#'   group), `sizes` (a table of group sizes), `rules` (joins per rule of the
#'   `"pairs"` attribute) and `near_misses` (pairs compared and kept apart, or
#'   `NA` when the groups do not record them). `print()` returns `x`
#'   invisibly.
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin", "Efficacy of batroxobin.", "Another work"),
#'   author = c("Zhai, Q. J.", "Zhai, Qiong Jie", "Smith, A."),
#'   year = 2010, pages = c("73-6", "73-76", "1-9")
#' )
#' groups <- find_duplicates(refs)
#' groups
#' summary(groups)
#' table(groups)
#' @export
print.morvanel_groups <- function(x, n = 3, ...) {
  s <- summary(x)
  cat(sprintf("Duplicate groups: %s records of %s works, %s duplicates\n",
              fmt_count(s$records), fmt_count(s$groups), fmt_count(s$duplicates)))
  print_rule_counts(s)
  if (s$joined > 0L && n > 0L) {
    g <- as.vector(x)
    ids <- sort(unique(g[duplicated(g)]))
    shown <- utils::head(ids, n)
    cat(sprintf("Groups of more than one record (%s; first %d):\n", fmt_count(s$joined),
                length(shown)))
    pairs <- attr(x, "pairs")
    for (id in shown) {
      rows <- which(g == id)
      rules <- if (is.null(pairs)) character(0) else unique(pairs$rule[pairs$row1 %in% rows])
      cat(sprintf("  group %d: rows %s%s\n", id, paste(utils::head(rows, 8), collapse = ", "),
                  if (length(rules)) paste0(" (", paste(rules, collapse = ", "), ")") else ""))
    }
  }
  invisible(x)
}

#' @rdname print.morvanel_groups
#' @export
summary.morvanel_groups <- function(object, ...) {
  g <- as.vector(object)
  sizes <- tabulate(match(g, unique(g)))
  pairs <- attr(object, "pairs")
  near <- attr(object, "near_misses")
  rules <- if (is.null(pairs)) integer(0) else table_rules(pairs$rule)
  structure(list(records = length(g), groups = length(sizes),
                 duplicates = length(g) - length(sizes), joined = sum(sizes > 1L),
                 largest = if (length(sizes)) max(sizes) else 0L,
                 sizes = table(size = sizes), rules = rules,
                 near_misses = if (is.null(near)) NA_integer_ else nrow(near)),
            class = "summary.morvanel_groups")
}

#' @rdname print.morvanel_groups
#' @export
print.summary.morvanel_groups <- function(x, ...) {
  cat(sprintf("%s records, %s works, %s duplicates removed\n", fmt_count(x$records),
              fmt_count(x$groups), fmt_count(x$duplicates)))
  cat(sprintf("%s groups of more than one record, the largest of %d\n", fmt_count(x$joined),
              x$largest))
  print_rule_counts(x)
  if (!is.na(x$near_misses)) {
    cat(sprintf("%s pairs compared and kept apart (near misses)\n", fmt_count(x$near_misses)))
  }
  invisible(x)
}

print_rule_counts <- function(s) {
  if (!length(s$rules)) return(invisible())
  cat("Joins by rule: ", paste0(names(s$rules), " ", s$rules, collapse = ", "), "\n", sep = "")
}

# Counts of each rule, most frequent first, ties by name.
table_rules <- function(rule) {
  if (!length(rule)) return(stats::setNames(integer(0), character(0)))
  counts <- table(rule)
  counts <- counts[order(-counts, names(counts))]
  stats::setNames(as.integer(counts), names(counts))
}

fmt_count <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

# The connected components of `n` rows under the joins `from`-`to` (row
# numbers). Returns `groups`, numbered by first appearance as
# find_duplicates() numbers them, and `merged`: for each join, whether it
# joined two components (the joins that are not merely redundant), so that
# the merged joins number exactly n - groups. Union by the smaller row and
# path halving keep each join near constant work.
join_components <- function(n, from, to) {
  parent <- seq_len(n)
  merged <- logical(length(from))
  find <- function(i) {
    while (parent[[i]] != i) {
      parent[[i]] <<- parent[[parent[[i]]]]
      i <- parent[[i]]
    }
    i
  }
  for (e in seq_along(from)) {
    a <- find(from[[e]])
    b <- find(to[[e]])
    if (a == b) next
    if (a < b) parent[[b]] <- a else parent[[a]] <- b
    merged[[e]] <- TRUE
  }
  # Point every row at its root; each pass halves the longest path.
  repeat {
    up <- parent[parent]
    if (identical(up, parent)) break
    parent <- up
  }
  list(groups = match(parent, unique(parent)), merged = merged)
}
