#include "bib_core.h"

#include <cstring>

namespace morvanel_bib {

namespace {

inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

inline bool is_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

inline char lower_byte(unsigned char b) {
  return static_cast<char>((b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b);
}

// Bytes of a bare word: letters, digits and _ + - . / :
inline bool is_word_byte(unsigned char b) {
  return is_letter(b) || (b >= '0' && b <= '9') || b == '_' || b == '+' || b == '-' ||
         b == '.' || b == '/' || b == ':';
}

inline bool at_end(const BibScanner& sc) { return sc.pos >= sc.text.size(); }

inline unsigned char cur(const BibScanner& sc) {
  return static_cast<unsigned char>(sc.text[sc.pos]);
}

// Leaves pos on the first non-whitespace byte, or at the end.
void skip_ws(BibScanner& sc) {
  while (!at_end(sc) && is_ws(cur(sc))) ++sc.pos;
}

// Leaves pos on the first byte that is neither a comma nor whitespace.
void skip_ws_and_commas(BibScanner& sc) {
  while (!at_end(sc) && (is_ws(cur(sc)) || cur(sc) == ',')) ++sc.pos;
}

// Returns the bytes up to, not including, the first of `a`, `b` or `c`
// (or the end); pos is left on that byte.
std::string_view read_until(BibScanner& sc, char a, char b, char c) {
  std::size_t start = sc.pos;
  const std::string_view t = sc.text;
  std::size_t i = start;
  while (i < t.size() && t[i] != a && t[i] != b && t[i] != c) ++i;
  sc.pos = i;
  return t.substr(start, i - start);
}

// pos is on an opening brace; leaves pos just past the brace that closes it,
// or at the end. Returns the bytes between the two braces.
std::string_view read_braced(BibScanner& sc) {
  const std::string_view t = sc.text;
  std::size_t start = sc.pos + 1;
  std::size_t i = start;
  long long depth = 1;
  while (i < t.size()) {
    char c = t[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) {
        sc.pos = i + 1;
        return t.substr(start, i - start);
      }
    }
    ++i;
  }
  sc.pos = i;
  return t.substr(start);
}

// pos is on a double quote; leaves pos just past the quote that ends the
// piece (one at brace depth zero or below), or at the end.
std::string_view read_quoted(BibScanner& sc) {
  const std::string_view t = sc.text;
  std::size_t start = sc.pos + 1;
  std::size_t i = start;
  long long depth = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '"' && depth <= 0) {
      sc.pos = i + 1;
      return t.substr(start, i - start);
    }
    ++i;
  }
  sc.pos = i;
  return t.substr(start);
}

// Skips a comment or preamble whose opening delimiter is at pos.
void skip_directive(BibScanner& sc) {
  if (cur(sc) == '{') {
    read_braced(sc);
    return;
  }
  // Parentheses are not counted: the first one closes the directive.
  std::size_t close = sc.text.find(')', sc.pos);
  sc.pos = close == std::string_view::npos ? sc.text.size() : close + 1;
}

// Moves just past the first `close` at or after pos, or to the end.
void skip_past(BibScanner& sc, char close) {
  std::size_t at = sc.text.find(close, sc.pos);
  sc.pos = at == std::string_view::npos ? sc.text.size() : at + 1;
}

// Reads one @string definition; pos is on its opening delimiter.
void read_string_directive(BibScanner& sc, char close) {
  ++sc.pos;
  skip_ws(sc);
  std::string_view name = read_until(sc, '=', close, '=');
  if (!at_end(sc) && cur(sc) == '=') {
    ++sc.pos;
    std::string value = read_value(sc);
    std::string key = lower_ascii(trim_ascii(name));
    auto it = sc.macros.find(key);
    if (it == sc.macros.end()) {
      sc.macros.emplace(std::move(key), std::move(value));
    } else {
      it->second = std::move(value);
    }
  }
  skip_ws(sc);
  skip_past(sc, close);
}

// Reads a regular entry; pos is on its opening delimiter.
BibEntry read_entry(BibScanner& sc, std::string type, char close) {
  BibEntry e;
  e.type = std::move(type);
  ++sc.pos;
  e.key = trim_ascii(read_until(sc, ',', close, ','));
  for (;;) {
    skip_ws_and_commas(sc);
    if (at_end(sc)) break;
    if (cur(sc) == static_cast<unsigned char>(close)) {
      ++sc.pos;
      break;
    }
    std::string_view name = read_until(sc, '=', ',', close);
    if (at_end(sc) || cur(sc) != '=') continue;  // a field without a value
    ++sc.pos;
    std::string value = read_value(sc);
    e.fields.push_back(BibField{lower_ascii(trim_ascii(name)), std::move(value)});
  }
  return e;
}

}  // namespace

