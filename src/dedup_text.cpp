// Text for duplicate detection: decoding markup, folding accents,
// splitting into words.
#include "dedup_internal.h"
#include "markup_core.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace morvanel_dedup::detail {

using morvanel_markup::decode_entity;

// A LaTeX command starting at s[i] == '\\': appends its text and returns the
// position after it (and after a space that ends a control word).
std::size_t decode_latex(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j >= s.size()) return j;
  if (!is_alpha(s[j])) {
    // \' \" \^ \` \~ \= \. are accents: the letter that follows stays.
    // \& \% \_ \$ \# stand for the character itself.
    if (std::strchr("&%_$#", s[j]) != nullptr) out.push_back(s[j]);
    return j + 1;
  }
  std::size_t k = j;
  while (k < s.size() && is_alpha(s[k])) ++k;
  const std::string_view word = s.substr(j, k - j);
  static const char* const letters[][2] = {
      {"ss", "ss"}, {"ae", "ae"}, {"AE", "ae"}, {"oe", "oe"}, {"OE", "oe"}, {"o", "o"}, {"O", "o"},
      {"l", "l"},   {"L", "l"},   {"aa", "a"},  {"AA", "a"},  {"i", "i"},   {"j", "j"}};
  for (const auto& e : letters) {
    if (word == e[0]) {
      out += e[1];
      break;
    }
  }
  // Other commands (accents such as \v or \c, \emph, \textit) vanish and
  // leave their argument.
  if (k < s.size() && s[k] == ' ') ++k;
  return k;
}

// Entities, LaTeX commands, braces, math shifts and HTML tags removed.
void decode_markup_into(std::string_view s, std::string& out) {
  out.clear();
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
    return c == '&' || c == '\\' || c == '{' || c == '}' || c == '$' || c == '<';
  });
  if (plain) {
    out.assign(s.data(), s.size());
    return;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '&') {
      const std::size_t next = decode_entity(s, i, out);
      if (next != i) {
        i = next;
        continue;
      }
      out.push_back(c);
      ++i;
    } else if (c == '\\') {
      i = decode_latex(s, i, out);
    } else if (c == '{' || c == '}' || c == '$') {
      ++i;
    } else if (c == '<') {
      std::size_t k = i + 1;
      if (k < s.size() && s[k] == '/') ++k;
      const std::size_t name_start = k;
      while (k < s.size() && is_alpha(s[k])) ++k;
      const std::size_t close = s.find('>', k);
      if (k > name_start && close != std::string_view::npos && close - i <= 40) {
        out.push_back(' ');
        i = close + 1;
      } else {
        out.push_back(' ');
        ++i;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

std::string decode_markup(std::string_view s) {
  std::string out;
  decode_markup_into(s, out);
  return out;
}

// Base letters of U+00C0..U+00FF and U+0100..U+017F.
std::optional<std::string_view> fold_latin(char32_t cp) {
  static const char* const latin1[64] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
  // Sixteen code points a row, U+0100 to U+017F.
  static const char latin_a[] =
      "aaaaaaccccccccdd"
      "ddeeeeeeeeeegggg"
      "gggghhhhiiiiiiii"
      "iiiijjkkklllllll"
      "lllnnnnnnnnnoooo"
      "oooorrrrrrssssss"
      "ssttttttuuuuuuuu"
      "uuuuwwyyyzzzzzzs";
  static_assert(sizeof(latin_a) == 0x80 + 1, "one letter per code point");
  if (cp >= 0xC0 && cp <= 0xFF) return std::string_view(latin1[cp - 0xC0]);
  if (cp >= 0x100 && cp <= 0x17F) return std::string_view(latin_a + (cp - 0x100), 1);
  return std::nullopt;
}

// Lower-case words of letters and digits separated by single spaces.
// Accented Latin letters lose their accents, apostrophes join the letters
// around them, and other characters outside ASCII are kept as letters unless
// they are punctuation or spaces.
void fold_words_into(std::string_view s, std::string& out) {
  out.clear();
  bool space = true;
  auto put = [&](std::string_view t) {
    out.append(t.data(), t.size());
    space = false;
  };
  auto sep = [&]() {
    if (!space) out.push_back(' ');
    space = true;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      const char c = static_cast<char>(b);
      if (is_alpha(c) || is_digit(c)) {
        out.push_back(lower(c));
        space = false;
      } else if (c != '\'') {
        sep();
      }
      ++i;
      continue;
    }
    const auto [cp, len] = morvanel_bytes::decode_utf8(s, i);
    if (cp == morvanel_bytes::kInvalidCodePoint) {
      sep();
    } else if (const auto base = fold_latin(cp)) {
      if (!base->empty()) {
        put(*base);
      } else {
        sep();
      }
    } else if (cp == 0x2018 || cp == 0x2019 || cp == 0x201B || cp == 0x2032) {
      // Apostrophes join the letters around them.
    } else if (cp < 0xC0 || (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
               (cp >= 0xFF00 && cp <= 0xFF0F)) {
      sep();
    } else {
      put(s.substr(i, len));
    }
    i += len;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
}

std::string fold_words(std::string_view s) {
  std::string out;
  fold_words_into(s, out);
  return out;
}

std::string_view trim(std::string_view s) { return morvanel_bytes::trim_view(s); }

bool has_alnum(std::string_view s) {
  for (char c : s) {
    if (is_alpha(c) || is_digit(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Databases mark translated titles with brackets around the whole title and
// append notes such as "[Chinese]" or "[Article in German]": the brackets
// around a whole title go, trailing bracketed notes go with them.
std::string_view strip_bracket_notes(std::string_view t) {
  t = trim(t);
  while (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = trim(t.substr(1, t.size() - 2));
  // A note cut off by a length limit has lost its closing bracket.
  const std::size_t last_open = t.rfind('[');
  if (last_open != std::string_view::npos && t.find(']', last_open) == std::string_view::npos &&
      has_alnum(t.substr(0, last_open)) && last_open > 0) {
    t = trim(t.substr(0, last_open));
  }
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    // Only when the first bracket closes at the end.
    int depth = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (t[k] == '[') ++depth;
      if (t[k] == ']' && --depth == 0) {
        close = k;
        break;
      }
    }
    if (close == t.size() - 1) t = trim(t.substr(1, t.size() - 2));
  }
  for (;;) {
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.remove_suffix(1);
    if (t.empty() || t.back() != ']') break;
    // The bracket that opens the last note, which may hold notes of its own.
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t k = t.size(); k-- > 0;) {
      if (t[k] == ']') ++depth;
      if (t[k] == '[' && --depth == 0) {
        open = k;
        break;
      }
    }
    if (open == std::string_view::npos || !has_alnum(t.substr(0, open))) break;
    t = t.substr(0, open);
  }
  return t;
}

void split_words_into(std::string_view s, std::vector<std::string_view>& w) {
  w.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t j = s.find(' ', i);
    const std::size_t end = j == std::string_view::npos ? s.size() : j;
    if (end > i) w.push_back(s.substr(i, end - i));
    i = end + 1;
  }
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> w;
  split_words_into(s, w);
  return w;
}

std::uint64_t hash_bytes(std::string_view s, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

}  // namespace morvanel_dedup::detail
