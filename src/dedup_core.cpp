#include "dedup_core.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace morvanel_dedup {

namespace {

// ---------------------------------------------------------------------------
// Text: decoding markup, folding accents, splitting into words.

using morvanel_bytes::append_utf8;
using morvanel_bytes::is_digit;
bool is_alpha(char c) { return morvanel_bytes::is_letter(static_cast<unsigned char>(c)); }
char lower(char c) { return morvanel_bytes::lower_byte(static_cast<unsigned char>(c)); }

// An HTML entity starting at s[i] == '&': appends its text and returns the
// position after it, or returns i when it is not one we know.
std::size_t decode_entity(std::string_view s, std::size_t i, std::string& out) {
  const std::size_t semi = s.find(';', i + 1);
  if (semi == std::string_view::npos || semi - i > 10 || semi == i + 1) return i;
  const std::string_view name = s.substr(i + 1, semi - i - 1);
  if (name[0] == '#') {
    std::uint32_t cp = 0;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::size_t k = hex ? 2 : 1;
    if (k >= name.size()) return i;
    for (; k < name.size(); ++k) {
      const char c = lower(name[k]);
      std::uint32_t d;
      if (is_digit(c)) {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else {
        return i;
      }
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return i;
    }
    append_utf8(out, cp);
    return semi + 1;
  }
  static const char* const simple[][2] = {{"amp", "&"},    {"lt", "<"},     {"gt", ">"},
                                          {"quot", "\""},  {"apos", "'"},   {"nbsp", " "},
                                          {"szlig", "ss"}, {"aelig", "ae"}, {"oslash", "o"}};
  for (const auto& e : simple) {
    if (name == e[0]) {
      out += e[1];
      return semi + 1;
    }
  }
  // Accented letters: &eacute; &Ouml; ... become the base letter.
  static const char* const accents[] = {"acute", "grave", "uml", "circ", "tilde", "cedil", "ring"};
  for (const char* a : accents) {
    const std::size_t len = std::strlen(a);
    if (name.size() == len + 1 && name.substr(1) == a && is_alpha(name[0])) {
      out.push_back(name[0]);
      return semi + 1;
    }
  }
  return i;
}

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
std::string decode_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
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
std::string fold_words(std::string_view s) {
  std::string out;
  out.reserve(s.size());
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
        const char l = lower(c);
        put(std::string_view(&l, 1));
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

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> w;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t j = s.find(' ', i);
    const std::size_t end = j == std::string_view::npos ? s.size() : j;
    if (end > i) w.push_back(s.substr(i, end - i));
    i = end + 1;
  }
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

// ---------------------------------------------------------------------------
// Fields.

// Kinds of title that are a different work from the paper they name.
enum Marker : std::uint8_t {
  kErratum = 1,
  kRetraction = 2,
  kReply = 4,
  kComment = 8,
  kEditorial = 16,
};

std::uint8_t title_markers(const std::vector<std::string_view>& w) {
  std::uint8_t m = 0;
  for (std::string_view t : w) {
    if (t == "erratum" || t == "errata" || t == "corrigendum" || t == "corrigenda") m |= kErratum;
    if (t == "retraction" || t == "retracted") m |= kRetraction;
  }
  if (w.empty()) return m;
  const std::string_view a = w[0];
  const std::string_view b = w.size() > 1 ? w[1] : std::string_view();
  if (a == "correction" || a == "corrections") m |= kErratum;
  if (a == "reply" || a == "response" ||
      (b == "reply" && (a == "in" || a == "author" || a == "authors" || a == "authorsreply")))
    m |= kReply;
  if (a == "re" || ((a == "comment" || a == "comments" || a == "commentary") &&
                    (b == "on" || b == "to" || b == "re")))
    m |= kComment;
  if (a == "editorial") m |= kEditorial;
  return m;
}

struct Author {
  std::string family;  // letters only, lower case
  std::string given;   // the same for the given names
  char initial;        // first given initial, or 0
};

// Letters and digits of a name part, lower case, without generational
// suffixes ("Lynch Jr" is "lynch").
std::string name_key(std::string_view part) {
  const std::string words = fold_words(decode_markup(part));
  std::vector<std::string_view> w = split_words(words);
  auto suffix = [](std::string_view x) {
    return x == "jr" || x == "sr" || x == "ii" || x == "iii" || x == "iv";
  };
  while (!w.empty() && suffix(w.back())) w.pop_back();
  // Particles come and go between databases ("van der Graaf", "Van Graaf").
  static const char* const particles[] = {"van", "von", "der", "den", "de", "del", "della",
                                          "da",  "di",  "du",  "la",  "le", "ten", "ter"};
  std::size_t skip = 0;
  while (skip + 1 < w.size() && std::any_of(std::begin(particles), std::end(particles),
                                            [&](const char* p) { return w[skip] == p; })) {
    ++skip;
  }
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(skip));
  std::string key;
  for (std::string_view x : w) key.append(x.data(), x.size());
  return key;
}

// "Family, Given" or "Given Family" or "Family GF" (initials after the name).
Author parse_author(std::string_view name) {
  name = trim(name);
  Author a{std::string(), std::string(), 0};
  std::string_view family, given;
  std::size_t comma = name.find(',');
  // Some exports write "Si Hyun Kang, null" for a name they could not split.
  if (comma != std::string_view::npos && trim(name.substr(comma + 1)) == "null") {
    name = trim(name.substr(0, comma));
    comma = std::string_view::npos;
  }
  if (comma != std::string_view::npos) {
    family = name.substr(0, comma);
    given = name.substr(comma + 1);
  } else {
    const std::size_t sp = name.rfind(' ');
    if (sp == std::string_view::npos) {
      family = name;
    } else {
      std::string_view last = name.substr(sp + 1);
      bool initials = !last.empty() && last.size() <= 3;
      for (char c : last) initials = initials && c >= 'A' && c <= 'Z';
      if (initials) {
        family = name.substr(0, sp);
        given = last;
      } else {
        family = last;
        given = name.substr(0, sp);
      }
    }
  }
  a.family = name_key(family);
  a.given = name_key(given);
  if (!a.given.empty()) a.initial = a.given[0];
  return a;
}

// "Anonymous" and "[No authors listed]" stand for a missing author list:
// agreeing on them says nothing.
bool placeholder_author(const Author& a) {
  static const char* const placeholders[] = {"anonymous",       "anon",
                                             "unknown",         "noauthorslisted",
                                             "anonymousauthor", "noauthorshipindicated"};
  // The given names lead when a name has no comma ("No authors listed").
  for (std::string_view p : placeholders) {
    if (p.size() != a.family.size() + a.given.size()) continue;
    if ((p.substr(0, a.family.size()) == a.family && p.substr(a.family.size()) == a.given) ||
        (p.substr(0, a.given.size()) == a.given && p.substr(a.given.size()) == a.family)) {
      return true;
    }
  }
  return false;
}

std::vector<Author> parse_authors(std::string_view s) {
  std::vector<Author> out;
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  const bool by_and = s.find(" and ") != std::string_view::npos;
  const std::string_view sep = by_and ? " and " : ";";
  while (i <= s.size()) {
    const std::size_t j = s.find(sep, i);
    const std::size_t end = j == std::string_view::npos ? s.size() : j;
    parts.push_back(s.substr(i, end - i));
    if (j == std::string_view::npos) break;
    i = end + sep.size();
  }
  out.reserve(parts.size());
  for (std::string_view p : parts) {
    Author a = parse_author(p);
    if (!a.family.empty() && !placeholder_author(a)) out.push_back(std::move(a));
  }
  return out;
}

struct Pages {
  std::string prefix;  // letters before the first page, upper case ("S", "E")
  std::int64_t first = -1;
  std::int64_t last = -1;
};

// "1297-306" is 1297 to 1306; "S212-S216", "e494", "527-32.e1". A first page
// led by more than three letters ("Suppl-6") is not read, nor a range that a
// spreadsheet turned into a date ("13-May" for 5-13).
Pages parse_pages(std::string_view s) {
  Pages p;
  s = trim(s);
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string words = fold_words(s);
  for (std::string_view w : split_words(words)) {
    for (const char* m : months) {
      if (w == m) return p;
    }
  }
  std::size_t i = 0;
  while (i < s.size() && is_alpha(s[i])) p.prefix.push_back(static_cast<char>(s[i++] & ~0x20));
  if (p.prefix.size() > 3) return Pages();
  const std::size_t d0 = i;
  std::int64_t v = 0;
  while (i < s.size() && is_digit(s[i]) && i - d0 < 12) v = v * 10 + (s[i++] - '0');
  if (i == d0) return Pages();
  p.first = v;
  p.last = v;
  const std::size_t first_digits = i - d0;
  while (i < s.size() && (s[i] == '-' || s[i] == ' ' || static_cast<unsigned char>(s[i]) >= 0x80))
    ++i;
  while (i < s.size() && is_alpha(s[i])) ++i;
  const std::size_t e0 = i;
  std::int64_t w = 0;
  while (i < s.size() && is_digit(s[i]) && i - e0 < 12) w = w * 10 + (s[i++] - '0');
  const std::size_t last_digits = i - e0;
  if (last_digits > 0) {
    if (last_digits < first_digits) {
      std::int64_t scale = 1;
      for (std::size_t k = 0; k < last_digits; ++k) scale *= 10;
      w += (v / scale) * scale;
    }
    if (w >= v) p.last = w;
  }
  return p;
}

std::int64_t leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !is_digit(s[i])) ++i;
  if (i == s.size()) return -1;
  std::int64_t v = 0;
  for (std::size_t k = 0; i < s.size() && is_digit(s[i]) && k < 12; ++i, ++k)
    v = v * 10 + (s[i] - '0');
  return v;
}

