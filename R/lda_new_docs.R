#' Topic proportions of new documents
#'
#' Places documents in the topics of a fitted model by Gibbs sampling with
#' the fitted topic-word distributions held fixed ("fold-in"): each token's
#' topic is drawn in turn with weights \eqn{(n_{dk} + \alpha)\phi_{kw}}{(n_dk
#' + alpha) phi[k, w]}, where \eqn{n_{dk}}{n_dk} counts the other tokens of
#' the document in topic k. Tokens start in random topics, as in
#' [fit_lda()]; the proportions are the mean of \eqn{(n_{dk} + \alpha) /
#' (n_d + K\alpha)}{(n_dk + alpha) / (n_d + K alpha)} over the sweeps after
#' `burn_in`. Every random number comes from R's uniform generator, so
#' [set.seed()] reproduces the result; the call uses one draw per known token
#' for the start and one per known token and sweep.
#'
#' Words that the model does not know are ignored; their number in each
#' document is the attribute `"unknown"` of the result. A document without
#' known words gets \eqn{1/K} in every topic.
#'
#' @param object A fit from [fit_lda()].
#' @param newdata The new documents: a document-term count matrix whose
#'   column names are terms (matched to the fit's vocabulary by name; without
#'   column names, its columns must be the fit's terms in order); a character
#'   vector of texts, tokenised by [doc_term_matrix()] over the fit's
#'   vocabulary; or, for a fit to word ids, a list of word-id vectors, each
#'   id at most the number of words of the fit.
#'   Missing: the fitted `theta`.
#' @param n_iter Number of sampling sweeps.
#' @param burn_in Number of first sweeps left out of the mean; less than
#'   `n_iter` (or 0 when `n_iter` is 0, which keeps the random start).
#' @param ... Passed to [doc_term_matrix()] when `newdata` is text: its
#'   `stopwords`, `numbers` and `min_length`, which should be those used for
#'   the fit.
#' @return A matrix of topic proportions, one row per new document (named by
#'   the document names) and one column per topic, with the attribute
#'   `"unknown"`: the number of tokens of each document not in the model.
#' @seealso [perplexity()] for held-out perplexity by the same sampler.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run")
#' set.seed(42)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 50)
#' predict(fit, c(new = "sleepy cats purr", other = "dogs bark at parrots"))
#' @section Errors:
#' `newdata` that is none of the accepted forms, a matrix whose terms cannot
#' be matched, a word id beyond the fit's vocabulary, counts that are not non-negative whole numbers, and `n_iter`
#' or `burn_in` out of range are errors naming the argument.
#' @export
predict.morvanel_lda <- function(object, newdata, n_iter = 100, burn_in = n_iter %/% 2, ...) {
  check_fit(object)
  if (missing(newdata)) return(object$theta)
  check_whole_number(n_iter, "n_iter", min = 0)
  check_burn_in(burn_in, n_iter)
  docs <- foldin_docs(object, newdata, ...)
  res <- foldin(object, docs, NULL, n_iter, burn_in)
  structure(res$theta, unknown = stats::setNames(docs$unknown, docs$doc_names))
}

#' Held-out perplexity of a topic model
#'
#' Measures how well a fitted model predicts documents it has not seen, so
#' that the number of topics can be chosen on held-out documents: fit models
#' with several `k` to the same training documents and take the `k` whose
#' perplexity on the held-out documents is lowest.
#'
#' The estimate is by document completion: the tokens of each document, in
#' the order [predict()] takes them, are split alternately into two halves;
#' the first half places the document in the topics by the fold-in sampler of
#' [predict()], and the perplexity is \eqn{\exp(-L / N)}{exp(-L / N)}, where
#' L is the log-likelihood of the second half under those proportions and the
#' fitted topics, \eqn{\sum \log \sum_k \theta_{dk}\phi_{kw}}{sum log sum_k
#' theta[d, k] phi[k, w]}, and N its number of tokens. Scoring tokens that
#' did not inform the proportions keeps the estimate from rewarding models
#' with more topics for fitting the held-out documents themselves. Unknown
#' words are left out. Draws come from R's random stream, as in [predict()].
#'
#' @param object A fit from [fit_lda()].
#' @param newdata Held-out documents in any form [predict()] takes. It must
#'   be given: a fit keeps no documents, and the perplexity of the training
#'   documents would reward overfitting.
#' @param n_iter,burn_in,... As for [predict()].
#' @return The perplexity, a single number (lower is better), with the
#'   attributes `"loglik"` (L) and `"tokens"` (N).
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' set.seed(1)
#' fit <- fit_lda(dtm[1:3, ], k = 2, n_iter = 50)
#' perplexity(fit, dtm[4, , drop = FALSE])
#' @section Errors:
#' As for [predict()]; held-out documents with fewer than two known tokens in
#' all give an error.
#' @export
perplexity <- function(object, ...) UseMethod("perplexity")

