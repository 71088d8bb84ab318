#include "bib_core.h"

#include <cstring>

#include "bytes.h"

namespace morvanel_bib {

namespace {

using morvanel_bytes::is_letter;
using morvanel_bytes::is_ws;
using morvanel_bytes::lower_byte;

// Bytes after the first letter of an entry type, as exporters write them
// (web_page, book-section, online2).
inline bool is_type_byte(unsigned char b) {
  return is_letter(b) || (b >= '0' && b <= '9') || b == '_' || b == '-';
}

// The end of the type that starts at i: i itself when no letter is there.
inline std::size_t type_end(std::string_view t, std::size_t i) {
  if (i >= t.size() || !is_letter(static_cast<unsigned char>(t[i]))) return i;
  ++i;
  while (i < t.size() && is_type_byte(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// Whitespace, or with `same_line` whitespace other than a line feed.
inline bool is_gap(unsigned char b, bool same_line) {
  return is_ws(b) && !(same_line && b == '\n');
}

// Whether an entry head (at sign, type, opening delimiter, with whitespace
// between them as the scanner allows) starts at i.
bool head_at(std::string_view t, std::size_t i, bool same_line) {
  const std::size_t n = t.size();
  if (i >= n || t[i] != '@') return false;
  ++i;
  while (i < n && is_gap(static_cast<unsigned char>(t[i]), same_line)) ++i;
  const std::size_t e = type_end(t, i);
  if (e == i) return false;
  i = e;
  while (i < n && is_gap(static_cast<unsigned char>(t[i]), same_line)) ++i;
  return i < n && (t[i] == '{' || t[i] == '(');
}

// Bytes of a bare word: letters, digits and _ + - . / :
inline bool is_word_byte(unsigned char b) {
  return is_letter(b) || (b >= '0' && b <= '9') || b == '_' || b == '+' || b == '-' || b == '.' ||
         b == '/' || b == ':';
}

// Eight bytes at a time: a word with none of the wanted bytes is skipped whole.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t has_byte(std::uint64_t word, unsigned char b) {
  std::uint64_t v = word ^ (kOnes * b);
  return (v - kOnes) & ~v & kHighs;
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// First index at or after i whose byte is a brace (or, with `quote`, a
// double quote or a line feed); the size of t when there is none.
inline std::size_t next_special(std::string_view t, std::size_t i, bool quote) {
  const std::size_t n = t.size();
  const char* d = t.data();
  while (i + 8 <= n) {
    std::uint64_t w = load8(d + i);
    std::uint64_t hit = has_byte(w, '{') | has_byte(w, '}');
    if (quote) hit |= has_byte(w, '"') | has_byte(w, '\n');
    if (hit != 0) break;
    i += 8;
  }
  while (i < n && d[i] != '{' && d[i] != '}' && (!quote || (d[i] != '"' && d[i] != '\n'))) ++i;
  return i;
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

// Marks, from `from` to the end, every opening brace that no later brace
// closes. Walking backwards, a closing brace waits for the nearest opening
// brace before it, which pairs them exactly as a forward count would.
void mark_unclosed(BibScanner& sc, std::size_t from) {
  const std::string_view t = sc.text;
  sc.unclosed_from = from;
  sc.unclosed.assign((t.size() - from + 63) / 64, 0);
  std::uint64_t waiting = 0;
  for (std::size_t i = t.size(); i-- > from;) {
    if (t[i] == '}') {
      ++waiting;
    } else if (t[i] == '{') {
      if (waiting > 0) {
        --waiting;
      } else {
        const std::size_t bit = i - from;
        sc.unclosed[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
  }
}

bool is_unclosed(const BibScanner& sc, std::size_t open) {
  const std::size_t bit = open - sc.unclosed_from;
  return (sc.unclosed[bit / 64] >> (bit % 64)) & 1U;
}

// The opening brace at `open` is never closed: the value runs to the first
// entry line after it, or to the end. Leaves pos there.
std::string_view cut_unclosed(BibScanner& sc, std::size_t open) {
  const std::string_view t = sc.text;
  const std::size_t start = open + 1;
  std::size_t i = start;
  std::size_t nl;
  while ((nl = t.find('\n', i)) != std::string_view::npos) {
    if (is_entry_line(t, nl + 1)) {
      sc.pos = nl + 1;
      sc.cut = true;
      return t.substr(start, nl + 1 - start);
    }
    i = nl + 1;
  }
  sc.pos = t.size();
  return t.substr(start);
}

// pos is on an opening brace; leaves pos just past the brace that closes it,
// or at the end. Returns the bytes between the two braces. With `may_cut`, a
// value that never closes stops at the first entry line inside it instead.
std::string_view read_braced(BibScanner& sc, bool may_cut) {
  const std::string_view t = sc.text;
  const std::size_t open = sc.pos;
  // After one value has run off the end, every later unclosed one is known
  // without another walk to the end, so many of them stay linear.
  if (may_cut && sc.unclosed_from != std::string_view::npos && open >= sc.unclosed_from &&
      is_unclosed(sc, open)) {
    return cut_unclosed(sc, open);
  }
  std::size_t start = open + 1;
  std::size_t i = start;
  long long depth = 1;
  while ((i = next_special(t, i, false)) < t.size()) {
    if (t[i] == '{') {
      ++depth;
    } else if (--depth == 0) {
      sc.pos = i + 1;
      return t.substr(start, i - start);
    }
    ++i;
  }
  if (may_cut) {
    mark_unclosed(sc, open);
    return cut_unclosed(sc, open);
  }
  sc.pos = i;
  return t.substr(start);
}

// pos is on a double quote; leaves pos just past the quote that ends the
// piece (one at brace depth zero or below), or at the end. A piece that
// reaches an entry line is cut there, and pos is left at that line.
std::string_view read_quoted(BibScanner& sc) {
  const std::string_view t = sc.text;
  std::size_t start = sc.pos + 1;
  std::size_t i = start;
  long long depth = 0;
  while ((i = next_special(t, i, true)) < t.size()) {
    char c = t[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '\n') {
      if (is_entry_line(t, i + 1)) {
        sc.pos = i + 1;
        sc.cut = true;
        return t.substr(start, i + 1 - start);
      }
    } else if (depth <= 0) {
      sc.pos = i + 1;
      return t.substr(start, i - start);
    }
    ++i;
  }
  sc.pos = i;
  return t.substr(start);
}

std::string lower_trimmed(std::string_view s) {
  return morvanel_bytes::lower(morvanel_bytes::trim_view(s));
}

// Whether pos is on an entry head that starts its line, blanks before it
// allowed: where a directive that lacks its closing delimiter ends.
bool entry_line_here(const BibScanner& sc) {
  const std::string_view t = sc.text;
  std::size_t j = sc.pos;
  while (j > 0 && is_gap(static_cast<unsigned char>(t[j - 1]), true)) --j;
  if (j > 0 && t[j - 1] != '\n') return false;
  return head_at(t, sc.pos, true);
}

// Moves to the first of `stops` at or after pos, or to the start of the first
// entry line before it, or to the end. Returns the bytes passed over.
std::string_view read_up_to(BibScanner& sc, std::string_view stops) {
  const std::string_view t = sc.text;
  const std::size_t start = sc.pos;
  char set[4] = {'\n', 0, 0, 0};
  std::size_t n_set = 1;
  for (char c : stops) set[n_set++] = c;
  const std::string_view wanted(set, n_set);
  std::size_t i = start;
  for (;;) {
    const std::size_t j = t.find_first_of(wanted, i);
    if (j == std::string_view::npos) {
      i = t.size();
      break;
    }
    if (t[j] != '\n') {
      i = j;
      break;
    }
    if (is_entry_line(t, j + 1)) {
      i = j + 1;
      break;
    }
    i = j + 1;
  }
  sc.pos = i;
  return t.substr(start, i - start);
}

// Moves just past the first `close` at or after pos. Returns false when an
// entry line or the end of the text comes first; pos is then left there.
bool skip_to_close(BibScanner& sc, char close) {
  read_up_to(sc, std::string_view(&close, 1));
  if (at_end(sc) || cur(sc) != static_cast<unsigned char>(close)) return false;
  ++sc.pos;
  return true;
}

// Skips a comment or preamble whose opening delimiter is at pos. Returns
// false when its closing delimiter is missing: the skip then ends at the
// first entry line after the opening one, or at the end of the text.
bool skip_directive(BibScanner& sc) {
  if (cur(sc) == '{') {
    const std::size_t open = sc.pos;
    read_braced(sc, true);
    sc.cut = false;
    return !(sc.unclosed_from != std::string_view::npos && open >= sc.unclosed_from &&
             is_unclosed(sc, open));
  }
  // Parentheses are not counted: the first one closes the directive.
  return skip_to_close(sc, ')');
}

// Reads one @string definition; pos is on its opening delimiter. Returns
// false when its closing delimiter is missing: the directive then ends at
// the first entry line after it, or at the end of the text.
bool read_string_directive(BibScanner& sc, char close) {
  ++sc.pos;
  skip_ws(sc);
  if (entry_line_here(sc)) return false;
  const char stops[2] = {'=', close};
  std::string_view name = read_up_to(sc, std::string_view(stops, 2));
  if (!at_end(sc) && cur(sc) == '=') {
    ++sc.pos;
    std::string_view value = read_value_view(sc);
    sc.open_at_end = false;  // only an entry's value is looked at
    std::string key = lower_trimmed(name);
    auto it = sc.macros.find(key);
    if (it == sc.macros.end()) {
      sc.macros.emplace(std::move(key), value);
    } else {
      it->second = value;
    }
    if (sc.cut) {  // the next entry begins inside the value
      sc.cut = false;
      return false;
    }
  }
  skip_ws(sc);
  if (entry_line_here(sc)) return false;
  return skip_to_close(sc, close);
}

// Counts `n` bytes of macro text against the scan's bound.
void count_expansion(BibScanner& sc, std::size_t n, const std::string& macro) {
  if (n > sc.expand_limit - sc.expanded) throw ExpansionLimit(macro, sc.expand_limit);
  sc.expanded += n;
}

// Reads a regular entry; pos is on its opening delimiter. An entry whose
// closing delimiter is missing ends where the next entry begins: at an entry
// head where a field name should start, or at an entry line that cuts a value.
BibEntry read_entry(BibScanner& sc, std::string type, char close, std::size_t at) {
  BibEntry e;
  e.type = std::move(type);
  e.at = at;
  ++sc.pos;
  e.key = trim_ascii(read_until(sc, ',', close, ','));
  std::vector<BibField>& fields = sc.entry_fields;
  fields.clear();
  for (;;) {
    skip_ws_and_commas(sc);
    if (at_end(sc)) {
      e.cut_short = true;
      break;
    }
    if (cur(sc) == static_cast<unsigned char>(close)) {
      ++sc.pos;
      break;
    }
    if (cur(sc) == '@' && head_at(sc.text, sc.pos, false)) {
      e.cut_short = true;
      break;
    }
    std::string_view name = read_until(sc, '=', ',', close);
    if (at_end(sc) || cur(sc) != '=') continue;  // a field without a value
    ++sc.pos;
    std::string_view value = read_value_view(sc);
    std::string lowered = lower_trimmed(name);
    auto known = sc.names.find(lowered);
    if (known == sc.names.end()) known = sc.names.insert(std::move(lowered)).first;
    fields.push_back(BibField{*known, value});
    if (sc.cut) {
      sc.cut = false;
      e.cut_short = true;
      break;
    }
  }
  e.fields.assign(fields.begin(), fields.end());
  return e;
}

}  // namespace

ExpansionLimit::ExpansionLimit(std::string name, std::size_t limit)
    : std::length_error("@string macro '" + name + "' expands past " + std::to_string(limit) +
                        " bytes of macro text, the most this input may expand to (" +
                        std::to_string(kExpandPerByte) + " bytes per input byte plus " +
                        std::to_string(kExpandSlack >> 20) + " MiB)"),
      macro(std::move(name)) {}

bool is_entry_line(std::string_view text, std::size_t line) {
  while (line < text.size() && is_gap(static_cast<unsigned char>(text[line]), true)) ++line;
  return head_at(text, line, true);
}

std::string trim_ascii(std::string_view s) { return morvanel_bytes::trim(s); }

std::string lower_ascii(std::string_view s) { return morvanel_bytes::lower(s); }

BibScanner make_scanner(std::string_view text) {
  BibScanner sc;
  sc.text = text;
  sc.pos = 0;
  sc.expand_limit = kExpandPerByte * text.size() + kExpandSlack;
  static const std::pair<const char*, const char*> months[] = {
      {"jan", "January"},   {"feb", "February"}, {"mar", "March"},    {"apr", "April"},
      {"may", "May"},       {"jun", "June"},     {"jul", "July"},     {"aug", "August"},
      {"sep", "September"}, {"oct", "October"},  {"nov", "November"}, {"dec", "December"}};
  for (const auto& m : months) sc.macros.emplace(m.first, m.second);
  return sc;
}

std::string_view read_value_view(BibScanner& sc) {
  // A value that is a single piece stays a view; only concatenation builds
  // a new string, kept in the scanner's storage.
  std::string_view first;
  std::string* joined = nullptr;
  bool any = false;
  char lowered[64];
  for (;;) {
    skip_ws(sc);
    if (at_end(sc)) break;
    unsigned char b = cur(sc);
    std::string_view piece;
    if (b == '"' || b == '{') {
      piece = b == '"' ? read_quoted(sc) : read_braced(sc, true);
      sc.open_at_end = piece.data() + piece.size() == sc.text.data() + sc.text.size();
    } else {
      std::size_t start = sc.pos;
      while (!at_end(sc) && is_word_byte(cur(sc))) ++sc.pos;
      if (sc.pos == start) break;
      piece = sc.text.substr(start, sc.pos - start);
      std::map<std::string, std::string_view, std::less<>>::const_iterator it;
      if (piece.size() <= sizeof lowered) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
          lowered[i] = lower_byte(static_cast<unsigned char>(piece[i]));
        }
        it = sc.macros.find(std::string_view(lowered, piece.size()));
      } else {
        it = sc.macros.find(lower_ascii(piece));
      }
      if (it != sc.macros.end()) {
        count_expansion(sc, it->second.size(), it->first);
        piece = it->second;
      }
    }
    if (!any) {
      first = piece;
      any = true;
    } else {
      if (joined == nullptr) {
        joined = &sc.owned.emplace_back(first);
      }
      joined->append(piece);
    }
    if (sc.cut) break;
    skip_ws(sc);
    if (at_end(sc) || cur(sc) != '#') break;
    ++sc.pos;
  }
  if (joined != nullptr) return *joined;
  return first;
}

std::string read_value(BibScanner& sc) { return std::string(read_value_view(sc)); }

std::vector<BibEntry> scan_entries(BibScanner& sc) {
  std::vector<BibEntry> entries;
  const std::string_view t = sc.text;
  while (sc.pos < t.size()) {
    const void* at = std::memchr(t.data() + sc.pos, '@', t.size() - sc.pos);
    if (at == nullptr) {
      sc.pos = t.size();
      break;
    }
    const std::size_t at_sign = static_cast<std::size_t>(static_cast<const char*>(at) - t.data());
    sc.pos = at_sign + 1;
    skip_ws(sc);
    std::size_t start = sc.pos;
    sc.pos = type_end(t, start);
    if (sc.pos == start) continue;
    std::string type = lower_ascii(t.substr(start, sc.pos - start));
    skip_ws(sc);
    if (at_end(sc)) break;
    unsigned char open = cur(sc);
    if (open != '{' && open != '(') continue;
    char close = open == '{' ? '}' : ')';
    if (type == "comment" || type == "preamble" || type == "string") {
      const bool closed = type == "string" ? read_string_directive(sc, close) : skip_directive(sc);
      if (!closed) sc.cut_directives.push_back(DirectiveCut{at_sign, "@" + type});
    } else {
      entries.push_back(read_entry(sc, std::move(type), close, at_sign));
    }
  }
  return entries;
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
    if (i == 0) l = morvanel_bytes::strip_bom(l);
    text.append(l);
    text.push_back('\n');
  }
  return text;
}

std::vector<TextPlace> place_offsets(const std::vector<std::optional<std::string_view>>& lines,
                                     const std::vector<std::size_t>& offsets) {
  // Walks the elements as join_lines lays them out, counting line feeds
  // only up to each offset, so the whole costs one pass.
  std::vector<TextPlace> places;
  places.reserve(offsets.size());
  std::size_t k = 0;
  std::size_t start = 0;  // offset of the element in the joined text
  for (std::size_t i = 0; i < lines.size() && k < offsets.size(); ++i) {
    if (!lines[i]) continue;
    std::string_view l = *lines[i];
    if (i == 0 && l.size() >= 3 && l.substr(0, 3) == "\xEF\xBB\xBF") l.remove_prefix(3);
    const std::size_t end = start + l.size();  // its closing line feed
    std::size_t line = 1;
    std::size_t counted = 0;
    while (k < offsets.size() && offsets[k] <= end) {
      const std::size_t upto = offsets[k] - start;
      for (; counted < upto; ++counted) line += l[counted] == '\n';
      places.push_back(TextPlace{i + 1, line});
      ++k;
    }
    start = end + 1;
  }
  return places;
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
