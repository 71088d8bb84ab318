#' Term frequency - inverse document frequency weights
#'
#' Weights the counts of a document-term matrix so that terms common to many
#' documents count for little and rare shared terms for much, as
#' [cosine_sim()] and [nearest_neighbors()] are best given them. The weight
#' of term w in document d is \eqn{tf_{dw} \cdot \log(N / df_w)}{tf[d, w] *
#' log(N / df[w])}, where N is the number of documents and \eqn{df_w}{df[w]}
#' the number holding term w: a term in every document weighs 0, and a term
#' in no document keeps weight 0.
#'
#' @param x A document-term count matrix (a `Matrix` or a base matrix,
#'   documents in rows), as [doc_term_matrix()] makes.
#' @param tf The term frequency: `"count"` (the count itself), `"log"`
#'   (\eqn{1 + \log(count)}{1 + log(count)} for a non-zero count, damping
#'   words repeated within a document) or `"share"` (the count over the
#'   document's total, so long and short documents weigh alike).
#' @return A `Matrix::dgCMatrix` of the weights with the dimensions and
#'   dimnames of `x`; zero weights are not stored.
#' @examples
#' dtm <- doc_term_matrix(c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'                          c = "cats sleep while dogs run"), min_count = 1)
#' tfidf(dtm)
#' most_similar(cosine_sim(tfidf(dtm, tf = "log")), n = 1)
#' @section Errors:
#' `x` that is not a matrix of non-negative numbers, or `tf` that is not one
#' of the three, is an error naming the argument.
#' @export
tfidf <- function(x, tf = c("count", "log", "share")) {
  tf <- check_choice(tf, c("count", "log", "share"), "tf")
  if (is.data.frame(x) || !(is.matrix(x) || methods::is(x, "Matrix"))) {
    abort_morvanel("`x` must be a document-term matrix (a base matrix or a Matrix)")
  }
  m <- as_row_sparse(x)
  if (anyNA(m$x) || any(m$x < 0)) abort_morvanel("`x` must hold counts: non-negative numbers")
  # Read by documents: m$i are the 0-based terms of each document in turn.
  stored <- m$x > 0
  df <- tabulate(m$i[stored] + 1L, m$n_terms)
  idf <- ifelse(df > 0, log(m$n_docs / df), 0)
  doc <- rep.int(seq_len(m$n_docs), diff(m$p))
  w <- switch(tf,
              count = m$x,
              log = ifelse(m$x > 0, 1 + log(m$x), 0),
              share = m$x / rowsum(m$x, factor(doc, levels = seq_len(m$n_docs)))[doc])
  out <- Matrix::sparseMatrix(i = doc, j = m$i + 1L, x = w * idf[m$i + 1L],
                              dims = c(m$n_docs, m$n_terms),
                              dimnames = list(m$doc_names, m$terms), repr = "C")
  Matrix::drop0(out)
}
