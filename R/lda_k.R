#' Choose the number of topics
#'
#' Fits topic models for a grid of `k` and several random starts, and
#' measures each fit the ways a methods section reports them, side by side:
#' the measures often disagree, and a good `k` is one where they agree well
#' enough.
#'
#' A share `held_out` of the documents, drawn once, is set aside; every model
#' is fitted to the others by [fit_lda()] and measured by
#' \describe{
#'   \item{perplexity}{held-out perplexity by document completion, as
#'     [perplexity()] computes it (lower is better);}
#'   \item{umass}{the UMass coherence of each topic's `n_top` most probable
#'     terms: the sum over pairs, each term with every term ranked above it,
#'     of \eqn{\log((D(w_i, w_j) + 1) / D(w_j))}{log((D(wi, wj) + 1) / D(wj))},
#'     where \eqn{D} counts the training documents holding the terms and
#'     \eqn{w_j}{wj} is the term ranked higher (closer to 0 is better);}
#'   \item{npmi}{the mean normalised pointwise mutual information of the same
#'     pairs, \eqn{\log(P(w_i, w_j) / (P(w_i) P(w_j))) / -\log P(w_i,
#'     w_j)}{log(P(wi, wj) / (P(wi) P(wj))) / -log P(wi, wj)}, with document
#'     probabilities from the training documents; -1 for terms never seen
#'     together, 1 for terms always seen together (higher is better);}
#'   \item{exclusivity}{the mean FREX score of the `n_top` terms: the
#'     weighted harmonic mean, weight `frex_weight` on exclusivity, of the
#'     term's rank within the topic by exclusivity (its probability in the
#'     topic over its summed probability in all topics) and by probability,
#'     both as shares of the vocabulary (higher is better);}
#'   \item{stability}{the mean cosine similarity of matched topics between
#'     this fit and every other seed's fit with the same `k`: topics are
#'     matched one to one, greedily, most similar pair first, on their word
#'     distributions (1 means the same topics were found; `NA` with one seed).}
#' }
#' Coherence and exclusivity are per topic, averaged over the topics of a
#' fit; the per-topic values are kept in `$topics`.
#'
#' The held-out documents and one seed per fit are drawn from R's random
#' stream before any fitting, and each fit starts from its own seed, so the
#' result is the same for any `threads` and [set.seed()] reproduces it; the
#' caller's stream continues as if only those draws were made. Fits run in
#' forked R processes (one per thread; on Windows, one after the other).
#' Progress over the fits is shown unless `options(morvanel.progress =
#' FALSE)`.
#'
#' @param x A document-term count matrix, as [doc_term_matrix()] makes.
#' @param k The numbers of topics to try: whole numbers of 2 or more.
#' @param seeds Random starts per `k`: a number of starts; stability needs
#'   two or more.
#' @param held_out Share of the documents held out for perplexity, from 0
#'   (no perplexity) to below 1.
#' @param n_iter,alpha,beta Passed to [fit_lda()].
#' @param n_top Number of most probable terms per topic that coherence and
#'   exclusivity read.
#' @param frex_weight Weight of exclusivity against frequency in FREX, from 0
#'   to 1.
#' @param threads Number of fits to run at once; the default is the option
#'   `morvanel.threads`, or 2.
#' @param keep_fits `TRUE` to keep every fit in the result.
#' @return An object of class `morvanel_search_k`, a list with
#'   \describe{
#'     \item{results}{a data frame with one row per fit: `k`, `seed` (the
#'       start, 1, 2, ...), `perplexity`, `umass`, `npmi`, `exclusivity`,
#'       `stability` and `loglik` (the final training log-likelihood);}
#'     \item{topics}{a data frame with one row per topic of every fit: `k`,
#'       `seed`, `topic`, `umass`, `npmi` and `exclusivity`;}
#'     \item{held_out}{the row numbers of the held-out documents;}
#'     \item{settings}{the arguments, with `seed_values`, the seed each fit
#'       started from;}
#'     \item{fits}{with `keep_fits = TRUE`, the fits in the order of
#'       `results`.}
#'   }
#' @seealso [perplexity()], [fit_lda()].
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr",
#'           "birds sing and birds fly", "cats watch birds fly")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' set.seed(1)
#' sk <- search_k(dtm, k = 2:3, seeds = 2, held_out = 0.3, n_iter = 30, n_top = 3,
#'                threads = 1)
#' sk
#' plot(sk)
#' @section Errors:
#' `x` that is not a count matrix with documents and terms, `k` that holds no
#' whole numbers of 2 or more, a `held_out` share that leaves no training
#' document, and other arguments out of range are errors naming the argument.
#' @export
search_k <- function(x, k, seeds = 3, held_out = 0.1, n_iter = 200, alpha = 0.1,
                     beta = 0.01, n_top = 10, frex_weight = 0.7,
                     threads = getOption("morvanel.threads", 2L), keep_fits = FALSE) {
  ks <- check_k_grid(k)
  check_whole_number(seeds, "seeds", min = 1)
  check_share(held_out, "held_out", below_one = TRUE)
  check_whole_number(n_iter, "n_iter", min = 0)
  check_positive_number(alpha, "alpha")
  check_positive_number(beta, "beta")
  check_whole_number(n_top, "n_top", min = 2)
  check_share(frex_weight, "frex_weight")
  check_whole_number(threads, "threads", min = 1)
  check_flag(keep_fits, "keep_fits")
  split <- split_held_out(x, held_out)
  jobs <- expand.grid(seed = seq_len(seeds), k = ks)[, c("k", "seed")]
  jobs$seed_value <- sample.int(.Machine$integer.max, nrow(jobs))
  # The fits reseed the stream; the caller's stream resumes after the draws
  # above, whatever the number of threads.
  stream <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", stream, envir = globalenv()), add = TRUE)
  settings <- list(n_iter = n_iter, alpha = alpha, beta = beta,
                   n_top = min(as.integer(n_top), ncol(split$train)),
                   frex_weight = frex_weight)
  runs <- run_k_jobs(jobs, split, settings, as.integer(threads))
  topics <- do.call(rbind, lapply(seq_along(runs), function(j) {
    cbind(jobs[j, c("k", "seed")], runs[[j]]$topics, row.names = NULL)
  }))
  results <- data.frame(
    k = jobs$k, seed = jobs$seed,
    perplexity = vapply(runs, `[[`, numeric(1), "perplexity"),
    umass = vapply(runs, function(r) mean(r$topics$umass), numeric(1)),
    npmi = vapply(runs, function(r) mean(r$topics$npmi), numeric(1)),
    exclusivity = vapply(runs, function(r) mean(r$topics$exclusivity), numeric(1)),
    stability = seed_stability(jobs, lapply(runs, function(r) r$fit$phi)),
    loglik = vapply(runs, function(r) as.numeric(logLik(r$fit)), numeric(1)))
  out <- list(results = results, topics = topics, held_out = split$rows,
              settings = c(list(k = ks, seeds = as.integer(seeds), held_out = held_out,
                                seed_values = jobs$seed_value), settings))
  if (keep_fits) out$fits <- lapply(runs, `[[`, "fit")
  structure(out, class = "morvanel_search_k")
}

