#' Nearest neighbours by cosine similarity
#'
#' Finds, for each document, its `k` most similar documents of a corpus,
#' without ever holding the full similarity matrix: the work goes a few
#' documents at a time, so memory grows with the number of documents times
#' `k`, not with its square. Compare a corpus with itself (`y = NULL`), or
#' new papers `y` against the corpus `x`.
#'
#' Each similarity is exactly, bit for bit, the value that [cosine_sim()]
#' gives for that pair: with `y`, the value that `cosine_sim()` of the corpus
#' followed by the new documents (`rbind(x, y)`, or the lists joined) holds
#' for it. Documents that share no word have similarity 0 and are never
#' neighbours; nor are documents with a similarity of exactly 0, `NA` or
#' `NaN`, so a document with no words, or only zero weights, has no
#' neighbours and is nobody's neighbour. Ties go to the document that comes
#' first in `x`, so the result does not depend on the number of threads.
#'
#' @param x The corpus: a document-term matrix (a `Matrix` or a base matrix,
#'   documents in rows) or a list of documents, in the forms [cosine_sim()]
#'   accepts.
#' @param y `NULL` to find each document's neighbours among the other
#'   documents of `x`, or new documents in the same form as `x` (a matrix with
#'   the columns of `x`; a list whose word ids mean the same words).
#' @param k Number of neighbours per document (fewer where fewer documents
#'   qualify).
#' @param min_sim Keep only neighbours with a similarity of at least this.
#' @param sparse `FALSE` for a data frame, `TRUE` for a sparse matrix.
#' @param threads Number of threads to compute with; the default is the
#'   option `morvanel.threads`, or 2.
#' @return With `sparse = FALSE`, a data frame with columns `document`,
#'   `neighbor`, `similarity` and `rank` (the columns of [most_similar()]),
#'   one row per neighbour, ordered by document and rank (rank 1 is the most
#'   similar; earlier versions named `document` `doc`). `document` is a
#'   document of `y` (of `x` when `y` is `NULL`), `neighbor` a document of
#'   `x`; each is
#'   given by name when its documents have names (row names, or list names),
#'   else by index. With `sparse = TRUE`, a `Matrix::dgCMatrix` with one row
#'   per document of `y` (or `x`) and one column per document of `x`, holding
#'   each row's neighbours' similarities, with the document names as
#'   dimnames.
#' @seealso [cosine_sim()] for the full matrix, [most_similar()] for the same
#'   listing from a similarity matrix.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'           c = "cats sleep while dogs run", d = "birds sing")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' nearest_neighbors(dtm, k = 2)
#'
#' new <- doc_term_matrix(c(e = "sleepy cats purr"), min_count = 1)
#' new <- new[, intersect(colnames(new), colnames(dtm)), drop = FALSE]
#' y <- Matrix::Matrix(0, 1, ncol(dtm), dimnames = list("e", colnames(dtm)), sparse = TRUE)
#' y[, colnames(new)] <- new
#' nearest_neighbors(dtm, y, k = 2)
#' nearest_neighbors(dtm, k = 1, sparse = TRUE)
#' @section Errors:
#' `x` or `y` that is not a document-term matrix or a list of documents as
#' [cosine_sim()] takes them, a `y` in another form than `x` or with other
#' columns, `k` or `threads` that is not a whole number of 1 or more,
#' `min_sim` that is not a single number, or `sparse` that is not `TRUE` or
#' `FALSE` is an error naming the argument.
#' @export
nearest_neighbors <- function(x, y = NULL, k = 10, min_sim = 0, sparse = FALSE,
                              threads = getOption("morvanel.threads", 2L)) {
  neighbors_impl(x, y, k, min_sim, sparse, threads)
}

