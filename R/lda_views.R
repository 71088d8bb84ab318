#' Print and plot a topic model
#'
#' `print()` shows the size of a fit, its priors and sweeps, the last
#' recorded log-likelihood and the five most probable terms of each topic.
#' `plot()` draws the recorded log-likelihood of the words given the topics
#' against the sweep: it climbs over the first sweeps and then wanders about a
#' stable level once the chain mixes. For the top terms as a plot see
#' [plot_top_terms()].
#'
#' @param x A fit from [fit_lda()].
#' @param ... Passed to [graphics::plot()] by `plot()`; unused by `print()`.
#' @return `x`, invisibly.
#' @examples
#' text <- c(a = "cats purr and cats sleep", b = "dogs bark and dogs run",
#'           c = "cats sleep while dogs run")
#' set.seed(42)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 50)
#' print(fit)
#' plot(fit)
#' @section Errors:
#' `plot()` of a fit that recorded no log-likelihood (`n_iter = 0`) is an
#' error.
#' @name morvanel_lda-methods
#' @aliases print.morvanel_lda plot.morvanel_lda
#' @usage
#' \method{print}{morvanel_lda}(x, ...)
#'
#' \method{plot}{morvanel_lda}(x, ...)
NULL

#' Plot the top terms of each topic
#'
#' Draws the `n` most probable terms of each topic as horizontal bars of
#' their probability, one panel per topic, the most probable term on top.
#'
#' @param fit A fit from [fit_lda()].
#' @param n Number of terms per topic.
#' @param topics The topics to draw (numbers); all by default.
#' @param ... Passed to [graphics::barplot()].
#' @return The data frame of [top_terms()] for the topics drawn, invisibly.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run")
#' set.seed(1)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 30)
#' plot_top_terms(fit, n = 4)
#' @section Errors:
#' `fit` that is not a fit from [fit_lda()], `n` that is not a whole number
#' of 1 or more, or `topics` that are not topics of the fit is an error.
#' @export
plot_top_terms <- function(fit, n = 8, topics = NULL, ...) {
  check_fit(fit, "fit")
  k <- nrow(fit$phi)
  topics <- check_topics(topics, k)
  top <- top_terms(fit, n = n)
  top <- top[top$topic %in% topics, ]
  op <- graphics::par(mfrow = grDevices::n2mfrow(length(topics)), mar = c(3, 7, 2, 1))
  on.exit(graphics::par(op))
  for (t in topics) {
    rows <- top[top$topic == t, ]
    graphics::barplot(rev(rows$probability), names.arg = rev(rows$term), horiz = TRUE,
                      las = 1, main = paste("topic", t), cex.names = 0.9, ...)
  }
  invisible(top)
}

check_topics <- function(topics, k, name = "topics") {
  if (is.null(topics)) return(seq_len(k))
  if (!is.numeric(topics) || !length(topics) || anyNA(topics) || any(topics != round(topics)) ||
      any(topics < 1 | topics > k)) {
    abort_morvanel(sprintf("`%s` must hold topic numbers from 1 to %d", name, k))
  }
  unique(as.integer(topics))
}

#' Topic prevalence over the years
#'
#' The mean topic proportion of the documents of each year: how much of a
#' year's literature each topic holds. Read with the number of documents of
#' each year, since a year of few papers gives a noisy mean.
#'
#' @param fit A fit from [fit_lda()].
#' @param year The year of each document of the fit, in the order of its
#'   documents: a vector, or a data frame with a column `year` (such as the
#'   table of [read_bib()] or [read_refs()] the fit was made from). The first
#'   four-digit number of each value is its year ("2019", "2019-05-01" and
#'   "c2019" all give 2019); documents without one are left out.
#' @return A data frame of class `morvanel_prevalence` with one row per topic
#'   and year: `topic` (integer), `year` (integer), `documents` (the number of
#'   documents of that year) and `prevalence` (their mean proportion of the
#'   topic), ordered by topic and year.
#' @seealso [plot.morvanel_prevalence()] to draw it.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr")
#' set.seed(1)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 30)
#' prev <- topic_prevalence(fit, c(2019, 2019, 2020, "2021-03"))
#' prev
#' plot(prev)
#' @section Errors:
#' `year` with another length than the fit's documents, or a data frame
#' without a `year` column, is an error; a `year` without any year is a
#' warning of class `morvanel_warning_no_year`, with an empty result.
#' @export
topic_prevalence <- function(fit, year) {
  check_fit(fit, "fit")
  if (is.data.frame(year)) {
    if (!"year" %in% names(year)) {
      abort_morvanel("`year` must be a vector or a data frame with a column `year`")
    }
    year <- year$year
  }
  if (!is.atomic(year) || length(year) != nrow(fit$theta)) {
    abort_morvanel(sprintf("`year` must hold one year per document of the fit: %d, not %d",
                           nrow(fit$theta), length(year)))
  }
  found <- regmatches(as.character(year), regexpr("[0-9]{4}", as.character(year)))
  years <- rep(NA_integer_, length(year))
  years[grepl("[0-9]{4}", as.character(year))] <- as.integer(found)
  known <- !is.na(years)
  if (!any(known) && length(year)) {
    warn_morvanel("`year` holds no four-digit year: no prevalence to compute",
                  class = "morvanel_warning_no_year")
  }
  by_year <- sort(unique(years[known]))
  groups <- factor(years[known], levels = by_year)
  means <- rowsum(fit$theta[known, , drop = FALSE], groups, reorder = TRUE) /
    as.vector(table(groups))
  k <- ncol(fit$theta)
  out <- data.frame(topic = rep(seq_len(k), each = length(by_year)),
                    year = rep(by_year, times = k),
                    documents = rep(as.integer(table(groups)), times = k),
                    prevalence = as.vector(means))
  class(out) <- c("morvanel_prevalence", "data.frame")
  out
}

