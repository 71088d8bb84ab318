// Text for duplicate detection: decoding markup, folding accents,
// splitting into words.
#include "ascii_fold.h"
#include "dedup_internal.h"
#include "latex_core.h"
#include "markup_core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace morvanel_dedup::detail {

using morvanel_markup::decode_entity;

// HTML entities decoded and HTML tags made spaces, as databases export
// titles.
void decode_html(std::string_view s, std::string& out) {
  out.clear();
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
    } else if (c == '<') {
      std::size_t k = i + 1;
      if (k < s.size() && s[k] == '/') ++k;
      const std::size_t name_start = k;
      while (k < s.size() && is_alpha(s[k])) ++k;
      const std::size_t close = s.find('>', k);
      out.push_back(' ');
      i = k > name_start && close != std::string_view::npos && close - i <= 40 ? close + 1 : i + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

// The converter keeps a command it does not know as "\name"; for comparing,
// such a command says nothing and goes, leaving its argument.
void drop_unknown_commands(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size() && is_alpha(s[i + 1])) {
      ++i;
      while (i < s.size() && is_alpha(s[i])) ++i;
      continue;
    }
    out.push_back(s[i++]);
  }
}

// Entities, LaTeX (through the package's converter), braces, math shifts
// and HTML tags decoded or removed.
void decode_markup_into(std::string_view s, std::string& out) {
  auto has = [&](std::string_view text, auto pred) {
    return std::any_of(text.begin(), text.end(), pred);
  };
  thread_local std::string html, latex;
  std::string_view text = s;
  if (has(s, [](char c) { return c == '&' || c == '<'; })) {
    decode_html(s, html);
    text = html;
  }
  if (!has(text,
           [](char c) { return c == '\\' || c == '{' || c == '}' || c == '$' || c == '~'; })) {
    out.assign(text.data(), text.size());
    return;
  }
  morvanel_latex::latex_to_unicode_into(text, morvanel_latex::LatexOptions(), latex);
  drop_unknown_commands(latex, out);
}

std::string_view decode_markup_view(std::string_view s, std::string& buf) {
  // The bytes that start markup, looked up at one step a byte.
  static constexpr auto markup = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view("&<\\{}$~")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  if (std::none_of(s.begin(), s.end(),
                   [](char c) { return markup[static_cast<unsigned char>(c)]; })) {
    return s;
  }
  decode_markup_into(s, buf);
  return buf;
}

std::string decode_markup(std::string_view s) {
  std::string out;
  decode_markup_into(s, out);
  return out;
}

// Lower-case words of letters and digits separated by single spaces.
// Accented Latin letters lose their accents (through the package's ASCII
// folder), apostrophes join the letters around them, and other characters
// outside ASCII are kept as letters unless they are punctuation, symbols
// or spaces.
void fold_words_into(std::string_view raw, std::string& out) {
  out.clear();
  thread_local std::string folded;
  std::string_view s = raw;
  if (std::any_of(raw.begin(), raw.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    morvanel_ascii::asciiFoldLatin(raw, folded);
    s = folded;
  }
  // No byte gives more than one byte out: written in place, then cut.
  out.resize(s.size());
  char* o = out.data();
  bool space = true;
  auto sep = [&]() {
    if (!space) *o++ = ' ';
    space = true;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      const char c = static_cast<char>(b);
      if (is_alpha(c) || is_digit(c)) {
        *o++ = lower(c);
        space = false;
      } else if (c != '\'') {
        sep();
      }
      ++i;
      continue;
    }
    const auto [cp, len] = morvanel_bytes::decode_utf8(s, i);
    if (cp == 0x2032) {
      // A prime stands for an apostrophe as often as not.
    } else if (cp == morvanel_bytes::kInvalidCodePoint || cp < 0xC0 || cp == 0xD7 || cp == 0xF7 ||
               (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
               (cp >= 0xFF00 && cp <= 0xFF0F)) {
      sep();
    } else {
      o = std::copy(s.data() + i, s.data() + i + len, o);
      space = false;
    }
    i += len;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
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
