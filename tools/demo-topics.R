# Topics and similar papers in the abstracts of `bib` (a data frame from
# read_bib() with `bibkey`, `title` and `abstract` columns). Sourced by
# tools/demo.R.
abstracts <- stats::setNames(bib$abstract, bib$bibkey)
dtm <- doc_term_matrix(abstracts, min_count = 3)
cat(sprintf("%d abstracts, %d terms used at least 3 times, %d tokens\n\n",
            nrow(dtm), ncol(dtm), sum(dtm)))

set.seed(2024)
fit <- fit_lda(dtm, k = 5, n_iter = 300, loglik_every = 50)
cat("Top terms of each topic:\n")
top <- top_terms(fit, n = 8)
for (t in sort(unique(top$topic))) {
  cat(sprintf("  topic %d: %s\n", t, paste(top$term[top$topic == t], collapse = ", ")))
}
cat("Log-likelihood by sweep:",
    paste(sprintf("%d: %.0f", fit$loglik$iteration, fit$loglik$loglik), collapse = ", "), "\n")
cat("Abstracts per topic (largest share):",
    paste(tabulate(max.col(fit$theta, ties.method = "first"), 5), collapse = ", "), "\n\n")

# tf-idf weights, so that words common to every abstract count for little.
sim <- cosine_sim(tfidf(dtm))
pairs <- most_similar(sim, n = 1)
pair_key <- paste(pmin(pairs$document, pairs$neighbor), pmax(pairs$document, pairs$neighbor))
pairs <- pairs[!duplicated(pair_key), ]
pairs <- head(pairs[order(-pairs$similarity), ], 8)
titles <- stats::setNames(bib$title, bib$bibkey)
short <- function(x) ifelse(nchar(x) > 45, paste0(substr(x, 1, 42), "..."), x)
cat("Most similar pairs of abstracts (cosine of tf-idf):\n")
for (i in seq_len(nrow(pairs))) {
  cat(sprintf("  %.3f  %-45s | %s\n", pairs$similarity[i], short(titles[[pairs$document[i]]]),
              short(titles[[pairs$neighbor[i]]])))
}
