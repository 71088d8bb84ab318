#' Fit an LDA topic model
#'
#' Fits a Latent Dirichlet Allocation topic model by collapsed Gibbs sampling.
#' Every random number comes from R's uniform generator, so [set.seed()] makes
#' a fit reproducible, and a fit advances R's random stream by exactly one
#' draw per token for the initial topics plus one per token per sweep.
#'
#' A document-term matrix gives each document its tokens in column order,
#' every term repeated as often as it counts. A list gives the tokens of each
#' document as 1-based word ids, in order.
#'
#' @param x The corpus: a document-term count matrix (a `Matrix::dgCMatrix`
#'   or a base matrix of non-negative whole numbers, documents in rows, terms
#'   in columns named by the vocabulary), as made by [doc_term_matrix()]; or a
#'   list of integer vectors of 1-based word ids, one per document.
#' @param k Number of topics.
#' @param alpha,beta Symmetric Dirichlet priors on the topic proportions of a
#'   document and on the word distribution of a topic; positive.
#' @param n_iter Number of sampling sweeps over all tokens; 0 keeps the random
#'   initial assignment.
#' @param loglik_every Record the log-likelihood every this many sweeps; the
#'   last sweep is always recorded.
#' @param sampler `"exact"` (the default) or `"sparse"`; see the section
#'   Samplers.
#' @return An object of class `morvanel_lda`, a list with
#'   \describe{
#'     \item{phi}{the topic-word probabilities, `k` rows (topics) by one
#'       column per term, named by the vocabulary}
#'     \item{theta}{the document-topic proportions, one row per document,
#'       named by the document names, by `k` columns}
#'     \item{loglik}{a data frame of the recorded log-likelihood of the words
#'       given the topics: `iteration` and `loglik`}
#'     \item{settings}{a list of `k`, `alpha`, `beta`, `n_iter`,
#'       `loglik_every` and `sampler`}
#'     \item{doc_lengths}{the number of tokens of each document}
#'   }
#'   Both matrices are estimated from the final state of the chain.
#' @seealso [top_terms()] for the most probable terms of each topic,
#'   [predict()][predict.morvanel_lda()] for the topics of new documents,
#'   [perplexity()] for choosing `k` on held-out documents, and [tidy()] and
#'   [augment()] for tidy data frames.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'           c = "cats sleep while dogs run")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' set.seed(42)
#' fit <- fit_lda(dtm, k = 2, n_iter = 50)
#' fit
#' top_terms(fit, n = 3)
#'
#' # the same corpus as word ids
#' fit_lda(list(c(1L, 2L, 1L), c(3L, 4L, 3L)), k = 2, n_iter = 20)
#' @section Samplers:
#' Both samplers are collapsed Gibbs samplers: each sweep visits every token
#' in document order and draws its topic from its conditional distribution
#' given all other assignments, so both produce Markov chains with the same
#' transition law and the same posterior, and their estimates and
#' log-likelihood traces agree in distribution over seeds.
#'
#' `"exact"` computes the weight of every topic for every token, so a sweep
#' costs the number of tokens times `k`. It is the default, and it is the
#' reference: its draws are fixed by the seed and stay the same from release
#' to release.
#'
#' `"sparse"` splits each token's weight into three parts (the prior part,
#' shared by all topics; a part over the topics of the token's document; a
#' part over the topics its word is assigned to elsewhere) and keeps their
#' totals up to date as tokens move, so that a draw costs about the number
#' of topics the document and the word actually use (Yao, Mimno and McCallum,
#' 2009). It draws from the same distribution, not the same topics: under one
#' seed it gives a different chain from `"exact"`, and a fit under one
#' sampler cannot be reproduced draw for draw by the other. It consumes the
#' same random numbers (one per token initially and per token per sweep) and
#' is equally reproducible from [set.seed()]. Use it when `k` is large
#' (a few hundred topics or more), where it is several times faster; with
#' few topics the exact sampler is as fast or faster. Report the sampler in
#' a methods section; `fit$settings$sampler` records it.
#'
#' @section Progress:
#' A fit shows a progress bar (through cli) unless
#' `options(morvanel.progress = FALSE)`; the bar changes no result.
#'
#' @section Errors:
#' A `sampler` other than `"exact"` or `"sparse"`;
#' `k`, `n_iter` or `loglik_every` that is not a whole number in range,
#' `alpha` or `beta` that is not a positive number, a corpus without documents
#' or terms, counts that are not non-negative whole numbers, word ids below 1,
#' and a `k` so large that k times the number of terms or documents reaches
#' 2^31 are errors naming the argument.
#' @export
fit_lda <- function(x, k, alpha = 0.1, beta = 0.01, n_iter = 500, loglik_every = 10,
                    sampler = c("exact", "sparse")) {
  sampler <- check_choice(sampler, c("exact", "sparse"), "sampler")
  check_whole_number(k, "k", min = 1)
  check_positive_number(alpha, "alpha")
  check_positive_number(beta, "beta")
  check_whole_number(n_iter, "n_iter", min = 0)
  check_whole_number(loglik_every, "loglik_every", min = 1)
  corpus <- lda_corpus(x)
  if (length(corpus$docs) == 0) abort_morvanel("`x` holds no document")
  if (corpus$vocab_size == 0) abort_morvanel("`x` has no term")
  if (as.double(k) * max(corpus$vocab_size, length(corpus$docs)) > .Machine$integer.max) {
    abort_morvanel(sprintf(paste0("`k` = %s is too large for %d documents and %d terms: ",
                                  "k times either count must stay below 2^31"),
                           format(k), length(corpus$docs), corpus$vocab_size))
  }
  bar <- progress_bar(n_iter, "Fitting topics")
  tick <- progress_callback(bar)
  res <- native_errors(.Call(`_morvanel_lda_fit_cpp`, corpus$docs, corpus$vocab_size,
                             as.integer(k), as.double(alpha), as.double(beta),
                             as.integer(n_iter), as.integer(loglik_every),
                             match(sampler, c("exact", "sparse")) - 1L, tick,
                             max(1L, as.integer(n_iter) %/% 100L)))
  progress_done(bar)
  topics <- paste0("topic", seq_len(k))
  dimnames(res$phi) <- list(topics, corpus$terms)
  dimnames(res$theta) <- list(corpus$doc_names, topics)
  structure(
    list(
      phi = res$phi,
      theta = res$theta,
      loglik = data.frame(iteration = res$loglik_iter, loglik = res$loglik),
      settings = list(k = as.integer(k), alpha = alpha, beta = beta,
                      n_iter = as.integer(n_iter), loglik_every = as.integer(loglik_every),
                      sampler = sampler),
      doc_lengths = stats::setNames(lengths(corpus$docs), corpus$doc_names)
    ),
    class = "morvanel_lda"
  )
}

