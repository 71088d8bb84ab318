# The counts of the identification stage of a PRISMA 2020 flow diagram, and
# the overlap of the sources searched, from the records and their groups.

#' Records per source, duplicates removed, and the overlap of sources
#'
#' Counts what the identification box of a PRISMA 2020 flow diagram reports:
#' the records identified in each source (database, register or file), the
#' duplicate records removed, and the records left after removing them;
#' and how the sources overlap: how many works each source found, and how
#' many each pair of sources found both.
#'
#' Every number comes from the groups, and the join log behind them:
#' \itemize{
#'   \item `identified` is the number of rows of `x`, `after` the number of
#'     groups (works), and `removed` is `identified - after`.
#'   \item `found` is a logical matrix with one row per group (named by its
#'     id in `groups`) and one column per source: whether the source holds a
#'     record of that work. The overlap is `crossprod(found)`: its diagonal
#'     is the works each source found, and cell `[a, b]` the works both found;
#'     `which(found[, a] & found[, b])` names the groups behind a cell.
#'   \item `removed_within` counts the records a source holds of a work it
#'     already holds (`records - works` per source, summed), and
#'     `removed_across` the rest.
#'   \item `rules` counts the duplicates removed by each rule of the join
#'     log (the `"pairs"` attribute of `groups`): each join that brought two
#'     groups together removes one record, so the counts add up to `removed`
#'     when the log explains every group, as it does for the groups
#'     [find_duplicates()] and [apply_review()] return.
#' }
#'
#' @param x A data frame of references, as [read_refs()] returns it; for
#'   `print()`, the counts.
#' @param groups One group id per row of `x`, as [find_duplicates()] or
#'   [apply_review()] returns.
#' @param source Where each record came from: the name of a column of `x`
#'   (by default `file`, which [read_refs()] fills with the path read; paths
#'   are shown by their file names), or a vector with one value per row.
#'   Records without a source are counted under `"(unknown)"`.
#' @return A list of class `morvanel_prisma`: `identified`, `removed`,
#'   `removed_within`, `removed_across` and `after` (numbers), `sources` (a
#'   data frame with one row per source: `source`, `records`, `works`,
#'   `duplicates` within the source and `only_here`, the works no other
#'   source found), `overlap` (an integer matrix of sources by sources),
#'   `found` (see Details) and `rules` (duplicates removed per rule, or
#'   `NULL` when `groups` has no join log). `print()` shows the counts and
#'   the overlap; `plot()` draws the overlap.
#' @seealso [plot.morvanel_prisma()] for the overlap drawn.
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin", "Efficacy of batroxobin.",
#'             "Another work", "A third work"),
#'   author = c("Zhai, Q. J.", "Zhai, Qiong Jie", "Smith, A.", "Jones, B."),
#'   year = 2010, pages = c("73-6", "73-76", "1-9", "10-19"),
#'   database = c("Embase", "MEDLINE", "MEDLINE", "Scopus")
#' )
#' counts <- prisma_counts(refs, source = "database")
#' counts
#' counts$overlap
#' @section Errors:
#' `x` that is not a data frame, `groups` that does not hold one whole
#' number per row, or `source` that is neither a column name nor a vector
#' with one value per row, is an error; so are more sources than can be
#' crossed with the works (more than 10^8 cells of `found`), which happens
#' when `source` names each record rather than where it came from.
#' @export
prisma_counts <- function(x, groups = find_duplicates(x), source = "file") {
  check_refs_table(x)
  check_groups(groups, nrow(x))
  src <- record_sources(x, source)
  g <- match(groups, unique(groups))
  labels <- sort(unique(src))
  s <- match(src, labels)
  if (length(labels) > 1L && as.double(length(unique(g))) * length(labels) > 1e8) {
    abort_morvanel(sprintf(paste("`source` gives %s sources for %s works, too many to cross;",
                                 "give the database or file of each record, not its own id"),
                           fmt_count(length(labels)), fmt_count(length(unique(g)))))
  }
  found <- matrix(FALSE, length(unique(g)), length(labels),
                  dimnames = list(as.character(unique(groups)), labels))
  found[cbind(g, s)] <- TRUE
  overlap <- crossprod(found)
  storage.mode(overlap) <- "integer"
  records <- tabulate(s, length(labels))
  works <- colSums(found)
  sources <- data.frame(source = labels, records = records, works = as.integer(works),
                        duplicates = as.integer(records - works),
                        only_here = as.integer(colSums(found & rowSums(found) == 1L)))
  n <- nrow(x)
  after <- nrow(found)
  structure(list(identified = n, removed = n - after,
                 removed_within = sum(sources$duplicates),
                 removed_across = n - after - sum(sources$duplicates), after = after,
                 sources = sources, overlap = overlap, found = found,
                 rules = removed_by_rule(attr(groups, "pairs"), groups, n)),
            class = "morvanel_prisma")
}

