#' Document-term matrix of plain text
#'
#' Splits each text into words and counts them: a plain tokenizer for
#' abstracts and titles, so that `read_bib(...)$abstract` goes straight into
#' [fit_lda()] and [cosine_sim()], and new papers line up with a fitted model.
#'
#' Text is lower-cased and split at every character that is neither a letter
#' nor a digit (in any script), so "RNA-seq" gives "rna" and "seq"; combining
#' marks stay with the letter they follow. Case is folded by the simple
#' Unicode lower-case mapping of every script (Latin, Greek, Cyrillic, ...),
#' the same in every locale. Bytes that are not valid UTF-8 separate words.
#'
#' An apostrophe (`'` or `’`) between two letters or digits keeps the word
#' whole, written with `'`: "don’t" and "don't" both give "don't" (the
#' English contractions are stop words). A final `'s` is dropped, so
#' "children’s" gives "children" and "it's" gives "it"; an apostrophe at the
#' start or end of a word is a separator ("authors’" gives "authors").
#'
#' With `clean = TRUE` (the default), markup and publisher boilerplate go
#' first: HTML and XML entities are decoded (`&lt;`, `&#233;`, `&nbsp;`;
#' an accented letter written as a named entity, `&eacute;`, becomes its
#' base letter), tags (`<sup>`, `</jats:p>`, `<mml:math ...>`) become
#' spaces, and a copyright notice in the last 400 characters of a text is cut
#' off with everything after it: "© 2020 Elsevier Ltd. All rights
#' reserved.", "Copyright (c) 2019 ...", "(C) 2019 ...", "This article is
#' protected by copyright.", "All rights reserved.", "This is an open access
#' article ...". A notice at the very start of a text is kept.
#'
#' Each token is then dropped when it is a stop word, when it is shorter than
#' `min_length` characters, or, with `numbers = FALSE`, when it holds only
#' digits (and apostrophes), such as "2024" or "95"; "covid19" stays. Last,
#' terms occurring fewer than `min_count` times in the whole corpus, or in
#' more than `max_doc_share` of the documents, are dropped. `NA` texts are
#' empty documents.
#'
#' With `vocabulary`, the columns are exactly that vocabulary in its order
#' (as for a fitted model: `colnames(fit$phi)`); tokens are filtered as
#' above, the tokens outside the vocabulary are not counted, and `min_count`
#' and `max_doc_share` do not apply.
#'
#' @param text A character vector, one document per element; its names, if
#'   any, become the row names.
#' @param min_count Keep only terms occurring at least this often over all
#'   documents.
#' @param stopwords `TRUE` to drop the stop words of `language` (see
#'   [stop_words()]), `FALSE` to keep every word, or a character vector of
#'   words to drop instead (compared after lower-casing).
#' @param language With `stopwords = TRUE`, the languages whose stop words
#'   are dropped, as ISO 639-1 codes: `"en"` (the default, the package's own
#'   list), or for instance `c("en", "de", "fr")` for a corpus with German
#'   and French abstracts.
#' @param clean `TRUE` to remove HTML/XML markup and publishers' copyright
#'   notices before tokenizing, `FALSE` to tokenize the text as it is.
#' @param numbers `FALSE` to drop tokens made only of digits, `TRUE` to keep
#'   them.
#' @param min_length Drop tokens shorter than this many characters.
#' @param max_doc_share Drop terms that occur in more than this share of the
#'   documents (a number from 0 to 1; 1 keeps all).
#' @param vocabulary `NULL`, or a character vector of distinct terms that
#'   become the columns, in this order.
#' @return A `Matrix::dgCMatrix` of counts with one row per element of
#'   `text` and one column per term, the terms in alphabetical (C locale)
#'   order as column names, or in the order of `vocabulary`.
#' @examples
#' abstracts <- c(p1 = "Topic models find themes in large text collections.",
#'                p2 = "Themes of text: topic models and their uses.")
#' doc_term_matrix(abstracts)
#' doc_term_matrix(abstracts, min_count = 1, stopwords = c("of", "in", "and"))
#' doc_term_matrix("The children’s books don’t say it isn’t so in 2024", min_count = 1)
#'
#' # new documents over the columns of an existing matrix
#' doc_term_matrix("Text models, new themes", vocabulary = colnames(doc_term_matrix(abstracts)))
#' @section Errors:
#' `text` that is not a character vector, `min_count` or `min_length` that is
#' not a whole number of 1 or more, `numbers` that is not `TRUE` or `FALSE`,
#' `max_doc_share` that is not a number from 0 to 1, `stopwords` that is
#' neither `TRUE`, `FALSE` nor a character vector, a `language` as for
#' [stop_words()], `clean` that is not `TRUE` or `FALSE`, or `vocabulary`
#' that is not a character vector of distinct terms is an error.
#' @export
doc_term_matrix <- function(text, min_count = 2, stopwords = TRUE, numbers = FALSE,
                            min_length = 2, max_doc_share = 1, vocabulary = NULL,
                            language = "en", clean = TRUE) {
  dtm_counts(text, min_count = min_count, stopwords = stopwords, numbers = numbers,
             min_length = min_length, max_doc_share = max_doc_share,
             vocabulary = vocabulary, language = language, clean = clean)$matrix
}

