// Text cleaning before tokenizing: markup and the copyright notices that
// publishers append to abstracts.
#include <cstddef>
#include <string>
#include <string_view>

#include "bytes.h"
#include "markup_core.h"
#include "tokens_core.h"

namespace morvanel_tokens {

namespace {

// A notice starts within this many bytes of the end of a text: notices are
// one or two sentences ("© 2021 The Authors. Published by Elsevier B.V. This
// is an open access article under the CC BY license (http://...)").
constexpr std::size_t kNoticeTail = 400;

using morvanel_bytes::is_digit;
using morvanel_bytes::is_ws;

// Whether s holds `word` (lower case ASCII) at p, ignoring ASCII case.
bool starts_with_nocase(std::string_view s, std::size_t p, std::string_view word) {
  if (s.size() - p < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (morvanel_bytes::lower_byte(static_cast<unsigned char>(s[p + k])) != word[k]) return false;
  }
  return true;
}

bool contains_nocase(std::string_view s, std::string_view word) {
  for (std::size_t p = 0; p + word.size() <= s.size(); ++p) {
    if (starts_with_nocase(s, p, word)) return true;
  }
  return false;
}

std::size_t skip_ws(std::string_view s, std::size_t p) {
  while (p < s.size() && is_ws(static_cast<unsigned char>(s[p]))) ++p;
  return p;
}

// Whether a sentence starts at p > 0: after . ! ? or a line break, with
// spaces between.
bool sentence_start(std::string_view s, std::size_t p) {
  std::size_t q = p;
  bool line_break = false;
  while (q > 0 && is_ws(static_cast<unsigned char>(s[q - 1]))) {
    if (s[q - 1] == '\n' || s[q - 1] == '\r') line_break = true;
    --q;
  }
  if (q == 0) return false;
  const char before = s[q - 1];
  return line_break || before == '.' || before == '!' || before == '?';
}

// "(c) 2019" or "(C)2019".
bool c_in_parens(std::string_view s, std::size_t p) {
  if (!starts_with_nocase(s, p, "(c)")) return false;
  const std::size_t q = skip_ws(s, p + 3);
  return q < s.size() && is_digit(static_cast<unsigned char>(s[q]));
}

// Whether a copyright notice starts at p. "©" ("&copy;"), "Copyright"
// followed by a year, "©" or "(c)", and "(c)" and a year followed by "rights
// reserved" mark one anywhere; other openings only at the start of a
// sentence.
bool notice_at(std::string_view s, std::size_t p) {
  if (starts_with_nocase(s, p, "\xC2\xA9") || starts_with_nocase(s, p, "&copy;")) return true;
  if (starts_with_nocase(s, p, "copyright")) {
    const std::size_t q = skip_ws(s, p + 9);
    if (q < s.size() && (is_digit(static_cast<unsigned char>(s[q])) || c_in_parens(s, q) ||
                         starts_with_nocase(s, q, "\xC2\xA9"))) {
      return true;
    }
  }
  // "(PsycINFO Database Record (c) 2020 APA, all rights reserved)"; "...
  // processes (C) 2009 Elsevier Ltd All rights reserved".
  if (starts_with_nocase(s, p, "(psycinfo database record")) return true;
  if (c_in_parens(s, p) && contains_nocase(s.substr(p), "rights reserved")) return true;
  if (!sentence_start(s, p)) return false;
  static const std::string_view openings[] = {"all rights reserved",
                                              "this article is protected by copyright",
                                              "this is an open access article"};
  for (std::string_view o : openings) {
    if (starts_with_nocase(s, p, o)) return true;
  }
  return c_in_parens(s, p);
}

}  // namespace

std::string_view cut_publisher_notice(std::string_view text) {
  const std::size_t from = text.size() > kNoticeTail ? text.size() - kNoticeTail : 1;
  for (std::size_t p = from; p < text.size(); ++p) {
    if (notice_at(text, p)) return text.substr(0, p);
  }
  return text;
}

std::string clean_text(std::string_view text) {
  const std::string plain = morvanel_markup::strip_markup(text);
  return std::string(cut_publisher_notice(plain));
}

}  // namespace morvanel_tokens