int parse_year(std::string_view s) {
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    if ((s[i] == '1' || s[i] == '2') && is_digit(s[i + 1]) && is_digit(s[i + 2]) &&
        is_digit(s[i + 3]) && (i == 0 || !is_digit(s[i - 1])) &&
        (i + 4 == s.size() || !is_digit(s[i + 4]))) {
      return (s[i] - '0') * 1000 + (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 +
             (s[i + 3] - '0');
    }
  }
  return 0;
}

std::string parse_doi(std::string_view s) {
  const std::size_t at = s.find("10.");
  if (at == std::string_view::npos) return std::string();
  std::string d;
  for (char c : trim(s.substr(at))) {
    if (c == ' ') break;
    d.push_back(lower(c));
  }
  while (!d.empty() && (d.back() == '.' || d.back() == ',')) d.pop_back();
  return d;
}

std::string parse_digits(std::string_view s) {
  std::string d;
  for (char c : s) {
    if (is_digit(c)) {
      d.push_back(c);
    } else if (!d.empty()) {
      break;
    }
  }
  while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
  return d;
}

enum Type : std::uint8_t { kUnknownType = 0, kArticle = 1, kConference = 2, kOther = 3 };

std::uint8_t parse_type(std::string_view s) {
  const std::string t = fold_words(s);
  if (t.empty()) return kUnknownType;
  if (t == "article" || t == "journal article" || t == "jour" || t == "journal") return kArticle;
  if (t == "inproceedings" || t == "conference" || t == "conference paper" || t == "proceedings" ||
      t == "conf" || t == "cpaper" || t == "conference proceedings")
    return kConference;
  return kOther;
}

bool journal_stopword(std::string_view w) {
  static const char* const stop[] = {"of", "the", "and", "a",  "an", "for", "in",  "on",  "de", "d",
                                     "la", "l",   "le",  "et", "y",  "und", "der", "des", "du"};
  for (const char* s : stop) {
    if (w == s) return true;
  }
  return false;
}

struct Record {
  std::string compact;               // the normalised title without spaces
  std::string main;                  // the same for the title before its subtitle, if any
  std::size_t n_words = 0;           // words in the normalised title
  bool recurring = false;            // a title each edition or issue repeats
  std::vector<std::uint64_t> words;  // sorted distinct word hashes
  std::string numbers;               // the title's numbers and roman numerals, in order
  std::uint8_t markers = 0;
  int year = 0;
  std::vector<Author> authors;
  std::vector<std::vector<std::string>> venue;  // segments, words without stop words
  std::int64_t volume = -1;
  std::int64_t issue = -1;
  Pages pages;
  std::string doi;
  std::string pmid;
  std::uint8_t type = kUnknownType;
  bool conference_venue = false;  // the venue names a meeting
  std::string event;              // a meeting's name without its edition
};

std::optional<std::string_view> field(const Column& c, std::int64_t i) {
  if (c.empty()) return std::nullopt;
  return c[static_cast<std::size_t>(i)];
}