#' Plot topic prevalence over the years
#'
#' One line per topic through its mean proportion in each year.
#'
#' @param x A result of [topic_prevalence()].
#' @param topics The topics to draw (numbers); all by default.
#' @param ... Passed to [graphics::matplot()].
#' @return `x`, invisibly.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr")
#' set.seed(1)
#' fit <- fit_lda(doc_term_matrix(text, min_count = 1), k = 2, n_iter = 30)
#' plot(topic_prevalence(fit, c(2019, 2019, 2020, 2021)))
#' @export
plot.morvanel_prevalence <- function(x, topics = NULL, ...) {
  if (!nrow(x)) abort_morvanel("`x` holds no year to plot")
  topics <- check_topics(topics, max(x$topic))
  years <- sort(unique(x$year))
  wide <- vapply(topics, function(t) {
    rows <- x[x$topic == t, ]
    rows$prevalence[match(years, rows$year)]
  }, numeric(length(years)))
  graphics::matplot(years, wide, type = "b", lty = 1, pch = 19, col = seq_along(topics),
                    xlab = "year", ylab = "mean topic proportion",
                    main = "Topic prevalence by year", ...)
  graphics::legend("topright", legend = paste("topic", topics), col = seq_along(topics),
                   lty = 1, pch = 19, cex = 0.8, bty = "n")
  invisible(x)
}

#' Inputs of an interactive topic browser
#'
#' The five inputs that `LDAvis::createJSON()` takes, from a fit and the
#' document-term matrix it was fitted to, so that a fit can be explored
#' interactively:
#' `do.call(LDAvis::createJSON, lda_vis_data(fit, dtm))`.
#'
#' @param fit A fit from [fit_lda()].
#' @param x The document-term count matrix of the fit, for the frequency of
#'   each term; its columns are matched to the fit's terms by name. `NULL`
#'   estimates the frequencies from the fit, as the expected counts
#'   \eqn{\sum_d n_d \sum_k \theta_{dk}\phi_{kw}}{sum_d n_d sum_k theta[d, k]
#'   phi[k, w]}.
#' @return A list of `phi` (topics by terms), `theta` (documents by topics),
#'   `doc.length` (tokens per document), `vocab` (the terms) and
#'   `term.frequency` (count of each term), unnamed vectors and matrices as
#'   `LDAvis::createJSON()` wants them.
#' @examples
#' text <- c("cats purr and cats sleep", "dogs bark and dogs run",
#'           "cats sleep while dogs run", "dogs run and cats purr")
#' dtm <- doc_term_matrix(text, min_count = 1)
#' set.seed(1)
#' fit <- fit_lda(dtm, k = 3, n_iter = 30)
#' str(lda_vis_data(fit, dtm))
#' @section Errors:
#' `fit` that is not a fit from [fit_lda()], or `x` that lacks terms of the
#' fit, is an error.
#' @export
lda_vis_data <- function(fit, x = NULL) {
  check_fit(fit, "fit")
  terms <- fit_terms(fit)
  doc_length <- fit$doc_lengths
  if (is.null(doc_length)) doc_length <- rep(NA_real_, nrow(fit$theta))
  if (is.null(x)) {
    freq <- as.vector(crossprod(crossprod(fit$theta, as.double(doc_length)), fit$phi))
  } else {
    if (is.data.frame(x) || !(is.matrix(x) || methods::is(x, "Matrix"))) {
      abort_morvanel("`x` must be the document-term matrix of the fit")
    }
    counts <- Matrix::colSums(x)
    col <- if (is.null(colnames(x))) seq_along(terms) else match(terms, colnames(x))
    if (anyNA(col) || length(counts) < length(terms)) {
      abort_morvanel("`x` must hold every term of the fit as a column")
    }
    freq <- unname(counts[col])
  }
  list(phi = unname(fit$phi), theta = unname(fit$theta), doc.length = as.vector(doc_length),
       vocab = terms, term.frequency = freq)
}