check_k_grid <- function(k) {
  if (!is.numeric(k) || !length(k) || anyNA(k) || any(k != round(k)) || any(k < 2) ||
      any(k > .Machine$integer.max)) {
    abort_morvanel("`k` must hold whole numbers of 2 or more")
  }
  sort(unique(as.integer(k)))
}

check_share <- function(x, name, below_one = FALSE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || x > 1 || (below_one && x >= 1)) {
    abort_morvanel(sprintf("`%s` must be a number from 0 to %s", name,
                           if (below_one) "below 1" else "1"))
  }
  invisible(x)
}

# The count matrix as training and held-out documents, the held-out rows
# drawn from R's stream. Terms absent from the training documents are
# dropped: no model can learn them, and coherence would divide by their
# zero document count.
split_held_out <- function(x, held_out) {
  if (is.list(x) && !is.data.frame(x)) {
    abort_morvanel("`x` must be a document-term count matrix, such as doc_term_matrix() makes")
  }
  m <- as_row_sparse(x)
  if (anyNA(m$x) || any(m$x < 0) || any(m$x != round(m$x))) {
    abort_morvanel("`x` must hold counts: non-negative whole numbers")
  }
  x <- Matrix::t(methods::new("dgCMatrix", i = m$i, p = m$p, x = m$x,
                               Dim = c(m$n_terms, m$n_docs),
                               Dimnames = list(m$terms, m$doc_names)))
  n_out <- round(held_out * nrow(x))
  if (nrow(x) - n_out < 1L) abort_morvanel("`held_out` must leave at least one training document")
  rows <- if (n_out > 0) sort(sample.int(nrow(x), n_out)) else integer(0)
  train <- if (n_out > 0) x[-rows, , drop = FALSE] else x
  keep <- Matrix::colSums(train) > 0
  if (!any(keep)) abort_morvanel("`x` has no term in its training documents")
  list(train = train[, keep, drop = FALSE], test = x[rows, keep, drop = FALSE], rows = rows)
}