# The source of each row: a column of `x` named by `source`, or `source`
# itself; file paths by their names where that keeps them apart.
record_sources <- function(x, source) {
  bad <- "`source` must be the name of a column of `x` or a vector with one value per row"
  named <- is.character(source) && length(source) == 1L && !is.na(source)
  col <- if (named) match_column(names(x), tolower(source))
  if (length(col) && is.na(col) && nrow(x) != 1L) {
    abort_morvanel(sprintf("`source` \"%s\" is not a column of `x`", source))
  }
  if (length(col) && !is.na(col)) {
    source <- x[[col]]
    if (identical(tolower(col), "file")) {
      short <- basename(as.character(source))
      same <- length(unique(short)) == length(unique(as.character(source)))
      if (same) source <- short
    }
  }
  if (!is.atomic(source) || !is.null(dim(source)) || length(source) != nrow(x)) {
    abort_morvanel(bad)
  }
  source <- as.character(source)
  source[is.na(source) | !nzchar(trimws(source))] <- "(unknown)"
  source
}

# Duplicates removed by each rule: the joins of the log that brought two
# groups together, in the log's order. NULL without a log.
removed_by_rule <- function(pairs, groups, n) {
  if (is.null(pairs)) return(NULL)
  inside <- groups[pairs$row1] == groups[pairs$row2]
  merged <- join_components(n, as.integer(pairs$row1[inside]),
                            as.integer(pairs$row2[inside]))$merged
  table_rules(pairs$rule[inside][merged])
}

#' @rdname prisma_counts
#' @param ... Not used.
#' @export
print.morvanel_prisma <- function(x, ...) {
  cat("Identification (PRISMA 2020)\n")
  cat(sprintf("Records identified: %s, from %d sources\n", fmt_count(x$identified),
              nrow(x$sources)))
  w <- max(nchar(x$sources$source))
  for (i in seq_len(nrow(x$sources))) {
    cat(sprintf("  %-*s %s\n", w, x$sources$source[[i]], fmt_count(x$sources$records[[i]])))
  }
  cat(sprintf("Duplicate records removed: %s (%s within a source, %s across sources)\n",
              fmt_count(x$removed), fmt_count(x$removed_within),
              fmt_count(x$removed_across)))
  if (length(x$rules)) {
    cat("  by rule: ", paste0(names(x$rules), " ", x$rules, collapse = ", "), "\n", sep = "")
  }
  cat(sprintf("Records after duplicates removed: %s\n", fmt_count(x$after)))
  cat("Works found by each source (diagonal) and by each pair of sources:\n")
  print(x$overlap)
  invisible(x)
}

