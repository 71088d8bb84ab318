# Inputs shared by bench/neighbors.R and bench/textmining.R. Source it from
# the package root.

# Documents of `doc_len` tokens, word r drawn with probability proportional
# to 1 / r over `V` words; terms in more than `max_share` of the documents
# dropped; tf-idf weights. A dgCMatrix, documents in rows.
zipf_tfidf <- function(D, V = 100000L, doc_len = 100L, max_share = 0.1, seed = 11) {
  set.seed(seed)
  word <- sample.int(V, D * doc_len, replace = TRUE, prob = 1 / seq_len(V))
  counts <- Matrix::sparseMatrix(i = rep(seq_len(D), each = doc_len), j = word, x = 1,
                                 dims = c(D, V))
  rm(word)
  df <- Matrix::colSums(counts > 0)
  keep <- df > 0 & df <= max_share * D
  x <- counts[, keep]
  rm(counts)
  x@x <- x@x * log(D / df[keep])[rep.int(seq_len(ncol(x)), diff(x@p))]
  Matrix::drop0(x)
}

# most_similar() as it was before it was vectorised: one data frame per
# document, bound at the end.
most_similar_rowwise <- function(sim, n = 5) {
  labels <- rownames(sim)
  if (is.null(labels)) labels <- seq_len(nrow(sim))
  rows <- lapply(seq_len(nrow(sim)), function(i) {
    s <- sim[i, ]
    s[i] <- NA
    j <- order(-s, seq_along(s), na.last = NA)
    j <- j[seq_len(min(n, length(j)))]
    data.frame(document = rep(labels[i], length(j)), neighbor = labels[j],
               similarity = unname(s[j]), rank = seq_along(j))
  })
  do.call(rbind, rows)
}