std::string trim_ascii(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ws(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ws(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_byte(static_cast<unsigned char>(c));
  return out;
}

BibScanner make_scanner(std::string_view text) {
  BibScanner sc;
  sc.text = text;
  sc.pos = 0;
  static const std::pair<const char*, const char*> months[] = {
      {"jan", "January"}, {"feb", "February"}, {"mar", "March"},     {"apr", "April"},
      {"may", "May"},     {"jun", "June"},     {"jul", "July"},      {"aug", "August"},
      {"sep", "September"}, {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};
  for (const auto& m : months) sc.macros.emplace(m.first, m.second);
  return sc;
}

std::string read_value(BibScanner& sc) {
  std::string result;
  std::string lowered;  // reused for macro lookups
  for (;;) {
    skip_ws(sc);
    if (at_end(sc)) return result;
    unsigned char b = cur(sc);
    if (b == '"') {
      result.append(read_quoted(sc));
    } else if (b == '{') {
      result.append(read_braced(sc));
    } else {
      std::size_t start = sc.pos;
      while (!at_end(sc) && is_word_byte(cur(sc))) ++sc.pos;
      if (sc.pos == start) return result;
      std::string_view word = sc.text.substr(start, sc.pos - start);
      lowered.assign(word);
      for (char& c : lowered) c = lower_byte(static_cast<unsigned char>(c));
      auto it = sc.macros.find(std::string_view(lowered));
      if (it != sc.macros.end()) {
        result.append(it->second);
      } else {
        result.append(word);
      }
    }
    skip_ws(sc);
    if (at_end(sc) || cur(sc) != '#') return result;
    ++sc.pos;
  }
}

std::vector<BibEntry> scan_entries(BibScanner& sc) {
  std::vector<BibEntry> entries;
  const std::string_view t = sc.text;
  while (sc.pos < t.size()) {
    const void* at = std::memchr(t.data() + sc.pos, '@', t.size() - sc.pos);
    if (at == nullptr) {
      sc.pos = t.size();
      break;
    }
    sc.pos = static_cast<std::size_t>(static_cast<const char*>(at) - t.data()) + 1;
    skip_ws(sc);
    std::size_t start = sc.pos;
    while (!at_end(sc) && is_letter(cur(sc))) ++sc.pos;
    if (sc.pos == start) continue;
    std::string type = lower_ascii(t.substr(start, sc.pos - start));
    skip_ws(sc);
    if (at_end(sc)) break;
    unsigned char open = cur(sc);
    if (open != '{' && open != '(') continue;
    char close = open == '{' ? '}' : ')';
    if (type == "comment" || type == "preamble") {
      skip_directive(sc);
    } else if (type == "string") {
      read_string_directive(sc, close);
    } else {
      entries.push_back(read_entry(sc, std::move(type), close));
    }
  }
  return entries;
}

void clean_value_into(std::string_view raw, std::string& out) {
  // Both passes in one walk: each byte the escape/brace pass emits goes
  // straight into the whitespace folding.
  out.clear();
  out.reserve(raw.size());
  bool pending_space = false;
  auto emit = [&](char c) {
    if (is_ws(static_cast<unsigned char>(c))) {
      pending_space = true;
      return;
    }
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  };
  const std::size_t n = raw.size();
  for (std::size_t i = 0; i < n;) {
    char c = raw[i];
    if (c == '\\') {
      if (i + 1 < n) {
        char next = raw[i + 1];
        if (next == '#' || next == '$' || next == '%' || next == '&' || next == '_' ||
            next == '{' || next == '}') {
          emit(next);
          i += 2;
          continue;
        }
      }
      emit(c);
      ++i;
    } else if (c == '{' || c == '}') {
      ++i;
    } else {
      emit(c);
      ++i;
    }
  }
}

std::string clean_value(const std::string& raw) {
  std::string out;
  clean_value_into(raw, out);
  return out;
}

std::string join_lines(const std::vector<std::optional<std::string_view>>& lines) {
  std::size_t total = 0;
  for (const auto& l : lines) {
    if (l) total += l->size() + 1;
  }
  std::string text;
  text.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i]) continue;
    std::string_view l = *lines[i];
    if (i == 0 && l.size() >= 3 && l.substr(0, 3) == "\xEF\xBB\xBF") l.remove_prefix(3);
    text.append(l);
    text.push_back('\n');
  }
  return text;
}

ColumnLayout collect_columns(const std::vector<BibEntry>& entries) {
  ColumnLayout layout;
  layout.names = {"bibtype", "bibkey"};
  std::map<std::string, std::uint32_t, std::less<>> index{{"bibtype", 0}, {"bibkey", 1}};
  std::size_t n_fields = 0;
  for (const auto& e : entries) n_fields += e.fields.size();
  layout.field_cols.reserve(n_fields);
  std::string suffixed;
  for (const auto& e : entries) {
    for (const auto& f : e.fields) {
      std::string_view name = f.name;
      if (name == "bibtype" || name == "bibkey") {
        suffixed.assign(name);
        suffixed += "_field";
        name = suffixed;
      }
      auto it = index.find(name);
      if (it == index.end()) {
        auto col = static_cast<std::uint32_t>(layout.names.size());
        it = index.emplace(std::string(name), col).first;
        layout.names.emplace_back(name);
      }
      layout.field_cols.push_back(it->second);
    }
  }
  return layout;
}

}  // namespace morvanel_bib
