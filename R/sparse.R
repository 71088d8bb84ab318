# Sparse document-term matrices as the text-mining functions read them.

# A document-term matrix read by documents: for document d, the 0-based term
# ids i[(p[d] + 1):p[d + 1]] with values x, in term order.
as_row_sparse <- function(x) {
  if (is.data.frame(x) || !(is.matrix(x) || methods::is(x, "Matrix"))) {
    abort_morvanel("`x` must be a document-term matrix (a base matrix or a Matrix) or a list")
  }
  if (is.matrix(x) && !(is.numeric(x) || is.logical(x))) {
    abort_morvanel("`x` must be a numeric matrix")
  }
  if (is.matrix(x)) x <- Matrix::Matrix(x, sparse = TRUE)
  tx <- methods::as(methods::as(methods::as(Matrix::t(x), "CsparseMatrix"), "generalMatrix"),
                    "dMatrix")
  list(i = tx@i, p = tx@p, x = tx@x, n_docs = ncol(tx), n_terms = nrow(tx),
       terms = rownames(tx), doc_names = colnames(tx))
}

# Document numbers 1, 2, ... each repeated by its count, as the factor that
# split() wants (built directly: factor() would sort and match them).
doc_factor <- function(counts) {
  structure(rep.int(seq_along(counts), counts), levels = as.character(seq_along(counts)),
            class = "factor")
}