// The numbers of a title word, which tell the parts of a series apart
// ("FOCUS 1", "Part II"): its runs of digits without leading zeros, or the
// value of a roman numeral ("type II" is "type 2"). Only the digits count,
// because databases split and join the letters around them ("HPV16" and
// "HPV 16", "p16(INK4a)" and "p16INK4a").
void append_numbering(std::string_view w, std::string& out) {
  // "i", "v" and "x" are letters as often as numerals.
  static const char* const roman[][2] = {{"ii", "2"},  {"iii", "3"},  {"iv", "4"}, {"vi", "6"},
                                         {"vii", "7"}, {"viii", "8"}, {"ix", "9"}};
  for (const auto& r : roman) {
    if (w == r[0]) {
      out += r[1];
      out.push_back(' ');
      return;
    }
  }
  std::size_t i = 0;
  while (i < w.size()) {
    if (!is_digit(w[i])) {
      ++i;
      continue;
    }
    while (i + 1 < w.size() && w[i] == '0' && is_digit(w[i + 1])) ++i;
    while (i < w.size() && is_digit(w[i])) out.push_back(w[i++]);
    out.push_back(' ');
  }
}

std::string title_words(std::string_view raw) {
  const std::string decoded = decode_markup(raw);
  return fold_words(strip_bracket_notes(decoded));
}

std::string without_spaces(std::string_view words) {
  std::string c;
  for (char x : words) {
    if (x != ' ') c.push_back(x);
  }
  return c;
}

// The main title, before a subtitle that one database keeps and another
// drops ("Effects of photos: evidence from Airbnb"): the text before the
// first colon, question mark or spaced dash, when it has three words or more
// and something follows it. Empty when there is no such subtitle.
std::string main_title(std::string_view raw) {
  const std::string decoded = decode_markup(raw);
  const std::string_view t = strip_bracket_notes(decoded);
  std::size_t cut = t.find_first_of(":?");
  for (const char* dash : {" - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "}) {
    cut = std::min(cut, t.find(dash));
  }
  if (cut == std::string_view::npos) return std::string();
  const std::string head = fold_words(t.substr(0, cut));
  if (split_words(head).size() < 3 || fold_words(t.substr(cut)).empty()) return std::string();
  return without_spaces(head);
}

// Titles that every edition of a meeting or every issue of a journal
// repeats under the same names: a track's introduction, a preface, a
// column. Only the year, the issue or the identifier tells them apart.
bool recurring_title(const std::vector<std::string_view>& w) {
  if (w.empty()) return false;
  static const char* const leads[] = {
      "introduction", "preface", "foreword", "minitrack", "track",  "keynote", "panel", "welcome",
      "message",      "editors", "editor",   "column",    "issues", "letter",  "news",  "index"};
  for (const char* l : leads) {
    if (w[0] == l) return true;
  }
  return std::any_of(w.begin(), w.end(), [](std::string_view x) {
    return x == "minitrack" || x == "mini" || x == "editorial";
  });
}

// A journal or book title as segments of words without stop words or
// numbers: databases append a subtitle, a second name or a qualifier after
// ':', ';', '=' or '(', and any segment may be what another database kept.
std::vector<std::vector<std::string>> parse_venue(std::string_view name) {
  std::vector<std::vector<std::string>> venue;
  const std::string decoded = decode_markup(name);
  std::string_view rest = strip_bracket_notes(decoded);
  for (;;) {
    const std::size_t cut = rest.find_first_of(":;=(");
    std::vector<std::string> seg;
    const std::string words = fold_words(rest.substr(0, cut));
    for (std::string_view w : split_words(words)) {
      if (!journal_stopword(w) && !is_digit(w[0])) seg.emplace_back(w);
    }
    if (!seg.empty()) venue.push_back(std::move(seg));
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  return venue;
}

// A meeting's name without the words that change with each edition
// ("Proceedings of the 5th Annual European Conference on Social Media" is
// "european conference social media"; numbers are already gone), or empty
// when the venue does not name a meeting. Sets `meeting` when it does.
std::string event_name(const std::vector<std::vector<std::string>>& venue, bool& meeting) {
  static const char* const meetings[] = {"conference", "proceedings", "symposium",  "workshop",
                                         "congress",   "meeting",     "colloquium", "proc"};
  static const char* const edition[] = {
      "proceedings", "proc",  "annual", "biennial", "th",    "st",      "nd",     "rd",    "first",
      "second",      "third", "fourth", "fifth",    "sixth", "seventh", "eighth", "ninth", "tenth"};
  auto in = [](std::string_view w, const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* x) { return w == x; });
  };
  meeting = false;
  std::string name;
  for (const auto& seg : venue) {
    for (const auto& w : seg) {
      meeting = meeting || in(w, meetings);
      if (in(w, edition)) continue;
      if (!name.empty()) name.push_back(' ');
      name += w;
    }
  }
  if (!meeting) name.clear();
  return name;
}

Record prepare(const Records& r, std::int64_t i) {
  Record rec;
  if (auto t = field(r.title, i)) {
    const std::string title = title_words(*t);
    const auto w = split_words(title);
    rec.n_words = w.size();
    rec.markers = title_markers(w);
    rec.recurring = recurring_title(w);
    rec.main = main_title(*t);
    for (std::string_view x : w) {
      rec.compact.append(x.data(), x.size());
      rec.words.push_back(hash_bytes(x, 1));
      append_numbering(x, rec.numbers);
    }
    std::sort(rec.words.begin(), rec.words.end());
    rec.words.erase(std::unique(rec.words.begin(), rec.words.end()), rec.words.end());
  }
  if (auto v = field(r.year, i)) rec.year = parse_year(*v);
  if (auto v = field(r.author, i)) rec.authors = parse_authors(*v);
  if (auto v = field(r.journal, i)) rec.venue = parse_venue(*v);
  // A conference paper names its venue in the book title.
  if (rec.venue.empty()) {
    if (auto v = field(r.booktitle, i)) rec.venue = parse_venue(*v);
  }
  if (auto v = field(r.volume, i)) rec.volume = leading_number(*v);
  if (auto v = field(r.issue, i)) rec.issue = leading_number(*v);
  if (auto v = field(r.pages, i)) rec.pages = parse_pages(*v);
  if (auto v = field(r.doi, i)) rec.doi = parse_doi(*v);
  if (auto v = field(r.pmid, i)) rec.pmid = parse_digits(*v);
  if (auto v = field(r.type, i)) rec.type = parse_type(*v);
  rec.event = event_name(rec.venue, rec.conference_venue);
  return rec;
}

// ---------------------------------------------------------------------------
// Comparisons. Each says whether two records agree on a field, disagree, or
// cannot tell because one lacks it.

