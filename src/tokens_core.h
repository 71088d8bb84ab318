// Tokenizer and document-term counts for plain text, free of R.
//
// Text is UTF-8. A token is a run of letters and digits (any script), with
// combining marks after its first character; it is lower-cased by the
// generated Unicode table. An apostrophe (' or U+2019) between two token
// characters joins them, written as ', except a final "'s", which is
// dropped: "children's" gives "children", "don't" stays "don't". Bytes that
// are not valid UTF-8 separate tokens.
#ifndef MORVANEL_TOKENS_CORE_H
#define MORVANEL_TOKENS_CORE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_tokens {

enum CharClass : unsigned char { kOther = 0, kLetter = 1, kNumber = 2, kMark = 3 };

struct CharRange {
  char32_t first, last;
  unsigned char cls;
};

// Code points first, first + stride, ..., last map to themselves + delta.
struct CaseRange {
  char32_t first, last;
  int delta, stride;
};

extern const CharRange kCharRanges[];
extern const std::size_t kCharRangeCount;
extern const CaseRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;

CharClass char_class(char32_t c);
char32_t to_lower(char32_t c);

// A word as the tokenizer writes it: lower case, U+2019 as '. Used for stop
// words and vocabularies given by the caller.
std::string normalise_word(std::string_view word);

// `text` up to the copyright notice a publisher appended to it ("© 2020
// Elsevier Ltd. All rights reserved.", "Copyright (c) 2019 ...", "This
// article is protected by copyright."), found within its last 400 bytes
// and after its first byte; all of `text` when it has none.
std::string_view cut_publisher_notice(std::string_view text);

// `text` without HTML/XML entities and tags (entities decoded, tags made
// spaces) and without a publisher's notice.
std::string clean_text(std::string_view text);

struct TokenOptions {
  bool clean = false;        // true tokenizes clean_text(document)
  bool keep_numbers = true;  // false drops tokens of digits and apostrophes only
  int min_length = 1;        // in characters, marks not counted
  std::vector<std::string_view> stopwords;
};

// A document-term count matrix in compressed-column form: column j is term
// terms[j]; its entries are rows row[col_start[j]] ... with counts.
struct DocTermCounts {
  std::vector<std::string> terms;
  std::vector<int> col_start;  // terms.size() + 1
  std::vector<int> row;        // 0-based document, ascending within a column
  std::vector<double> count;
  std::vector<double> unknown;  // per document: tokens outside `vocabulary`
};

// Counts the tokens of every document (an empty optional is an empty
// document). Without a vocabulary, the terms are those occurring at least
// `min_count` times and in at most `max_doc_share` of the documents, in byte
// order; with one, they are the vocabulary in its order, and tokens outside
// it are counted in `unknown`. Throws std::length_error when the matrix has
// 2^31 or more entries.
DocTermCounts doc_term_counts(const std::vector<std::optional<std::string_view>>& docs,
                              const TokenOptions& options, double min_count, double max_doc_share,
                              const std::vector<std::string_view>* vocabulary);

}  // namespace morvanel_tokens

#endif
