# The native routines called directly, as the R wrappers call them.

bib_call <- function(...) .Call(morvanel:::`_morvanel_bib_parse_cpp`, ...)

to_bib <- function(lines) .Call(morvanel:::`_morvanel_refworks_to_bib`, lines)

lda_native <- function(docs, vocab_size, n_topics, alpha = 0.1, beta = 0.01, n_iter = 5L,
                       loglik_every = 1L) {
  .Call(morvanel:::`_morvanel_lda_gibbs_cpp`, docs, vocab_size, n_topics, alpha, beta,
        n_iter, loglik_every)
}

cosine_native <- function(ids, weights, vocab_size) {
  .Call(morvanel:::`_morvanel_cosine_sparse_cpp`, ids, weights, vocab_size)
}

dedup_native <- function(fields, n) {
  .Call(morvanel:::`_morvanel_dedup_cpp`, fields, n, character(), 1L, NULL)
}