#' @rdname perplexity
#' @export
perplexity.morvanel_lda <- function(object, newdata, n_iter = 100, burn_in = n_iter %/% 2, ...) {
  check_fit(object)
  if (missing(newdata)) {
    abort_morvanel(paste("`newdata` must be given: the held-out documents to score.",
                         "The fit keeps no documents; search_k() holds some out for you"))
  }
  check_whole_number(n_iter, "n_iter", min = 0)
  check_burn_in(burn_in, n_iter)
  docs <- foldin_docs(object, newdata, ...)
  # Token r of a document (0-based, in entry order) goes to the fold-in half
  # when r is even: an entry starting at token s with count c has
  # ceiling((s + c) / 2) - ceiling(s / 2) of them.
  end <- ave_cumsum(docs$x, docs$p)
  start <- end - docs$x
  fold_x <- ceiling(end / 2) - ceiling(start / 2)
  eval_x <- docs$x - fold_x
  res <- foldin(object, utils::modifyList(docs, list(x = fold_x)),
                utils::modifyList(docs, list(x = eval_x)), n_iter, burn_in)
  n <- sum(res$tokens)
  if (n == 0) abort_morvanel("`newdata` holds too few known tokens to score")
  ll <- sum(res$loglik)
  structure(exp(-ll / n), loglik = ll, tokens = n)
}

#' Log-likelihood of a topic model
#'
#' The last recorded log-likelihood of the fit: the log-probability of the
#' training words given their final topic assignments, with the topic-word
#' distributions integrated out (the value [fit_lda()] records in
#' `fit$loglik`). It is `NA` for a fit with `n_iter = 0`. The degrees of
#' freedom count the free parameters of `phi` and `theta`,
#' \eqn{K(V - 1) + D(K - 1)}{K (V - 1) + D (K - 1)}; `nobs` is the number of
#' training tokens. For choosing `k`, prefer [perplexity()] on held-out
#' documents.
#'
#' @param object A fit from [fit_lda()].
#' @param ... Unused.
#' @return An object of class `logLik`.
#' @examples
#' set.seed(1)
#' fit <- fit_lda(list(c(1L, 2L, 1L), c(3L, 4L, 3L)), k = 2, n_iter = 20)
#' logLik(fit)
#' @export
logLik.morvanel_lda <- function(object, ...) {
  check_fit(object)
  ll <- object$loglik$loglik
  k <- object$settings$k
  structure(if (length(ll)) ll[length(ll)] else NA_real_,
            df = k * (ncol(object$phi) - 1) + nrow(object$theta) * (k - 1),
            nobs = if (is.null(object$doc_lengths)) NA_integer_ else sum(object$doc_lengths),
            class = "logLik")
}

