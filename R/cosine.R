#' Cosine similarity of documents
#'
#' Computes the cosine similarity of every pair of documents, each a sparse
#' vector of term weights (counts, tf-idf, or any real values). Only
#' documents that share a term are ever compared, so sparse corpora are
#' quick; the result is a full n-by-n matrix.
#'
#' Similarities are clamped from above at 1, so rounding never pushes a
#' value past it; negative weights can give negative similarities, which are
#' not clamped. A document whose weights are all zero (or that has none) has
#' `NA` in its whole row and column. `NA` or `NaN` weights propagate.
#'
#' @param x The documents: a document-term matrix of weights (a
#'   `Matrix::dgCMatrix` or a base matrix, documents in rows); a list of
#'   integer vectors of 1-based word ids, each occurrence weighing 1; or
#'   `list(ids = , weights = )`, two lists of the same length whose elements
#'   give each document's 1-based word ids and their weights. A document that
#'   names a word twice is not merged: both entries count.
#' @return A symmetric numeric matrix with one row and one column per
#'   document, named by the document names (the row names of `x`, or the
#'   names of the list).
#' @seealso [most_similar()] for each document's nearest neighbours.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'           c = "cats sleep while dogs run")
#' sim <- cosine_sim(doc_term_matrix(text, min_count = 1))
#' round(sim, 3)
#'
#' cosine_sim(list(ids = list(c(1L, 2L), c(2L, 3L)), weights = list(c(1, 2), c(2, 1))))
#' @section Errors:
#' A list that is neither a list of word-id vectors nor `list(ids, weights)` of
#' the same length, a word id that is not a whole number of 1 or more, a
#' document with a different number of weights than ids, or a matrix that is
#' not numeric is an error naming the offending argument or element.
#' @export
cosine_sim <- function(x) {
  docs <- cosine_docs(x)
  sim <- native_errors(.Call(`_morvanel_cosine_sparse_cpp`, docs$ids, docs$weights,
                             docs$vocab_size))
  if (!is.null(docs$names)) dimnames(sim) <- list(docs$names, docs$names)
  sim
}

#' Most similar documents
#'
#' Lists, for every document, the `n` other documents most similar to it.
#'
#' @param sim A similarity matrix from [cosine_sim()] (any square numeric
#'   matrix will do), a square `Matrix`, or a sparse similarity such as
#'   [nearest_neighbors()] gives with `sparse = TRUE`. In a sparse matrix only
#'   the stored entries are candidates: an entry that is not stored is no
#'   similarity.
#' @param n Number of neighbours per document (fewer where fewer have a
#'   similarity that is not `NA`).
#' @return A data frame with columns `document`, `neighbor`, `similarity`
#'   and `rank` (the columns of [nearest_neighbors()]), ordered by document
#'   and rank; ties keep the column order. Documents are given by name when
#'   `sim` has row names, else by index. (Earlier versions gave `document`,
#'   `rank`, `neighbour` and `similarity`.)
#' @seealso [nearest_neighbors()], which finds the neighbours without the
#'   full matrix.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'           c = "cats sleep while dogs run")
#' most_similar(cosine_sim(doc_term_matrix(text, min_count = 1)), n = 1)
#' @section Errors:
#' `sim` that is not a square numeric matrix, or `n` that is not a whole
#' number of 1 or more, is an error.
#' @export
most_similar <- function(sim, n = 5) {
  sparse <- methods::is(sim, "sparseMatrix")
  if (methods::is(sim, "Matrix") && !sparse) sim <- as.matrix(sim)
  if (!sparse) {
    check_square_matrix(sim, "sim")
  } else if (nrow(sim) != ncol(sim)) {
    abort_morvanel("`sim` must be a square numeric matrix")
  }
  check_whole_number(n, "n", min = 1)
  labels <- rownames(sim)
  if (is.null(labels)) labels <- seq_len(nrow(sim))
  if (sparse) {
    top <- top_stored(sim, n)
  } else {
    if (!is.double(sim)) storage.mode(sim) <- "double"
    top <- native_errors(.Call(`_morvanel_top_columns_cpp`, sim, as.integer(n)))
  }
  doc <- rep.int(seq_len(nrow(sim)), top$count)
  data.frame(document = labels[doc], neighbor = labels[top$neighbor],
             similarity = top$similarity, rank = sequence(top$count))
}

# The n best stored entries of each row of a sparse square matrix, off the
# diagonal and not NA, in the layout of the native selection: counts per row,
# then neighbours and similarities row after row.
top_stored <- function(sim, n) {
  tx <- methods::as(methods::as(methods::as(Matrix::t(sim), "CsparseMatrix"), "generalMatrix"),
                    "dMatrix")
  row <- rep.int(seq_len(ncol(tx)), diff(tx@p))
  col <- tx@i + 1L
  keep <- row != col & !is.na(tx@x)
  row <- row[keep]
  col <- col[keep]
  x <- tx@x[keep]
  o <- order(row, -x, col, method = "radix")
  rank <- sequence(tabulate(row, ncol(tx)))
  o <- o[rank <= n]
  list(count = tabulate(row[o], ncol(tx)), neighbor = col[o], similarity = x[o])
}

# Each document's 0-based word ids and weights, with the vocabulary size and
# the document names.
cosine_docs <- function(x) {
  if (is.list(x) && !is.data.frame(x)) {
    # The two parts are recognised by name, in either order.
    if (length(x) == 2L && setequal(names(x), c("ids", "weights"))) {
      if (!is.list(x$ids) || !is.list(x$weights) || length(x$ids) != length(x$weights)) {
        abort_morvanel("`x$ids` and `x$weights` must be lists of the same length")
      }
      ids <- check_word_ids(x$ids, "x$ids")
      weights <- check_weights(x$weights, ids, "x$weights")
      doc_names <- names(x$ids)
    } else {
      ids <- check_word_ids(x)
      weights <- lapply(ids, function(d) rep(1, length(d)))
      doc_names <- names(x)
    }
    # Only the words used get an id, in their order: the similarities are the
    # same, and a huge id cannot make the index huge.
    used <- sort(unique(unlist(ids, use.names = FALSE)))
    return(list(ids = lapply(ids, function(d) match(d, used) - 1L), weights = weights,
                vocab_size = length(used), names = doc_names))
  }
  m <- as_row_sparse(x)
  doc <- doc_factor(diff(m$p))
  list(ids = unname(split(m$i, doc)), weights = unname(split(m$x, doc)),
       vocab_size = m$n_terms, names = m$doc_names)
}
