# Citation networks and counts over linked cited references.

#' Citation networks
#'
#' Sparse matrices of the citation structure of a table, each cited work
#' counted once per citing record, so that a record merged from two
#' databases does not count its references twice.
#' \describe{
#'   \item{`cocitation`}{cited works by cited works: the number of records
#'     that cite both; the diagonal holds each work's citations;}
#'   \item{`coupling`}{records by records: the number of cited works both
#'     cite (bibliographic coupling); the diagonal holds each record's
#'     number of cited works;}
#'   \item{`direct`}{records by records: 1 where the row record cites the
#'     column record (local citations).}
#' }
#' @param cit A `morvanel_citations` object from [link_citations()].
#' @param type `"cocitation"`, `"coupling"` or `"direct"`.
#' @return A sparse [Matrix::Matrix] with row and column names (work labels,
#'   or row numbers of the table), with attributes `"citations"` (`cit`) and
#'   `"network"` (`type`) that [edge_documents()] reads.
#' @seealso [edge_documents()], [plot_citation_network()], [as_igraph()].
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'   "Smith, John, A title, Journal of the American Chemical Society, 123, 2, pp. 45-50, (2001)"))
#' cit <- link_citations(refs)
#' citation_network(cit, "cocitation")
#' @export
citation_network <- function(cit, type = c("cocitation", "coupling", "direct")) {
  check_citations(cit)
  type <- check_choice(type, c("cocitation", "coupling", "direct"), "type")
  a <- incidence(cit)
  net <- switch(type,
                cocitation = Matrix::crossprod(a),
                coupling = Matrix::tcrossprod(a),
                direct = direct_citations(cit))
  net <- methods::as(methods::as(net, "CsparseMatrix"), "generalMatrix")
  if (type == "cocitation") {
    dimnames(net) <- list(cit$works$label, cit$works$label)
  } else {
    dimnames(net) <- list(as.character(seq_len(cit$n_records)),
                          as.character(seq_len(cit$n_records)))
  }
  attr(net, "citations") <- cit
  attr(net, "network") <- type
  net
}

check_citations <- function(cit) {
  if (!inherits(cit, "morvanel_citations")) {
    abort_morvanel("`cit` must be a morvanel_citations object from link_citations()")
  }
  invisible(cit)
}

# Records by cited works, 1 where the record cites the work.
incidence <- function(cit) {
  once <- cit$refs[!cit$refs$repeated, , drop = FALSE]
  Matrix::sparseMatrix(i = once$row, j = once$work, x = 1,
                       dims = c(cit$n_records, nrow(cit$works)))
}

direct_citations <- function(cit) {
  once <- cit$refs[!cit$refs$repeated, c("row", "work"), drop = FALSE]
  rec <- cit$records[!is.na(cit$records$work), c("row", "work"), drop = FALSE]
  edges <- merge(once, rec, by = "work", suffixes = c("", "_cited"))
  edges <- edges[edges$row != edges$row_cited, , drop = FALSE]
  edges <- edges[!duplicated(edges[, c("row", "row_cited")]), , drop = FALSE]
  Matrix::sparseMatrix(i = edges$row, j = edges$row_cited, x = 1,
                       dims = c(cit$n_records, cit$n_records))
}

#' The documents behind an edge
#'
#' @param net A network from [citation_network()].
#' @param from,to The two ends of the edge, as indices (cited-work ids or
#'   row numbers) or names.
#' @return For co-citation, the rows of the table that cite both works; for
#'   coupling, the cited works (rows of `works` of [link_citations()]) both
#'   records cite; for direct citation, the cited references of `from` that
#'   link to `to`, with the evidence of their link.
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7"))
#' net <- citation_network(link_citations(refs), "cocitation")
#' edge_documents(net, 1, 2)
#' @export
edge_documents <- function(net, from, to) {
  cit <- attr(net, "citations")
  type <- attr(net, "network")
  if (is.null(cit) || is.null(type)) abort_morvanel("`net` must come from citation_network()")
  from <- edge_end(net, from, "from")
  to <- edge_end(net, to, "to")
  once <- cit$refs[!cit$refs$repeated, , drop = FALSE]
  switch(type,
         cocitation = intersect(once$row[once$work == from], once$row[once$work == to]),
         coupling = cit$works[intersect(once$work[once$row == from],
                                        once$work[once$row == to]), , drop = FALSE],
         direct = {
           work <- cit$records$work[to]
           cit$refs[cit$refs$row == from & !is.na(work) & cit$refs$work %in% work, ,
                    drop = FALSE]
         })
}

edge_end <- function(net, x, name) {
  if (is.character(x) && length(x) == 1L) x <- match(x, rownames(net))
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1 || x > nrow(net) || x != round(x)) {
    abort_morvanel(sprintf("`%s` must be one index or name of the network's nodes", name))
  }
  as.integer(x)
}