# The work of nearest_neighbors(); `tile` (corpus documents whose sums are
# held at a time) is open to tests, so that small corpora take several.
neighbors_impl <- function(x, y, k, min_sim, sparse, threads, tile = 32768L) {
  check_whole_number(k, "k", min = 1)
  if (!is.numeric(min_sim) || length(min_sim) != 1L || is.na(min_sim)) {
    abort_morvanel("`min_sim` must be a single number")
  }
  check_flag(sparse, "sparse")
  check_whole_number(threads, "threads", min = 1)
  dx <- neighbor_docs(x, "x")
  dy <- if (is.null(y)) NULL else neighbor_docs(y, "y")
  if (!is.null(dy)) {
    if (dx$matrix != dy$matrix) {
      abort_morvanel("`y` must be of the same form as `x`: both matrices or both lists")
    }
    if (dx$matrix && (dx$n_terms != dy$n_terms ||
                      (!is.null(dx$terms) && !is.null(dy$terms) && !identical(dx$terms, dy$terms)))) {
      abort_morvanel("`y` must have the columns of `x`")
    }
  }
  if (dx$matrix) {
    vocab_size <- dx$n_terms
  } else {
    # Only the words used get an id, in their order, as in cosine_sim().
    used <- sort(unique(c(dx$ids, dy$ids)))
    dx$ids <- match(dx$ids, used) - 1L
    if (!is.null(dy)) dy$ids <- match(dy$ids, used) - 1L
    vocab_size <- length(used)
  }
  native <- function(d) if (is.null(d)) NULL else list(d$lengths, d$ids, d$weights)
  res <- native_errors(.Call(`_morvanel_neighbors_cpp`, native(dx), native(dy), vocab_size,
                             as.integer(k), as.double(min_sim), as.integer(threads),
                             as.integer(tile)))
  doc_names <- if (is.null(dy)) dx$names else dy$names
  n_docs <- length(res$count)
  if (sparse) {
    return(Matrix::sparseMatrix(i = rep.int(seq_len(n_docs), res$count), j = res$neighbor,
                                x = res$similarity, dims = c(n_docs, length(dx$lengths)),
                                dimnames = list(doc_names, dx$names), repr = "C"))
  }
  doc <- rep.int(seq_len(n_docs), res$count)
  data.frame(document = if (is.null(doc_names)) doc else doc_names[doc],
             neighbor = if (is.null(dx$names)) res$neighbor else dx$names[res$neighbor],
             similarity = res$similarity, rank = sequence(res$count))
}

# Documents laid end to end for the native routine: each document's length,
# then all word ids (0-based column numbers of a matrix; the 1-based ids of a
# list as given) and weights, with the document names.
neighbor_docs <- function(x, arg) {
  if (is.list(x) && !is.data.frame(x)) {
    if (length(x) == 2L && setequal(names(x), c("ids", "weights"))) {
      if (!is.list(x$ids) || !is.list(x$weights) || length(x$ids) != length(x$weights)) {
        abort_morvanel(sprintf("`%s$ids` and `%s$weights` must be lists of the same length",
                               arg, arg))
      }
      ids <- check_word_ids(x$ids, paste0(arg, "$ids"))
      weights <- unlist(check_weights(x$weights, ids, paste0(arg, "$weights")),
                        use.names = FALSE)
      doc_names <- names(x$ids)
    } else {
      ids <- check_word_ids(x, arg)
      weights <- NULL
      doc_names <- names(x)
    }
    flat <- unlist(ids, use.names = FALSE)
    return(list(matrix = FALSE, lengths = lengths(ids), ids = as.integer(flat),
                weights = if (is.null(weights)) rep(1, length(flat)) else as.double(weights),
                names = doc_names))
  }
  if (is.matrix(x) && !(is.numeric(x) || is.logical(x))) {
    abort_morvanel(sprintf("`%s` must be a numeric matrix", arg))
  }
  if (is.data.frame(x) || !(is.matrix(x) || methods::is(x, "Matrix"))) {
    abort_morvanel(sprintf(
      "`%s` must be a document-term matrix (a base matrix or a Matrix) or a list", arg))
  }
  m <- as_row_sparse(x)
  list(matrix = TRUE, lengths = diff(m$p), ids = m$i, weights = m$x, names = m$doc_names,
       n_terms = m$n_terms, terms = m$terms)
}