enum class Cmp { kUnknown, kAgree, kConflict };

const char* cmp_name(Cmp c) {
  return c == Cmp::kAgree ? "agree" : (c == Cmp::kConflict ? "differ" : "unknown");
}

// Edit distance of a and b, or max_d + 1 when it exceeds max_d.
std::size_t bounded_levenshtein(std::string_view a, std::string_view b, std::size_t max_d) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > max_d) return max_d + 1;
  std::vector<std::size_t> prev(a.size() + 1), cur(a.size() + 1);
  std::iota(prev.begin(), prev.end(), std::size_t{0});
  for (std::size_t j = 1; j <= b.size(); ++j) {
    cur[0] = j;
    std::size_t row_min = cur[0];
    for (std::size_t k = 1; k <= a.size(); ++k) {
      const std::size_t sub = prev[k - 1] + (a[k - 1] == b[j - 1] ? 0 : 1);
      cur[k] = std::min({sub, prev[k] + 1, cur[k - 1] + 1});
      row_min = std::min(row_min, cur[k]);
    }
    if (row_min > max_d) return max_d + 1;
    std::swap(prev, cur);
  }
  return prev[a.size()];
}

std::size_t common_words(const Record& a, const Record& b) {
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.words.size() && j < b.words.size()) {
    if (a.words[i] == b.words[j]) {
      ++common;
      ++i;
      ++j;
    } else if (a.words[i] < b.words[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

double word_jaccard(const Record& a, const Record& b) {
  if (a.words.empty() || b.words.empty()) return 0;
  const std::size_t common = common_words(a, b);
  return static_cast<double>(common) /
         static_cast<double>(a.words.size() + b.words.size() - common);
}

// The share of the shorter title's words found in the other.
double word_overlap(const Record& a, const Record& b) {
  if (a.words.empty() || b.words.empty()) return 0;
  return static_cast<double>(common_words(a, b)) /
         static_cast<double>(std::min(a.words.size(), b.words.size()));
}

enum TitleLevel { kNoTitle = -1, kDifferent = 0, kLoose = 1, kNear = 2, kExact = 3 };

// Exact: the same words, spaces aside. Near: one edit in twenty characters,
// or one title cut short (at 50 characters or more) inside the other. Loose:
// one edit in ten, or four in five distinct words shared.
TitleLevel compare_titles(const Record& a, const Record& b) {
  if (a.compact.empty() || b.compact.empty()) return kNoTitle;
  if (a.compact == b.compact) return kExact;
  if (a.numbers != b.numbers) return kDifferent;
  const std::string_view s = a.compact.size() <= b.compact.size() ? a.compact : b.compact;
  const std::string_view l = a.compact.size() <= b.compact.size() ? b.compact : a.compact;
  if (s.size() >= 50 && l.compare(0, s.size(), s) == 0) return kNear;
  const std::size_t loose_d = l.size() / 10;
  const std::size_t d = bounded_levenshtein(s, l, loose_d);
  if (d <= loose_d) return d * 20 <= l.size() ? kNear : kLoose;
  return word_jaccard(a, b) >= 0.8 ? kLoose : kDifferent;
}

bool same_family(const std::string& x, const std::string& y) {
  if (x == y) return true;
  // Compound names lose a part in some databases ("Berends-Van Der Meer").
  const std::string& s = x.size() < y.size() ? x : y;
  const std::string& l = x.size() < y.size() ? y : x;
  if (s.size() >= 4 &&
      (l.compare(l.size() - s.size(), s.size(), s) == 0 || l.compare(0, s.size(), s) == 0)) {
    return true;
  }
  // Letters lost to a wrong encoding ("Ta?a?aj", "Muli") or spelt otherwise.
  const std::size_t allowed = s.size() >= 5 ? 2 : (s.size() >= 4 ? 1 : 0);
  return allowed > 0 && bounded_levenshtein(s, l, allowed) <= allowed;
}

bool same_author(const Author& a, const Author& b) {
  if (same_family(a.family, b.family)) {
    return a.initial == 0 || b.initial == 0 || a.initial == b.initial;
  }
  // Family and given names swapped by one database.
  return !a.given.empty() && !b.given.empty() && a.family == b.given && a.given == b.family;
}

struct AuthorCmp {
  Cmp cmp = Cmp::kUnknown;
  bool strong = false;    // every author of the shorter list found, two or more
  std::size_t found = 0;  // authors of the shorter list found in the other
  std::size_t of = 0;
};

// Authors are compared by family name and first initial, in any order, over
// the first 20 of the shorter list.
AuthorCmp compare_authors(const Record& a, const Record& b) {
  AuthorCmp c;
  if (a.authors.empty() || b.authors.empty()) return c;
  const auto& s = a.authors.size() <= b.authors.size() ? a.authors : b.authors;
  const auto& l = a.authors.size() <= b.authors.size() ? b.authors : a.authors;
  c.of = std::min<std::size_t>(s.size(), 20);
  for (std::size_t i = 0; i < c.of; ++i) {
    for (const Author& y : l) {
      if (same_author(s[i], y)) {
        ++c.found;
        break;
      }
    }
  }
  const bool first = same_author(a.authors[0], b.authors[0]);
  const double share = static_cast<double>(c.found) / static_cast<double>(c.of);
  if ((first && share >= 0.5) || share >= 0.8) {
    c.cmp = Cmp::kAgree;
    c.strong = first && c.found == c.of && c.of >= 2;
  } else {
    c.cmp = Cmp::kConflict;
  }
  return c;
}

// Words of `abbr` are prefixes of the words of `full` in order, so that
// "j clin oncol" names "journal clinical oncology".
bool abbreviates(const std::vector<std::string>& abbr, const std::vector<std::string>& full) {
  if (abbr.size() != full.size()) return false;
  for (std::size_t i = 0; i < abbr.size(); ++i) {
    if (full[i].compare(0, abbr[i].size(), abbr[i]) != 0) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += x;
  return s;
}

bool same_venue(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  return x == y || abbreviates(x, y) || abbreviates(y, x) || joined(x) == joined(y);
}

Cmp compare_venues(const Record& a, const Record& b) {
  if (a.venue.empty() || b.venue.empty()) return Cmp::kUnknown;
  // Proceedings are named with and without their edition.
  if (!a.event.empty() && a.event == b.event) return Cmp::kAgree;
  for (const auto& x : a.venue) {
    for (const auto& y : b.venue) {
      if (same_venue(x, y)) return Cmp::kAgree;
    }
  }
  // An abbreviation of the whole name, subtitle and all ("Clin Med Insights
  // Circ Respir Pulm Med").
  if (a.venue.size() > 1 || b.venue.size() > 1) {
    auto whole = [](const std::vector<std::vector<std::string>>& v) {
      std::vector<std::string> w;
      for (const auto& seg : v) w.insert(w.end(), seg.begin(), seg.end());
      return w;
    };
    if (same_venue(whole(a.venue), whole(b.venue))) return Cmp::kAgree;
  }
  return Cmp::kConflict;
}

Cmp compare_pages(const Pages& a, const Pages& b) {
  if (a.first < 0 || b.first < 0) return Cmp::kUnknown;
  if (a.prefix != b.prefix) return Cmp::kConflict;
  if (a.first == b.first) return Cmp::kAgree;
  // A single page inside the other's range ("488" against "487-488").
  if (a.first == a.last && a.first >= b.first && a.first <= b.last) return Cmp::kAgree;
  if (b.first == b.last && b.first >= a.first && b.first <= a.last) return Cmp::kAgree;
  return Cmp::kConflict;
}

// The same first and last page, read: a single page or a range.
bool same_pages(const Pages& a, const Pages& b) {
  return a.first >= 0 && a.first == b.first && a.last == b.last && a.prefix == b.prefix;
}

// The same range of two pages or more.
bool same_range(const Pages& a, const Pages& b) { return same_pages(a, b) && a.last > a.first; }

Cmp compare_numbers(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return Cmp::kUnknown;
  return a == b ? Cmp::kAgree : Cmp::kConflict;
}

Cmp compare_ids(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return Cmp::kUnknown;
  return a == b ? Cmp::kAgree : Cmp::kConflict;
}

bool conference_vs_article(const Record& a, const Record& b) {
  return (a.type == kArticle && b.type == kConference) ||
         (a.type == kConference && b.type == kArticle);
}

// A paper given at a meeting: typed so, or untyped under a meeting's name.
bool at_meeting(const Record& r) {
  return r.type == kConference || (r.type == kUnknownType && r.conference_venue);
}

// Evidence that two records are different works whatever else they share,
// named, or null: used both for a candidate pair and between the members of
// two groups before they are joined. Pages are left to the rules: databases
// mistype them, and print pages stand against online article numbers.
const char* contradiction(const Record& a, const Record& b) {
  const Cmp doi = compare_ids(a.doi, b.doi);
  if (doi == Cmp::kConflict) return "doi differ";
  if (compare_ids(a.pmid, b.pmid) == Cmp::kConflict) return "pmid differ";
  if (a.markers != b.markers) return "erratum, reply or comment against the work";
  if (a.year != 0 && b.year != 0 && std::abs(a.year - b.year) > 1) return "years apart";
  if (compare_numbers(a.volume, b.volume) == Cmp::kConflict) return "volume differ";
  // One registered identifier is one item: the entry type and the issue
  // are then only two databases' reading of it.
  if (doi == Cmp::kAgree) return nullptr;
  // The same range of pages is the same place in print, whatever the issue
  // number or the entry type say; a column that recurs in every issue may
  // sit on the same pages of each, so its issue number always counts.
  const bool same_place = same_range(a.pages, b.pages) && !(a.recurring && b.recurring);
  if (compare_numbers(a.issue, b.issue) == Cmp::kConflict && !same_place) return "issue differ";
  if (conference_vs_article(a, b) && !same_place) return "conference paper against article";
  return nullptr;
}

const char* title_name(TitleLevel t) {
  switch (t) {
    case kExact:
      return "exact";
    case kNear:
      return "near";
    case kLoose:
      return "loose";
    case kDifferent:
      return "differ";
    default:
      return "unknown";
  }
}

// Everything the rules look at for one pair, compared once.
struct Facts {
  const Record& a;
  const Record& b;
  Cmp doi, pmid;
  TitleLevel title;
  AuthorCmp au;
  Cmp venue, volume, issue, pages;
  bool year_same, year_apart;
  bool main_title;  // one title is the other's main title, without its subtitle
};

Facts compare(const Record& a, const Record& b) {
  Facts f{a,
          b,
          compare_ids(a.doi, b.doi),
          compare_ids(a.pmid, b.pmid),
          compare_titles(a, b),
          compare_authors(a, b),
          compare_venues(a, b),
          compare_numbers(a.volume, b.volume),
          compare_numbers(a.issue, b.issue),
          compare_pages(a.pages, b.pages),
          a.year != 0 && a.year == b.year,
          a.year != 0 && b.year != 0 && a.year != b.year,
          false};
  f.main_title =
      (!a.main.empty() && a.main == b.compact) || (!b.main.empty() && b.main == a.compact);
  return f;
}

std::string describe(const Facts& f) {
  std::string e;
  auto add = [&](const char* k, const char* v) {
    if (!e.empty()) e += "; ";
    e += k;
    e += '=';
    e += v;
  };
  if (f.doi != Cmp::kUnknown) add("doi", cmp_name(f.doi));
  if (f.pmid != Cmp::kUnknown) add("pmid", cmp_name(f.pmid));
  add("title", title_name(f.title));
  if (f.main_title && f.title != kExact) add("main title", "agree");
  if (f.year_same || f.year_apart) add("year", f.year_same ? "same" : "one apart");
  if (f.au.cmp != Cmp::kUnknown) {
    if (!e.empty()) e += "; ";
    e += "authors=" + std::to_string(f.au.found) + "/" + std::to_string(f.au.of);
  }
  if (f.a.type != kUnknownType && f.b.type != kUnknownType && f.a.type != f.b.type)
    add("type", "differ");
  if (f.venue != Cmp::kUnknown) add("venue", cmp_name(f.venue));
  if (f.volume != Cmp::kUnknown) add("volume", cmp_name(f.volume));
  if (f.issue != Cmp::kUnknown) add("issue", cmp_name(f.issue));
  if (f.pages != Cmp::kUnknown) add("pages", cmp_name(f.pages));
  return e;
}

// ---------------------------------------------------------------------------
// The rules. Each names one kind of evidence that two records are the same
// work; they are tried in order and the first that holds decides. A pair
// that contradicts itself (see contradiction()) never reaches them.

bool ids_agree(const Facts& f) { return f.doi == Cmp::kAgree || f.pmid == Cmp::kAgree; }

// The ground most rules stand on: pages that do not differ, no identifier
// that decides, authors that do not differ, and a year apart only with the
// volume or pages to show it is the online and the print year.
bool plain(const Facts& f) {
  if (f.pages == Cmp::kConflict || ids_agree(f) || f.au.cmp == Cmp::kConflict) return false;
  return !(f.year_apart && f.volume != Cmp::kAgree && f.pages != Cmp::kAgree);
}

bool exact_plain(const Facts& f) { return f.title == kExact && plain(f); }

bool same_first_author(const Facts& f) {
  return !f.a.authors.empty() && !f.b.authors.empty() &&
         same_author(f.a.authors[0], f.b.authors[0]);
}

// Print pages against an article number, or a typing error: the same long
// title, year, journal, volume and every author.
bool rule_title_authors_volume(const Facts& f) {
  return f.pages == Cmp::kConflict && f.title == kExact && f.year_same && f.venue == Cmp::kAgree &&
         f.volume == Cmp::kAgree && f.au.strong && f.a.n_words >= 6;
}

// An identifier copied onto the wrong record is rarer than a retitled one,
// but a title that shares nothing still vetoes.
bool related_titles(const Facts& f) {
  return f.title == kNoTitle || f.title >= kLoose || word_overlap(f.a, f.b) >= 0.6;
}
bool rule_doi(const Facts& f) {
  return f.pages != Cmp::kConflict && f.doi == Cmp::kAgree && related_titles(f);
}
bool rule_pmid(const Facts& f) {
  return f.pages != Cmp::kConflict && f.pmid == Cmp::kAgree && related_titles(f);
}

// Author lists garbled by an export (names split wrongly, a group author)
// leave the rest of the citation to decide; a title one typing error apart
// needs the same first author and page, which may be an abstract's.
bool rule_title_citation(const Facts& f) {
  if (f.pages == Cmp::kConflict || ids_agree(f) || f.au.cmp != Cmp::kConflict) return false;
  const bool title_ok = (f.title == kExact && same_range(f.a.pages, f.b.pages)) ||
                        (f.title == kNear && same_pages(f.a.pages, f.b.pages) &&
                         same_author(f.a.authors[0], f.b.authors[0]));
  return title_ok && f.year_same && f.venue == Cmp::kAgree && f.volume == Cmp::kAgree;
}

// Journal names that do not match (a transliteration) under the same title,
// authors, volume and pages.
bool rule_title_volume_pages(const Facts& f) {
  return exact_plain(f) && f.venue == Cmp::kConflict && f.volume == Cmp::kAgree &&
         f.pages == Cmp::kAgree && f.au.cmp == Cmp::kAgree;
}

// Venues named otherwise (a meeting with and without its edition, a
// journal issue typed as proceedings) under the same title, authors, year
// and first page: a printed place names the work whatever the venue is
// called.
bool rule_title_authors_pages(const Facts& f) {
  return exact_plain(f) && f.venue == Cmp::kConflict && f.year_same && f.au.cmp == Cmp::kAgree &&
         f.pages == Cmp::kAgree && f.a.pages.first == f.b.pages.first;
}

// A short title ("Editorial", "Stroke") is reused by the same authors, so
// it needs the volume or pages as well.
bool rule_title_authors(const Facts& f) {
  if (!exact_plain(f) || f.venue == Cmp::kConflict || f.au.cmp != Cmp::kAgree) return false;
  const bool vol = f.volume == Cmp::kAgree, pages = f.pages == Cmp::kAgree;
  return f.a.n_words >= 5 || (vol && pages) || ((vol || pages) && f.issue != Cmp::kConflict);
}

// Without authors, a title may name a recurring section ("Index of
// advertisers", "News") that only the issue tells apart.
bool rule_title_venue(const Facts& f) {
  if (!exact_plain(f) || f.venue != Cmp::kAgree || f.issue == Cmp::kConflict) return false;
  const bool vol = f.volume == Cmp::kAgree, pages = f.pages == Cmp::kAgree;
  return (f.a.n_words >= 5 && (vol || pages)) || (vol && pages);
}

// The same title, year and full list of authors, where neither record has
// volume or pages, or in the same journal where one of them lacks them.
bool rule_title_all_authors(const Facts& f) {
  if (!exact_plain(f) || !f.year_same || !f.au.strong) return false;
  if (f.venue == Cmp::kConflict) return f.volume == Cmp::kUnknown && f.pages == Cmp::kUnknown;
  return f.venue == Cmp::kAgree && f.a.n_words >= 3;
}

// A title one typing error apart, or cut short, with agreeing authors and
// two of journal, volume and pages (or every author and the year).
bool rule_near_details(const Facts& f) {
  if (f.title != kNear || !plain(f) || f.au.cmp != Cmp::kAgree) return false;
  const int details =
      (f.venue == Cmp::kAgree) + (f.volume == Cmp::kAgree) + (f.pages == Cmp::kAgree);
  return (f.venue != Cmp::kConflict && details >= 2) ||
         (f.volume == Cmp::kAgree && f.pages == Cmp::kAgree);
}
bool rule_near_all_authors(const Facts& f) {
  return f.title == kNear && plain(f) && f.au.cmp == Cmp::kAgree && f.venue != Cmp::kConflict &&
         f.year_same && f.au.strong && f.volume == Cmp::kUnknown && f.pages == Cmp::kUnknown;
}

// A translated title, or one reworded: the rest of the citation must then
// agree in full.
bool retitled(const Facts& f) {
  return (f.title == kLoose || f.title == kDifferent) && plain(f) && f.au.cmp == Cmp::kAgree &&
         f.year_same && f.venue != Cmp::kConflict && same_first_author(f) &&
         f.a.numbers == f.b.numbers;
}
bool rule_authors_volume_pages(const Facts& f) {
  return retitled(f) && f.volume == Cmp::kAgree && same_range(f.a.pages, f.b.pages) &&
         (f.au.strong || word_jaccard(f.a, f.b) >= 0.3);
}
bool rule_loose_title(const Facts& f) {
  return f.title == kLoose && retitled(f) && f.pages == Cmp::kAgree && f.au.strong;
}

// A title without the subtitle another database kept, with the same first
// author, authors, year and first page.
bool rule_main_title(const Facts& f) {
  return f.main_title && plain(f) && f.au.cmp == Cmp::kAgree && same_first_author(f) &&
         f.year_same && f.pages == Cmp::kAgree && f.a.pages.first == f.b.pages.first;
}

// Proceedings are dated by the meeting or by the publication, which can
// fall in the next year, and often carry no pages: two papers at a meeting
// of the same name with the same full title and every author, a year apart.
// A track's introduction or a preface recurs each year under the same names,
// so such titles are left out.
bool rule_meeting_year(const Facts& f) {
  return f.title == kExact && f.pages != Cmp::kConflict && at_meeting(f.a) && at_meeting(f.b) &&
         f.venue == Cmp::kAgree && f.au.strong && f.a.n_words >= 5 && !f.a.recurring &&
         !f.b.recurring;
}

struct Rule {
  const char* name;
  bool (*holds)(const Facts&);
};

constexpr Rule kRules[] = {
    {"title+authors+volume", rule_title_authors_volume},
    {"doi", rule_doi},
    {"pmid", rule_pmid},
    {"title+citation", rule_title_citation},
    {"title+volume+pages", rule_title_volume_pages},
    {"title+authors+pages", rule_title_authors_pages},
    {"title+authors", rule_title_authors},
    {"title+venue", rule_title_venue},
    {"title+all authors", rule_title_all_authors},
    {"near title+details", rule_near_details},
    {"near title+all authors", rule_near_all_authors},
    {"authors+volume+pages", rule_authors_volume_pages},
    {"loose title+authors+pages", rule_loose_title},
    {"main title+pages", rule_main_title},
    {"meeting+all authors", rule_meeting_year},
};
constexpr std::size_t kRuleCount = sizeof(kRules) / sizeof(kRules[0]);

struct Verdict {
  const char* rule = nullptr;    // null: not the same work
  const char* reason = nullptr;  // for a close pair not joined: what held it apart
  std::string evidence;          // for a join or a close pair
};

// What kept a pair that no contradiction parts from every rule.
const char* held_apart(const Facts& f) {
  if (ids_agree(f) && !related_titles(f)) return "titles unrelated";
  if (f.pages == Cmp::kConflict) return "pages differ";
  if (f.au.cmp == Cmp::kConflict) return "authors differ";
  if (f.year_apart) return "year one apart";
  if (f.venue == Cmp::kConflict) return "venue differ";
  if (f.au.cmp == Cmp::kUnknown) return "no authors to compare";
  return "too little of the citation agrees";
}

// `enabled[k]` switches rule k on. A pair that shares an identifier, its
// title or its main title and is not joined is close: its reason is set.
Verdict judge(const Record& a, const Record& b, const std::vector<bool>& enabled) {
  Verdict v;
  if (const char* why = contradiction(a, b)) {
    const bool close = (!a.doi.empty() && a.doi == b.doi) ||
                       (!a.pmid.empty() && a.pmid == b.pmid) ||
                       (!a.compact.empty() && a.compact == b.compact);
    if (close) {
      v.reason = why;
      v.evidence = describe(compare(a, b));
    }
    return v;
  }
  const Facts f = compare(a, b);
  for (std::size_t k = 0; k < kRuleCount; ++k) {
    if (enabled[k] && kRules[k].holds(f)) {
      v.rule = kRules[k].name;
      v.evidence = describe(f);
      return v;
    }
  }
  if (ids_agree(f) || f.title == kExact || f.title == kNear || f.main_title) {
    v.reason = held_apart(f);
    v.evidence = describe(f);
  }
  return v;
}

// ---------------------------------------------------------------------------
// Blocking and grouping.

struct Key {
  std::uint8_t tag;  // the blocking pass, in the order the passes run
  std::uint64_t hash;
  std::int64_t row;
};

constexpr std::size_t kTitleKey = 30;      // characters of a title's start or end
constexpr std::size_t kFullBlock = 40;     // blocks up to this size compare every pair
constexpr std::size_t kWindow = 12;        // larger blocks: neighbours in sorted order
constexpr std::size_t kCheckMembers = 24;  // members checked per group before a join

class Groups {
 public:
  explicit Groups(std::int64_t n) : parent_(static_cast<std::size_t>(n)), members_(parent_.size()) {
    std::iota(parent_.begin(), parent_.end(), std::int64_t{0});
    for (std::size_t i = 0; i < members_.size(); ++i)
      members_[i].push_back(static_cast<std::int64_t>(i));
  }
  std::int64_t find(std::int64_t x) {
    while (parent_[static_cast<std::size_t>(x)] != x) {
      auto& p = parent_[static_cast<std::size_t>(x)];
      p = parent_[static_cast<std::size_t>(p)];
      x = p;
    }
    return x;
  }
  // The first members of a group, in the order they joined it.
  const std::vector<std::int64_t>& members(std::int64_t root) const {
    return members_[static_cast<std::size_t>(root)];
  }
  void join(std::int64_t ra, std::int64_t rb) {
    auto& ma = members_[static_cast<std::size_t>(ra)];
    auto& mb = members_[static_cast<std::size_t>(rb)];
    if (ma.size() < mb.size()) {
      std::swap(ra, rb);
    }
    auto& big = members_[static_cast<std::size_t>(ra)];
    auto& small = members_[static_cast<std::size_t>(rb)];
    for (std::int64_t m : small) {
      if (big.size() >= kCheckMembers) break;
      big.push_back(m);
    }
    std::vector<std::int64_t>().swap(small);
    parent_[static_cast<std::size_t>(rb)] = ra;
  }

 private:
  std::vector<std::int64_t> parent_;
  std::vector<std::vector<std::int64_t>> members_;
};

}  // namespace

std::string normalise_title(std::string_view title) { return title_words(title); }

namespace {

// Up to seven blocking keys a record: DOI, PubMed id, the normalised title
// and its main title (so that a title meets the same title with a
// subtitle), the first and last characters of the title, and first author,
// year and first page.
std::vector<Key> blocking_keys(const std::vector<Record>& recs) {
  std::vector<Key> keys;
  keys.reserve(recs.size() * 4);
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const Record& r = recs[k];
    const auto i = static_cast<std::int64_t>(k);
    if (!r.doi.empty()) keys.push_back({0, hash_bytes(r.doi, 2), i});
    if (!r.pmid.empty()) keys.push_back({1, hash_bytes(r.pmid, 3), i});
    if (!r.compact.empty()) {
      const std::string_view c(r.compact);
      keys.push_back({2, hash_bytes(c, 4), i});
      if (!r.main.empty()) keys.push_back({2, hash_bytes(r.main, 4), i});
      if (c.size() > kTitleKey) {
        keys.push_back({3, hash_bytes(c.substr(0, kTitleKey), 5), i});
        keys.push_back({4, hash_bytes(c.substr(c.size() - kTitleKey), 6), i});
      }
    }
    if (!r.authors.empty() && r.year != 0 && r.pages.first >= 0) {
      std::string k = r.authors[0].family + '|' + std::to_string(r.year) + '|' + r.pages.prefix +
                      std::to_string(r.pages.first);
      keys.push_back({5, hash_bytes(k, 7), i});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    if (x.tag != y.tag) return x.tag < y.tag;
    if (x.hash != y.hash) return x.hash < y.hash;
    return x.row < y.row;
  });
  return keys;
}

// Calls `consider(i, j)` for the pairs of records each block compares: all
// pairs of a block of up to kFullBlock records; in a larger one, sorted so
// that likely duplicates sit together (by title, then year, then first
// author), each record and its next kWindow neighbours, which keeps the
// work linear.
template <typename F>
void for_each_candidate(const std::vector<Key>& keys, const std::vector<Record>& recs,
                        F&& consider) {
  auto first_author = [&](std::int64_t x) -> std::string_view {
    const auto& au = recs[static_cast<std::size_t>(x)].authors;
    return au.empty() ? std::string_view() : std::string_view(au[0].family);
  };
  std::vector<std::int64_t> block;
  for (std::size_t s = 0; s < keys.size();) {
    std::size_t e = s + 1;
    while (e < keys.size() && keys[e].tag == keys[s].tag && keys[e].hash == keys[s].hash) ++e;
    block.clear();
    for (std::size_t k = s; k < e && e - s > 1; ++k) block.push_back(keys[k].row);
    s = e;
    if (block.size() <= kFullBlock) {
      for (std::size_t x = 0; x < block.size(); ++x) {
        for (std::size_t y = x + 1; y < block.size(); ++y) consider(block[x], block[y]);
      }
      continue;
    }
    std::sort(block.begin(), block.end(), [&](std::int64_t x, std::int64_t y) {
      const Record& a = recs[static_cast<std::size_t>(x)];
      const Record& b = recs[static_cast<std::size_t>(y)];
      if (a.compact != b.compact) return a.compact < b.compact;
      if (a.year != b.year) return a.year < b.year;
      const std::string_view fa = first_author(x), fb = first_author(y);
      if (fa != fb) return fa < fb;
      return x < y;
    });
    for (std::size_t x = 0; x < block.size(); ++x) {
      for (std::size_t y = x + 1; y < block.size() && y <= x + kWindow; ++y) {
        consider(block[x], block[y]);
      }
    }
  }
}

void sort_pairs(std::vector<Pair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    return x.row1 != y.row1 ? x.row1 < y.row1 : x.row2 < y.row2;
  });
}

// Near misses in order, one per pair, leaving out pairs that ended up in
// one group all the same.
void tidy_near_misses(std::vector<Pair>& near, const std::vector<std::int32_t>& group) {
  sort_pairs(near);
  std::vector<Pair> kept;
  for (auto& p : near) {
    if (group[static_cast<std::size_t>(p.row1)] == group[static_cast<std::size_t>(p.row2)])
      continue;
    if (!kept.empty() && kept.back().row1 == p.row1 && kept.back().row2 == p.row2) continue;
    kept.push_back(std::move(p));
  }
  near.swap(kept);
}

// An issue number is shared by every paper of an issue, so a search
// repeats it often. A column of at least 50 numbers that are nearly all
// different numbers the records of an export instead, and says nothing
// about issues: it is dropped.
void drop_record_numbers(std::vector<Record>& recs) {
  std::vector<std::int64_t> issues;
  for (const Record& r : recs) {
    if (r.issue >= 0) issues.push_back(r.issue);
  }
  if (issues.size() < 50) return;
  std::sort(issues.begin(), issues.end());
  const auto distinct =
      static_cast<std::size_t>(std::unique(issues.begin(), issues.end()) - issues.begin());
  if (distinct * 10 < issues.size() * 9) return;
  for (Record& r : recs) r.issue = -1;
}

std::vector<bool> enabled_rules(const std::vector<std::string>& off) {
  std::vector<bool> on(kRuleCount, true);
  for (std::size_t k = 0; k < kRuleCount; ++k) {
    on[k] = std::find(off.begin(), off.end(), kRules[k].name) == off.end();
  }
  return on;
}

}  // namespace

