#' Document-term matrix of plain text
#'
#' Splits each text into words and counts them: a plain tokenizer for
#' abstracts and titles, so that `read_bib(...)$abstract` goes straight into
#' [fit_lda()] and [cosine_sim()].
#'
#' Text is lower-cased and split at every character that is neither a letter
#' nor a digit (in any script), so "RNA-seq" gives "rna" and "seq". Stop
#' words are dropped, then every term that occurs fewer than `min_count`
#' times in the whole corpus. `NA` texts are empty documents.
#'
#' @param text A character vector, one document per element; its names, if
#'   any, become the row names.
#' @param min_count Keep only terms occurring at least this often over all
#'   documents.
#' @param stopwords `TRUE` to drop the package's English stop words (see
#'   [english_stopwords()]), `FALSE` to keep every word, or a character vector
#'   of words to drop instead.
#' @return A `Matrix::dgCMatrix` of counts with one row per element of
#'   `text` and one column per term, the terms in alphabetical (C locale)
#'   order as column names.
#' @examples
#' abstracts <- c(p1 = "Topic models find themes in large text collections.",
#'                p2 = "Themes of text: topic models and their uses.")
#' doc_term_matrix(abstracts)
#' doc_term_matrix(abstracts, min_count = 1, stopwords = c("of", "in", "and"))
#' @section Errors:
#' `text` that is not a character vector, `min_count` that is not a whole
#' number of 1 or more, or `stopwords` that is neither `TRUE`, `FALSE` nor a
#' character vector is an error.
#' @export
doc_term_matrix <- function(text, min_count = 2, stopwords = TRUE) {
  check_character(text, "text")
  check_whole_number(min_count, "min_count", min = 1)
  drop <- if (isTRUE(stopwords)) {
    english_stopwords()
  } else if (isFALSE(stopwords)) {
    character(0)
  } else if (is.character(stopwords)) {
    tolower(enc2utf8(stopwords[!is.na(stopwords)]))
  } else {
    abort_morvanel("`stopwords` must be TRUE, FALSE or a character vector")
  }
  clean <- enc2utf8(text)
  clean[is.na(clean)] <- ""
  tokens <- strsplit(tolower(clean), "[^\\p{L}\\p{N}]+", perl = TRUE)
  tok <- unlist(tokens, use.names = FALSE)
  doc <- rep.int(seq_along(text), lengths(tokens))
  keep <- nzchar(tok) & !(tok %in% drop)
  tok <- tok[keep]
  doc <- doc[keep]
  seen <- unique(tok)
  freq <- tabulate(match(tok, seen), nbins = length(seen))
  vocab <- sort(seen[freq >= min_count], method = "radix")
  j <- match(tok, vocab)
  keep <- !is.na(j)
  Matrix::sparseMatrix(i = doc[keep], j = j[keep], x = rep(1, sum(keep)),
                       dims = c(length(text), length(vocab)),
                       dimnames = list(names(text), vocab), repr = "C")
}

#' English stop words
#'
#' The stop-word list that [doc_term_matrix()] drops by default: articles,
#' pronouns, auxiliary verbs, prepositions, conjunctions and other very
#' common English words, lower case.
#' @return A character vector.
#' @examples
#' head(english_stopwords())
#' @export
english_stopwords <- function() {
  c(
    "a", "about", "above", "after", "again", "against", "all", "almost", "also",
    "although", "always", "am", "among", "an", "and", "another", "any", "are", "as",
    "at", "be", "because", "been", "before", "being", "below", "between", "both",
    "but", "by", "can", "cannot", "could", "did", "do", "does", "doing", "done",
    "down", "during", "each", "either", "else", "etc", "even", "ever", "every",
    "few", "for", "from", "further", "had", "has", "have", "having", "he", "her",
    "here", "hers", "herself", "him", "himself", "his", "how", "however", "i", "if",
    "in", "into", "is", "it", "its", "itself", "just", "least", "less", "many",
    "may", "me", "might", "more", "most", "much", "must", "my", "myself", "neither",
    "no", "nor", "not", "now", "of", "off", "often", "on", "once", "one", "only",
    "or", "other", "others", "otherwise", "our", "ours", "ourselves", "out", "over",
    "own", "per", "perhaps", "rather", "same", "several", "shall", "she", "should",
    "since", "so", "some", "such", "than", "that", "the", "their", "theirs", "them",
    "themselves", "then", "there", "therefore", "these", "they", "this", "those",
    "though", "through", "thus", "to", "too", "under", "until", "up", "upon", "us",
    "very", "via", "was", "we", "were", "what", "when", "where", "whether", "which",
    "while", "who", "whom", "whose", "why", "will", "with", "within", "without",
    "would", "yet", "you", "your", "yours", "yourself", "yourselves"
  )
}