#' Tidy data frames of a topic model
#'
#' The topic-word or document-topic probabilities of a fit in long form, with
#' the column names tidytext users know.
#'
#' @param x A fit from [fit_lda()].
#' @param matrix `"beta"` for the topic-word probabilities (`fit$phi`) or
#'   `"gamma"` for the document-topic proportions (`fit$theta`).
#' @param ... Unused.
#' @return For `"beta"`, a data frame with `topic` (integer), `term` and
#'   `beta`, one row per topic and term, topics varying fastest; for
#'   `"gamma"`, `document` (the document names, or row numbers when the
#'   documents have none), `topic` and `gamma`, documents varying fastest.
#' @examples
#' set.seed(1)
#' fit <- fit_lda(doc_term_matrix(c(a = "cats purr and cats sleep",
#'                                  b = "dogs bark and dogs run"), min_count = 1),
#'                k = 2, n_iter = 20)
#' head(tidy(fit))
#' tidy(fit, matrix = "gamma")
#' @importFrom generics tidy
#' @export
tidy.morvanel_lda <- function(x, matrix = c("beta", "gamma"), ...) {
  check_fit(x, "x")
  matrix <- check_choice(matrix, c("beta", "gamma"), "matrix")
  if (matrix == "beta") {
    data.frame(topic = rep(seq_len(nrow(x$phi)), times = ncol(x$phi)),
               term = rep(fit_terms(x), each = nrow(x$phi)),
               beta = as.vector(x$phi))
  } else {
    docs <- rownames(x$theta)
    if (is.null(docs)) docs <- seq_len(nrow(x$theta))
    data.frame(document = rep(docs, times = ncol(x$theta)),
               topic = rep(seq_len(ncol(x$theta)), each = nrow(x$theta)),
               gamma = as.vector(x$theta))
  }
}

#' Topic of each word of each document
#'
#' Adds to every document-term pair the topic most likely to have produced
#' that term in that document: the k with the largest
#' \eqn{\theta_{dk}\phi_{kw}}{theta[d, k] phi[k, w]} (the first on ties). The
#' model keeps no per-token assignments, so all occurrences of a term in a
#' document get the same topic.
#'
#' @param x A fit from [fit_lda()].
#' @param data The documents, which must be documents of the fit: a
#'   document-term matrix (rows named as the fit's documents, or in the same
#'   number and order), or a data frame with columns `document`, `term` and,
#'   optionally, `count`.
#' @param ... Unused.
#' @return A data frame with `document`, `term`, `count` and `.topic`
#'   (integer; `NA` for a term the model does not know), one row per non-zero
#'   document-term pair of a matrix, or per row of a data frame.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' set.seed(1)
#' fit <- fit_lda(dtm, k = 2, n_iter = 20)
#' augment(fit, dtm)
#' @importFrom generics augment
#' @export
augment.morvanel_lda <- function(x, data, ...) {
  check_fit(x, "x")
  if (missing(data)) abort_morvanel("`data` must be given: the fit keeps no documents")
  if (is.data.frame(data)) {
    if (!all(c("document", "term") %in% names(data))) {
      abort_morvanel("`data` must have columns `document` and `term`")
    }
    out <- data
    if (!"count" %in% names(out)) out$count <- rep(1L, nrow(out))
  } else {
    m <- as_row_sparse(data)
    docs <- m$doc_names
    if (is.null(docs)) docs <- seq_len(m$n_docs)
    terms <- m$terms
    if (is.null(terms)) terms <- as.character(seq_len(m$n_terms))
    row <- rep.int(seq_len(m$n_docs), diff(m$p))
    out <- data.frame(document = docs[row], term = terms[m$i + 1L], count = m$x)
  }
  theta_names <- rownames(x$theta)
  d <- if (is.null(theta_names) || is.numeric(out$document)) {
    out$document
  } else {
    match(as.character(out$document), theta_names)
  }
  if (anyNA(d) || any(d < 1 | d > nrow(x$theta) | d != round(d))) {
    abort_morvanel("`data` holds documents that are not documents of the fit; use predict() for new ones")
  }
  w <- match(as.character(out$term), fit_terms(x))
  known <- !is.na(w)
  topic <- rep(NA_integer_, nrow(out))
  if (any(known)) {
    score <- x$theta[d[known], , drop = FALSE] * t(x$phi)[w[known], , drop = FALSE]
    topic[known] <- max.col(score, ties.method = "first")
  }
  out$.topic <- topic
  out
}

check_fit <- function(x, name = "object") {
  if (!inherits(x, "morvanel_lda")) {
    abort_morvanel(sprintf("`%s` must be a fit from fit_lda()", name))
  }
}

check_burn_in <- function(burn_in, n_iter) {
  if (!is.numeric(burn_in) || length(burn_in) != 1 || is.na(burn_in) ||
      burn_in != round(burn_in) || burn_in < 0 || (n_iter > 0 && burn_in >= n_iter) ||
      (n_iter == 0 && burn_in != 0)) {
    abort_morvanel("`burn_in` must be a whole number from 0 to `n_iter` - 1")
  }
}