# Runs the fits `threads` at a time, each in a forked process when there is
# more than one thread, showing progress between batches.
run_k_jobs <- function(jobs, split, settings, threads) {
  fork <- threads > 1L && .Platform$OS.type == "unix"
  bar <- progress_bar(nrow(jobs), "Fitting the grid of topic models")
  runs <- vector("list", nrow(jobs))
  for (start in seq(1L, nrow(jobs), by = threads)) {
    batch <- start:min(nrow(jobs), start + threads - 1L)
    one <- function(j) run_k_job(jobs$k[j], jobs$seed_value[j], split, settings)
    runs[batch] <- if (fork) {
      parallel::mclapply(batch, one, mc.cores = threads, mc.preschedule = FALSE,
                         mc.set.seed = FALSE)
    } else {
      lapply(batch, one)
    }
    failed <- vapply(runs[batch], inherits, logical(1), "try-error")
    if (any(failed)) {
      abort_morvanel(paste("a fit of the grid failed:",
                           conditionMessage(attr(runs[batch][[which(failed)[1]]], "condition"))),
                     class = "morvanel_error_fit")
    }
    progress_update(bar, max(batch))
  }
  progress_done(bar)
  runs
}

# One fit of the grid and its measures; runs in a child process.
run_k_job <- function(k, seed_value, split, settings) {
  op <- options(morvanel.progress = FALSE)
  on.exit(options(op))
  set.seed(seed_value)
  fit <- fit_lda(split$train, k = k, alpha = settings$alpha, beta = settings$beta,
                 n_iter = settings$n_iter, loglik_every = max(1L, settings$n_iter))
  perp <- if (nrow(split$test) > 0) {
    tryCatch(as.numeric(perplexity(fit, split$test)), morvanel_error = function(e) NA_real_)
  } else {
    NA_real_
  }
  top <- top_term_ids(fit$phi, settings$n_top)
  coherence <- topic_coherence(split$train, top)
  list(fit = fit, perplexity = perp,
       topics = data.frame(topic = seq_len(k), umass = coherence$umass, npmi = coherence$npmi,
                           exclusivity = topic_frex(fit$phi, top, settings$frex_weight)))
}

# The column numbers of each topic's `n` most probable terms, most probable
# first (ties in vocabulary order): an n x K matrix.
top_term_ids <- function(phi, n) {
  vapply(seq_len(nrow(phi)), function(t) order(-phi[t, ], method = "radix")[seq_len(n)],
         integer(n))
}

# UMass and NPMI coherence of each topic's top terms (columns of `top`),
# from the documents of `dtm` that hold them. Only the top terms' columns
# are read, a topic at a time: n x n co-document counts, never V x V.
topic_coherence <- function(dtm, top) {
  n_docs <- nrow(dtm)
  n <- nrow(top)
  lower <- lower.tri(matrix(0, n, n))
  res <- apply(top, 2, function(ids) {
    b <- dtm[, ids, drop = FALSE]
    b@x[] <- 1
    co <- as.matrix(Matrix::crossprod(b))
    df <- diag(co)
    # Pair (i, j) with i ranked below j: the lower triangle.
    pair <- co[lower]
    df_lo <- df[row(co)[lower]]
    df_hi <- df[col(co)[lower]]
    umass <- sum(log((pair + 1) / df_hi))
    p_ij <- pair / n_docs
    pmi <- log(p_ij / ((df_lo / n_docs) * (df_hi / n_docs)))
    npmi <- ifelse(pair == 0, -1, ifelse(pair == n_docs, 1, pmi / -log(p_ij)))
    c(umass, mean(npmi))
  })
  list(umass = res[1, ], npmi = res[2, ])
}

# Mean FREX score of each topic's top terms (columns of `top`): the
# harmonic mean, weighted `w` to exclusivity, of the term's rank share in
# the topic by exclusivity and by probability.
topic_frex <- function(phi, top, w) {
  excl <- sweep(phi, 2, colSums(phi), "/")
  n_terms <- ncol(phi)
  vapply(seq_len(nrow(phi)), function(t) {
    ids <- top[, t]
    ex <- rank(excl[t, ], ties.method = "average")[ids] / n_terms
    fr <- rank(phi[t, ], ties.method = "average")[ids] / n_terms
    mean(1 / (w / ex + (1 - w) / fr))
  }, numeric(1))
}

