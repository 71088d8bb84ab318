// libFuzzer harness for the tokenizer and the document-term counts.
//
// Each line of the input is a document. Besides the absence of crashes it
// checks:
//   - the terms are distinct, non-empty, in byte order, valid UTF-8, and
//     written as the tokenizer writes a word;
//   - the matrix is well formed: column starts ascend from 0 to the number
//     of entries, rows ascend within a column and name a document, and every
//     count is at least 1;
//   - counting again against the terms found as the vocabulary gives the
//     same matrix and no unknown token;
//   - cleaning markup and notices first gives a well-formed matrix, and a
//     text cut at its notice is a prefix of the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "fuzz_check.h"
#include "tokens_core.h"

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const morvanel_bytes::Utf8Char c = morvanel_bytes::decode_utf8(s, i);
    if (c.cp == morvanel_bytes::kInvalidCodePoint) return false;
    i += c.len;
  }
  return true;
}

void check_matrix(const morvanel_tokens::DocTermCounts& m, std::size_t n_docs) {
  check(m.col_start.size() == m.terms.size() + 1 && m.col_start.front() == 0,
        "the column starts do not match the terms");
  check(static_cast<std::size_t>(m.col_start.back()) == m.row.size() &&
            m.row.size() == m.count.size(),
        "the column starts do not match the entries");
  check(m.unknown.size() == n_docs, "not one unknown count per document");
  for (std::size_t j = 0; j < m.terms.size(); ++j) {
    check(m.col_start[j] < m.col_start[j + 1], "a term has no entry");
    for (int k = m.col_start[j]; k < m.col_start[j + 1]; ++k) {
      check(m.row[k] >= 0 && static_cast<std::size_t>(m.row[k]) < n_docs,
            "an entry names no document");
      check(k == m.col_start[j] || m.row[k - 1] < m.row[k], "rows do not ascend in a column");
      check(m.count[k] >= 1, "a count is below 1");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::optional<std::string_view>> docs;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    if (end > start) {
      docs.emplace_back(input.substr(start, end - start));
    } else {
      docs.emplace_back(std::nullopt);
    }
    start = end + 1;
  }

  const morvanel_tokens::TokenOptions opt;
  const morvanel_tokens::DocTermCounts all =
      morvanel_tokens::doc_term_counts(docs, opt, 1, 1, nullptr);
  check_matrix(all, docs.size());
  for (std::size_t j = 0; j < all.terms.size(); ++j) {
    const std::string& t = all.terms[j];
    check(!t.empty(), "an empty term");
    check(j == 0 || all.terms[j - 1] < t, "the terms are not distinct and in byte order");
    check(valid_utf8(t), "a term is not valid UTF-8");
    check(morvanel_tokens::normalise_word(t) == t, "a term is not written as a word");
  }
  for (const double u : all.unknown) check(u == 0, "an unknown token without a vocabulary");

  const std::vector<std::string_view> vocabulary(all.terms.begin(), all.terms.end());
  const morvanel_tokens::DocTermCounts again =
      morvanel_tokens::doc_term_counts(docs, opt, 1, 1, &vocabulary);
  check_matrix(again, docs.size());
  check(again.terms == all.terms && again.col_start == all.col_start && again.row == all.row &&
            again.count == all.count,
        "counting against the terms found gives another matrix");
  for (const double u : again.unknown) check(u == 0, "a token found is unknown to its vocabulary");

  morvanel_tokens::TokenOptions clean_opt;
  clean_opt.clean = true;
  check_matrix(morvanel_tokens::doc_term_counts(docs, clean_opt, 1, 1, nullptr), docs.size());
  const std::string_view cut = morvanel_tokens::cut_publisher_notice(input);
  check(input.substr(0, cut.size()) == cut, "a text cut at its notice is not its prefix");
  return 0;
}