fit_terms <- function(fit) {
  terms <- colnames(fit$phi)
  if (is.null(terms)) as.character(seq_len(ncol(fit$phi))) else terms
}

# Cumulative sums of x restarting at each document of the compressed rows p.
ave_cumsum <- function(x, p) {
  if (!length(x)) return(x)
  total <- cumsum(x)
  before <- c(0, total)[p[-length(p)] + 1L]
  total - rep.int(before, diff(p))
}

# The new documents as compressed rows over the fit's word ids (0-based):
# p, i, x, the document names and the count of unknown tokens per document.
foldin_docs <- function(fit, newdata, ...) {
  terms <- fit_terms(fit)
  unknown <- NULL
  if (is.character(newdata) && is.null(dim(newdata))) {
    counts <- dtm_counts(newdata, min_count = 1, vocabulary = terms, ...)
    newdata <- counts$matrix
    unknown <- counts$unknown
  } else if (is.list(newdata) && !is.data.frame(newdata)) {
    ids <- check_word_ids(newdata, "newdata")
    check_known_ids(ids, length(terms))
    unknown <- numeric(length(ids))
    newdata <- Matrix::sparseMatrix(i = rep.int(seq_along(ids), lengths(ids)),
                                    j = unlist(ids, use.names = FALSE), x = 1,
                                    dims = c(length(ids), length(terms)),
                                    dimnames = list(names(newdata), terms))
  } else if (!(is.matrix(newdata) || methods::is(newdata, "Matrix"))) {
    abort_morvanel("`newdata` must be a document-term matrix, a character vector of texts or a list")
  }
  m <- tryCatch(as_row_sparse(newdata), error = function(e) {
    abort_morvanel(sub("`x`", "`newdata`", conditionMessage(e), fixed = TRUE))
  })
  if (anyNA(m$x) || any(m$x < 0) || any(m$x != round(m$x))) {
    abort_morvanel("`newdata` must hold counts: non-negative whole numbers")
  }
  col <- if (is.null(m$terms)) {
    if (m$n_terms != length(terms)) {
      abort_morvanel(sprintf("`newdata` has no column names and %d columns, not the %d terms of the fit",
                   m$n_terms, length(terms)))
    }
    seq_len(m$n_terms)
  } else {
    match(m$terms, terms)
  }
  j <- col[m$i + 1L]
  known <- !is.na(j)
  row <- rep.int(seq_len(m$n_docs), diff(m$p))
  if (is.null(unknown)) {
    unknown <- vapply(split(m$x[!known], factor(row[!known], levels = seq_len(m$n_docs))),
                      sum, numeric(1), USE.NAMES = FALSE)
  }
  list(p = c(0L, cumsum(tabulate(row[known], m$n_docs))), i = j[known] - 1L, x = m$x[known],
       doc_names = m$doc_names, unknown = unknown)
}

# Word ids name words of the fit: an id past its vocabulary is a fault of
# the caller's numbering, not an unknown word, and is refused.
check_known_ids <- function(ids, n_words) {
  for (d in seq_along(ids)) {
    beyond <- ids[[d]][ids[[d]] > n_words]
    if (length(beyond)) {
      abort_morvanel(sprintf("`newdata[[%d]]` holds word id %d, beyond the %d words of the fit",
                             d, beyond[[1L]], n_words))
    }
  }
  invisible(ids)
}

foldin <- function(fit, docs, eval, n_iter, burn_in) {
  if (is.null(eval)) eval <- list(p = integer(length(docs$p)), i = integer(0), x = numeric(0))
  bar <- progress_bar(n_iter, "Topics of new documents")
  res <- native_errors(.Call(`_morvanel_lda_foldin_cpp`, as.integer(docs$p), as.integer(docs$i),
                             as.double(docs$x), as.integer(eval$p), as.integer(eval$i),
                             as.double(eval$x), unname(fit$phi), as.double(fit$settings$alpha),
                             as.integer(n_iter), as.integer(burn_in), progress_callback(bar),
                             max(1L, as.integer(n_iter) %/% 100L)))
  progress_done(bar)
  dimnames(res$theta) <- list(docs$doc_names, rownames(fit$phi))
  res
}

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics augment
#' @export
generics::augment