# For each fit, the mean similarity of its topics matched to those of every
# other seed's fit of the same k, averaged over those fits.
seed_stability <- function(jobs, phis) {
  out <- rep(NA_real_, nrow(jobs))
  for (k in unique(jobs$k)) {
    at <- which(jobs$k == k)
    if (length(at) < 2L) next
    sims <- matrix(NA_real_, length(at), length(at))
    for (a in seq_along(at)[-length(at)]) {
      for (b in (a + 1L):length(at)) {
        sims[a, b] <- sims[b, a] <- matched_similarity(phis[[at[a]]], phis[[at[b]]])
      }
    }
    out[at] <- rowMeans(sims, na.rm = TRUE)
  }
  out
}

# Mean cosine similarity of the topics of two fits matched one to one,
# greedily: the most similar pair of unmatched topics first.
matched_similarity <- function(phi_a, phi_b) {
  unit <- function(m) m / sqrt(rowSums(m^2))
  sim <- tcrossprod(unit(phi_a), unit(phi_b))
  ord <- order(-sim, method = "radix")
  used_a <- logical(nrow(sim))
  used_b <- logical(ncol(sim))
  total <- 0
  for (o in ord) {
    a <- (o - 1L) %% nrow(sim) + 1L
    b <- (o - 1L) %/% nrow(sim) + 1L
    if (used_a[a] || used_b[b]) next
    used_a[a] <- used_b[b] <- TRUE
    total <- total + sim[o]
    if (all(used_a)) break
  }
  total / nrow(sim)
}

# The measures of search_k(), their labels and which way is better.
k_measures <- data.frame(
  name = c("perplexity", "umass", "npmi", "exclusivity", "stability"),
  label = c("held-out perplexity", "UMass coherence", "NPMI coherence", "exclusivity (FREX)",
            "stability across seeds"),
  better = c("lower", "higher", "higher", "higher", "higher"))

# Mean of each measure over the seeds of each k.
k_summary <- function(results) {
  by_k <- split(results[k_measures$name], results$k)
  out <- do.call(rbind, lapply(by_k, function(r) vapply(r, mean, numeric(1))))
  data.frame(k = as.integer(names(by_k)), out, row.names = NULL)
}

#' Print and plot the measures of a grid of topic models
#'
#' `print()` shows, for each `k`, the mean of each measure over the seeds;
#' `plot()` draws each measure against `k`, one panel per measure, a point
#' per fit and a line through the means.
#'
#' @param x A result of [search_k()].
#' @param measures Names of the measures to plot, of `"perplexity"`,
#'   `"umass"`, `"npmi"`, `"exclusivity"` and `"stability"`.
#' @param digits Significant digits printed.
#' @param ... Passed to [graphics::plot()] for each panel; unused by
#'   `print()`.
#' @return `x`, invisibly.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr",
#'           "birds sing and birds fly", "cats watch birds fly")
#' set.seed(1)
#' sk <- search_k(doc_term_matrix(text, min_count = 1), k = 2:3, seeds = 2,
#'                held_out = 0.3, n_iter = 30, n_top = 3, threads = 1)
#' print(sk)
#' plot(sk, measures = c("perplexity", "npmi"))
#' @name search_k-methods
#' @export
print.morvanel_search_k <- function(x, digits = 4, ...) {
  s <- x$settings
  cat(sprintf("Topic models for k = %s: %d seed%s each, %d held-out document%s, %d sweeps\n",
              paste(s$k, collapse = ", "), s$seeds, if (s$seeds == 1) "" else "s",
              length(x$held_out), if (length(x$held_out) == 1) "" else "s", s$n_iter))
  cat(sprintf("Means over seeds; coherence and exclusivity of the top %d terms\n", s$n_top))
  print(k_summary(x$results), digits = digits, row.names = FALSE)
  invisible(x)
}

#' @rdname search_k-methods
#' @export
plot.morvanel_search_k <- function(x, measures = c("perplexity", "umass", "npmi", "exclusivity",
                                                   "stability"), ...) {
  if (!is.character(measures) || !length(measures) || !all(measures %in% k_measures$name)) {
    abort_morvanel(sprintf("`measures` must be some of %s",
                           paste0("\"", k_measures$name, "\"", collapse = ", ")))
  }
  res <- x$results
  means <- k_summary(res)
  shown <- measures[vapply(measures, function(m) any(is.finite(res[[m]])), logical(1))]
  if (!length(shown)) abort_morvanel("`x` holds no finite value of the measures asked for")
  op <- graphics::par(mfrow = grDevices::n2mfrow(length(shown)), mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(op))
  for (m in shown) {
    info <- k_measures[k_measures$name == m, ]
    graphics::plot(res$k, res[[m]], xlab = "number of topics k", ylab = m,
                   main = sprintf("%s (%s is better)", info$label, info$better),
                   col = "grey50", cex.main = 0.9, ...)
    graphics::lines(means$k, means[[m]], type = "b", pch = 19)
  }
  invisible(x)
}