# The matrix of doc_term_matrix() and, per document, the number of tokens
# outside `vocabulary` (all zero without one).
dtm_counts <- function(text, min_count = 2, stopwords = TRUE, numbers = FALSE, min_length = 2,
                       max_doc_share = 1, vocabulary = NULL, language = "en", clean = TRUE) {
  check_character(text, "text")
  check_flag(clean, "clean")
  check_whole_number(min_count, "min_count", min = 1)
  check_flag(numbers, "numbers")
  check_whole_number(min_length, "min_length", min = 1)
  if (!is.numeric(max_doc_share) || length(max_doc_share) != 1 || is.na(max_doc_share) ||
      max_doc_share < 0 || max_doc_share > 1) {
    abort_morvanel("`max_doc_share` must be a number from 0 to 1")
  }
  drop <- if (isTRUE(stopwords)) {
    stop_words(language)
  } else if (isFALSE(stopwords)) {
    character(0)
  } else if (is.character(stopwords)) {
    enc2utf8(stopwords[!is.na(stopwords)])
  } else {
    abort_morvanel("`stopwords` must be TRUE, FALSE or a character vector")
  }
  if (!is.null(vocabulary)) {
    if (!is.character(vocabulary) || anyNA(vocabulary) || anyDuplicated(vocabulary)) {
      abort_morvanel("`vocabulary` must be NULL or a character vector of distinct terms")
    }
    vocabulary <- enc2utf8(vocabulary)
  }
  res <- native_errors(.Call(`_morvanel_doc_term_counts_cpp`, enc2utf8(text), drop, numbers,
                             as.integer(min_length), as.double(min_count),
                             as.double(max_doc_share), vocabulary, clean))
  m <- methods::new("dgCMatrix", i = res$i, p = res$p, x = res$x,
                    Dim = c(length(text), length(res$terms)),
                    Dimnames = list(names(text), res$terms))
  list(matrix = m, unknown = res$unknown)
}

#' Stop words of one or more languages
#'
#' The words that [doc_term_matrix()] drops with `stopwords = TRUE`. English
#' (`"en"`) is the package's own list, [english_stopwords()]; the other
#' languages come from the Snowball lists of the `stopwords` package (da, de,
#' es, fi, fr, hu, it, nl, no, pt, ro, ru, sv), or, for a language Snowball
#' lacks, its `"stopwords-iso"` lists, and need that package installed.
#' Combine them with words of your own: `c(stop_words("en"), "study")`.
#'
#' @param language ISO 639-1 codes of the languages, such as `"en"` or
#'   `c("en", "de", "fr")`.
#' @return A character vector of distinct lower-case words.
#' @examples
#' head(stop_words("en"))
#' if (requireNamespace("stopwords", quietly = TRUE)) {
#'   doc_term_matrix(c("la mise en place et le suivi", "the set-up and the follow-up"),
#'                   min_count = 1, language = c("en", "fr"))
#' }
#' @section Errors:
#' `language` that is not a character vector of codes, a language no list
#' has, or a language other than English without the `stopwords` package, is
#' an error naming `language`.
#' @export
stop_words <- function(language = "en") {
  if (!is.character(language) || !length(language) || anyNA(language)) {
    abort_morvanel("`language` must be a character vector of ISO 639-1 codes such as \"en\"")
  }
  language <- unique(tolower(language))
  other <- setdiff(language, "en")
  if (length(other) && !requireNamespace("stopwords", quietly = TRUE)) {
    abort_morvanel(sprintf(paste0("`language` = \"%s\" needs the stopwords package: ",
                                  "install.packages(\"stopwords\")"), other[1]))
  }
  words <- lapply(language, function(lang) {
    if (lang == "en") return(english_stopwords())
    for (source in c("snowball", "stopwords-iso")) {
      if (lang %in% stopwords::stopwords_getlanguages(source)) {
        return(stopwords::stopwords(lang, source = source))
      }
    }
    abort_morvanel(sprintf("`language` holds \"%s\", a language without a stop-word list", lang))
  })
  unique(enc2utf8(unlist(words, use.names = FALSE)))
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
    "would", "yet", "you", "your", "yours", "yourself", "yourselves",
    # contractions, which the tokenizer keeps whole
    "aren't", "can't", "couldn't", "didn't", "doesn't", "don't", "hadn't", "hasn't",
    "haven't", "isn't", "mustn't", "shouldn't", "wasn't", "weren't", "won't", "wouldn't",
    "i'd", "i'll", "i'm", "i've", "you'd", "you'll", "you're", "you've", "he'd", "he'll",
    "she'd", "she'll", "it'll", "we'd", "we'll", "we're", "we've", "they'd", "they'll",
    "they're", "they've", "that'll", "there'll"
  )
}