#' Draw the overlap of sources
#'
#' Draws the works found by each combination of sources, as bars over a grid
#' of dots that marks the sources of each combination (combinations with the
#' most works first), or the works found by each pair of sources as a heat
#' map whose diagonal is the works of each source.
#'
#' @param x Counts from [prisma_counts()].
#' @param type `"combinations"` for the bars, `"pairs"` for the heat map.
#' @param n The most combinations drawn.
#' @param ... Passed to [graphics::barplot()] or [graphics::image()].
#' @return `x`, invisibly.
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin", "Efficacy of batroxobin.",
#'             "Another work", "A third work"),
#'   author = c("Zhai, Q. J.", "Zhai, Qiong Jie", "Smith, A.", "Jones, B."),
#'   year = 2010, pages = c("73-6", "73-76", "1-9", "10-19"),
#'   database = c("Embase", "MEDLINE", "MEDLINE", "Scopus")
#' )
#' counts <- prisma_counts(refs, source = "database")
#' plot(counts)
#' plot(counts, type = "pairs")
#' @export
plot.morvanel_prisma <- function(x, type = c("combinations", "pairs"), n = 20, ...) {
  type <- check_choice(type, c("combinations", "pairs"), "type")
  check_whole_number(n, "n", 1)
  if (x$after == 0L) abort_morvanel("`x` counts no records, so there is no overlap to draw")
  if (type == "pairs") plot_pairs(x$overlap, ...) else plot_combinations(x$found, n, ...)
  invisible(x)
}

plot_combinations <- function(found, n, ...) {
  # One code per combination, built column by column, not row by row.
  combo <- do.call(paste, c(lapply(seq_len(ncol(found)), function(j) {
    ifelse(found[, j], as.character(j), "")
  }), sep = ","))
  combo <- gsub("^,+|,+$", "", gsub(",{2,}", ",", combo))
  counts <- sort(table(combo), decreasing = TRUE)
  counts <- counts[seq_len(min(n, length(counts)))]
  k <- ncol(found)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::layout(matrix(1:2, 2L), heights = c(3, 1 + 0.25 * k))
  left <- max(4, 0.5 * max(nchar(colnames(found))))
  graphics::par(mar = c(0.5, left, 2, 1))
  mids <- graphics::barplot(as.vector(counts), ylab = "works", col = "grey40",
                            main = "Works found by each combination of sources", ...)
  graphics::par(mar = c(1, left, 0, 1))
  graphics::plot(range(mids) + c(-0.6, 0.6), c(0.5, k + 0.5), type = "n", axes = FALSE,
                 xlab = "", ylab = "", xaxs = "i",
                 xlim = graphics::par("usr")[1:2])
  graphics::axis(2, at = seq_len(k), labels = colnames(found), las = 1, tick = FALSE)
  for (i in seq_along(counts)) {
    on <- as.integer(strsplit(names(counts)[[i]], ",", fixed = TRUE)[[1L]])
    graphics::points(rep(mids[[i]], k), seq_len(k), pch = 19,
                     col = ifelse(seq_len(k) %in% on, "grey10", "grey85"))
    if (length(on) > 1L) graphics::segments(mids[[i]], min(on), mids[[i]], max(on), lwd = 2)
  }
}

plot_pairs <- function(overlap, ...) {
  k <- ncol(overlap)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  left <- max(4, 0.5 * max(nchar(colnames(overlap))))
  graphics::par(mar = c(left, left, 2, 1))
  graphics::image(seq_len(k), seq_len(k), overlap[, rev(seq_len(k)), drop = FALSE],
                  axes = FALSE,
                  xlab = "", ylab = "", main = "Works found by each pair of sources", ...)
  graphics::axis(1, at = seq_len(k), labels = colnames(overlap), las = 2, tick = FALSE)
  graphics::axis(2, at = seq_len(k), labels = rev(colnames(overlap)), las = 1, tick = FALSE)
  dark <- as.vector(overlap) > max(overlap) / 2
  graphics::text(rep(seq_len(k), k), rep(rev(seq_len(k)), each = k), as.vector(overlap),
                 col = ifelse(dark, "white", "black"))
}