#' Local and global citation counts
#'
#' @param cit A `morvanel_citations` object from [link_citations()].
#' @return A data frame with one row per row of the table: `row`, `work`
#'   (its cited-work id, `NA` if no record cites it), `local` (the records
#'   of the table that cite it) and `global` (the database's own count, from
#'   `times_cited` or `cited_by`), ordered by `local`, then `global`.
#' @examples
#' x <- data.frame(author = c("Smith, John", "Doe, Ann"), year = c("2001", "2005"),
#'                 journal = c("Journal of the American Chemical Society", "Nature"),
#'                 volume = c("123", "3"), pages = c("45-50", "7-9"), times_cited = c(10, 2),
#'                 cited_references = c(NA, "Smith J, 2001, J AM CHEM SOC, V123, P45"))
#' citation_counts(link_citations(x))
#' @export
citation_counts <- function(cit) {
  check_citations(cit)
  r <- cit$records
  r[order(-r$local, -ifelse(is.na(r$global), -1, r$global), r$row), , drop = FALSE]
}

#' The most cited works
#'
#' @param cit A `morvanel_citations` object from [link_citations()].
#' @param n The number of works.
#' @return The `n` rows of `cit$works` with the most citing records.
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'   "Smith, John, A title, Journal of the American Chemical Society, 123, 2, pp. 45-50, (2001)"))
#' most_cited(link_citations(refs), 1)
#' @export
most_cited <- function(cit, n = 10) {
  check_citations(cit)
  check_whole_number(n, "n", 1)
  w <- cit$works[order(-cit$works$citations, cit$works$work), , drop = FALSE]
  utils::head(w, n)
}

#' Plot the top of a citation network
#'
#' Draws the `n` nodes of largest weight (citations for co-citation, cited
#' works for coupling, local citations for direct citation) on a circle, with
#' edges as wide as their weight, in base graphics.
#'
#' @param net A network from [citation_network()].
#' @param n The number of nodes to draw.
#' @param labels Whether to write the node names.
#' @param ... Passed to [graphics::plot()].
#' @return `net`, invisibly.
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7"))
#' plot_citation_network(citation_network(link_citations(refs)))
#' @export
plot_citation_network <- function(net, n = 30, labels = TRUE, ...) {
  if (is.null(attr(net, "network"))) abort_morvanel("`net` must come from citation_network()")
  check_whole_number(n, "n", 1)
  check_flag(labels, "labels")
  weight <- if (attr(net, "network") == "direct") Matrix::colSums(net) else Matrix::diag(net)
  top <- utils::head(order(-weight), n)
  sub <- as.matrix(net[top, top, drop = FALSE])
  diag(sub) <- 0
  k <- length(top)
  angle <- 2 * pi * (seq_len(k) - 1) / max(k, 1)
  px <- cos(angle)
  py <- sin(angle)
  graphics::plot(px, py, type = "n", axes = FALSE, xlab = "", ylab = "", asp = 1,
                 xlim = c(-1.4, 1.4), ylim = c(-1.4, 1.4), ...)
  e <- which(sub > 0, arr.ind = TRUE)
  if (nrow(e)) {
    graphics::segments(px[e[, 1]], py[e[, 1]], px[e[, 2]], py[e[, 2]],
                       lwd = 0.5 + 3 * sub[e] / max(sub), col = "grey60")
  }
  graphics::points(px, py, pch = 19, cex = 0.6 + 2 * weight[top] / max(weight[top], 1))
  if (labels) {
    graphics::text(1.15 * px, 1.15 * py, substr(rownames(net)[top], 1, 30), cex = 0.6)
  }
  invisible(net)
}

#' Convert a citation network to igraph
#'
#' @param net A network from [citation_network()].
#' @return An igraph graph, weighted; directed for direct citation, undirected
#'   otherwise, without loops. Needs the igraph package.
#' @examples
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   refs <- data.frame(cited_references = c(
#'     "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'     "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7"))
#'   as_igraph(citation_network(link_citations(refs)))
#' }
#' @export
as_igraph <- function(net) {
  if (is.null(attr(net, "network"))) abort_morvanel("`net` must come from citation_network()")
  if (!requireNamespace("igraph", quietly = TRUE)) {
    abort_morvanel("as_igraph() needs the igraph package", "morvanel_error_dependency")
  }
  mode <- if (attr(net, "network") == "direct") "directed" else "undirected"
  m <- net
  attr(m, "citations") <- NULL
  attr(m, "network") <- NULL
  igraph::graph_from_adjacency_matrix(m, mode = mode, weighted = TRUE, diag = FALSE)
}