#' @export
print.morvanel_lda <- function(x, ...) {
  s <- x$settings
  cat(sprintf("LDA topic model: %d topics, %d documents, %d terms\n",
              s$k, nrow(x$theta), ncol(x$phi)))
  cat(sprintf("alpha = %g, beta = %g, %d sweeps", s$alpha, s$beta, s$n_iter))
  if (nrow(x$loglik) > 0) {
    cat(sprintf(", final log-likelihood %.2f", x$loglik$loglik[nrow(x$loglik)]))
  }
  cat("\n")
  if (!is.null(colnames(x$phi))) {
    top <- top_terms(x, n = 5)
    for (t in seq_len(s$k)) {
      cat(sprintf("  topic %d: %s\n", t, paste(top$term[top$topic == t], collapse = ", ")))
    }
  }
  invisible(x)
}

#' @export
plot.morvanel_lda <- function(x, ...) {
  if (nrow(x$loglik) == 0) abort_morvanel("the fit recorded no log-likelihood (`n_iter` was 0)")
  graphics::plot(x$loglik$iteration, x$loglik$loglik, type = "l",
                 xlab = "sweep", ylab = "log-likelihood",
                 main = sprintf("LDA, %d topics", x$settings$k), ...)
  invisible(x)
}

#' Most probable terms of each topic
#'
#' @param fit A fit from [fit_lda()].
#' @param n Number of terms per topic (fewer when the vocabulary is smaller).
#' @return A data frame with one row per topic and rank: `topic` (integer),
#'   `rank` (1 for the most probable term), `term` and `probability`. Ties
#'   keep the vocabulary order. Terms of a fit to word ids are the ids.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run")
#' set.seed(1)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 20)
#' top_terms(fit, n = 2)
#' @section Errors:
#' `fit` that is not a fit from [fit_lda()], or `n` that is not a whole number
#' of 1 or more, is an error.
#' @export
top_terms <- function(fit, n = 10) {
  if (!inherits(fit, "morvanel_lda")) abort_morvanel("`fit` must be a fit from fit_lda()")
  check_whole_number(n, "n", min = 1)
  phi <- fit$phi
  n <- min(as.integer(n), ncol(phi))
  terms <- colnames(phi)
  if (is.null(terms)) terms <- as.character(seq_len(ncol(phi)))
  # One stable sort by topic, then by falling probability: ties keep the
  # vocabulary order.
  tp <- t(phi)
  ord <- order(col(tp), -tp, method = "radix")
  idx <- as.vector(matrix(ord, nrow = ncol(phi))[seq_len(n), , drop = FALSE])
  data.frame(topic = rep(seq_len(nrow(phi)), each = n), rank = rep(seq_len(n), nrow(phi)),
             term = terms[row(tp)[idx]], probability = unname(tp[idx]))
}

# The tokens of each document as 0-based word ids, with the vocabulary and
# the document names.
lda_corpus <- function(x) {
  if (is.list(x) && !is.data.frame(x)) {
    docs <- check_word_ids(x)
    vocab_size <- max(0L, unlist(lapply(docs, function(d) if (length(d)) max(d) else 0L)))
    return(list(docs = lapply(docs, function(d) d - 1L), vocab_size = vocab_size,
                terms = if (vocab_size > 0) as.character(seq_len(vocab_size)),
                doc_names = names(x)))
  }
  m <- as_row_sparse(x)
  if (anyNA(m$x) || any(m$x < 0) || any(m$x != round(m$x))) {
    abort_morvanel("`x` must hold counts: non-negative whole numbers")
  }
  if (any(m$x > .Machine$integer.max)) abort_morvanel("`x` holds a count too large")
  # Column j of the transposed matrix is document j: its terms in order,
  # each repeated by its count.
  n_tokens <- diff(c(0, cumsum(m$x))[m$p + 1])
  docs <- split(rep.int(m$i, m$x), doc_factor(n_tokens))
  list(docs = unname(docs), vocab_size = m$n_terms, terms = m$terms, doc_names = m$doc_names)
}