std::vector<std::string> rule_names() {
  std::vector<std::string> names;
  for (const Rule& r : kRules) names.emplace_back(r.name);
  return names;
}

Result find_duplicates(const Records& records, void (*interrupt)(),
                       const std::vector<std::string>& rules_off) {
  const std::int64_t n = records.n;
  std::vector<Record> recs;
  recs.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) interrupt();
    recs.push_back(prepare(records, i));
  }
  drop_record_numbers(recs);
  const std::vector<Key> keys = blocking_keys(recs);
  const std::vector<bool> enabled = enabled_rules(rules_off);

  Groups groups(n);
  Result result;
  std::size_t since_check = 0;
  auto rec = [&](std::int64_t x) -> const Record& { return recs[static_cast<std::size_t>(x)]; };
  for_each_candidate(keys, recs, [&](std::int64_t i, std::int64_t j) {
    if (++since_check >= 4096) {
      since_check = 0;
      interrupt();
    }
    if (i > j) std::swap(i, j);
    const std::int64_t ri = groups.find(i), rj = groups.find(j);
    if (ri == rj) return;
    Verdict v = judge(rec(i), rec(j), enabled);
    if (v.rule == nullptr) {
      if (v.reason != nullptr)
        result.near_misses.push_back({i, j, v.reason, std::move(v.evidence)});
      return;
    }
    // Joining must not put two contradicting records in one group.
    for (std::int64_t x : groups.members(ri)) {
      for (std::int64_t y : groups.members(rj)) {
        if (const char* why = contradiction(rec(x), rec(y))) {
          result.near_misses.push_back(
              {i, j, std::string("in the other group: ") + why, std::move(v.evidence)});
          return;
        }
      }
    }
    groups.join(ri, rj);
    result.pairs.push_back({i, j, v.rule, std::move(v.evidence)});
  });

  sort_pairs(result.pairs);
  result.group.assign(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> id_of_root(static_cast<std::size_t>(n), 0);
  std::int32_t next = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    auto& id = id_of_root[static_cast<std::size_t>(groups.find(i))];
    if (id == 0) id = ++next;
    result.group[static_cast<std::size_t>(i)] = id;
  }
  tidy_near_misses(result.near_misses, result.group);
  return result;
}

}  // namespace morvanel_dedup
