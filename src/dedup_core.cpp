#include "dedup_core.h"

#include "bytes.h"
#include "markup_core.h"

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
  std::size_t n_words = 0;           // words in the normalised title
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

Record prepare(const Records& r, std::int64_t i) {
  Record rec;
  if (auto t = field(r.title, i)) {
    const std::string title = title_words(*t);
    const auto w = split_words(title);
    rec.n_words = w.size();
    rec.markers = title_markers(w);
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

// Evidence that two records are different works whatever else they share:
// used both for a candidate pair and between the members of two groups
// before they are joined. Pages are left to the rules: databases mistype
// them, and print pages stand against online article numbers.
bool contradicts(const Record& a, const Record& b) {
  if (compare_ids(a.doi, b.doi) == Cmp::kConflict) return true;
  if (compare_ids(a.pmid, b.pmid) == Cmp::kConflict) return true;
  if (a.markers != b.markers) return true;
  if (a.year != 0 && b.year != 0 && std::abs(a.year - b.year) > 1) return true;
  if (conference_vs_article(a, b)) return true;
  if (compare_numbers(a.volume, b.volume) == Cmp::kConflict) return true;
  return false;
}

struct Verdict {
  const char* rule = nullptr;  // null: not the same work
  std::string evidence;
};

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

std::string describe(Cmp doi, Cmp pmid, TitleLevel title, const Record& a, const Record& b,
                     const AuthorCmp& au, Cmp venue, Cmp volume, Cmp issue, Cmp pages) {
  std::string e;
  auto add = [&](const char* k, const char* v) {
    if (!e.empty()) e += "; ";
    e += k;
    e += '=';
    e += v;
  };
  if (doi != Cmp::kUnknown) add("doi", cmp_name(doi));
  if (pmid != Cmp::kUnknown) add("pmid", cmp_name(pmid));
  add("title", title_name(title));
  if (a.year != 0 && b.year != 0) add("year", a.year == b.year ? "same" : "one apart");
  if (au.cmp != Cmp::kUnknown) {
    if (!e.empty()) e += "; ";
    e += "authors=" + std::to_string(au.found) + "/" + std::to_string(au.of);
  }
  if (venue != Cmp::kUnknown) add("venue", cmp_name(venue));
  if (volume != Cmp::kUnknown) add("volume", cmp_name(volume));
  if (issue != Cmp::kUnknown) add("issue", cmp_name(issue));
  if (pages != Cmp::kUnknown) add("pages", cmp_name(pages));
  return e;
}

Verdict judge(const Record& a, const Record& b) {
  Verdict v;
  if (contradicts(a, b)) return v;
  const Cmp doi = compare_ids(a.doi, b.doi);
  const Cmp pmid = compare_ids(a.pmid, b.pmid);
  const TitleLevel title = compare_titles(a, b);
  const AuthorCmp au = compare_authors(a, b);
  const Cmp venue = compare_venues(a, b);
  const Cmp volume = compare_numbers(a.volume, b.volume);
  const Cmp pages = compare_pages(a.pages, b.pages);
  const bool year_same = a.year != 0 && a.year == b.year;
  const bool year_apart = a.year != 0 && b.year != 0 && a.year != b.year;
  // Issue numbers are too often missing, mangled or record numbers of an
  // export to stand against a match; they only hold back short titles and
  // titles without authors.
  const Cmp issue = compare_numbers(a.issue, b.issue);
  const bool issue_conflict = issue == Cmp::kConflict;
  const char* rule = nullptr;

  if (pages == Cmp::kConflict) {
    // Different pages in the same volume of the same journal, under the
    // same long title and the same authors, are one paper cited two ways
    // (print pages against an article number, a typing error).
    if (doi != Cmp::kConflict && title == kExact && year_same && venue == Cmp::kAgree &&
        volume == Cmp::kAgree && au.strong && a.n_words >= 6) {
      rule = "title+authors+volume";
    }
  } else if (doi == Cmp::kAgree || pmid == Cmp::kAgree) {
    // An identifier copied onto the wrong record is rarer than a retitled
    // one, but a title that shares nothing still vetoes.
    if (title == kNoTitle || title >= kLoose || word_overlap(a, b) >= 0.6) {
      rule = doi == Cmp::kAgree ? "doi" : "pmid";
    }
  } else if (au.cmp == Cmp::kConflict) {
    // Author lists garbled by an export (names split wrongly, a group
    // author) leave the rest of the citation to decide.
    // A title one typing error apart needs the same first author and the
    // same page, which may be the single page of an abstract.
    const bool title_ok =
        (title == kExact && same_range(a.pages, b.pages)) ||
        (title == kNear && same_pages(a.pages, b.pages) && same_author(a.authors[0], b.authors[0]));
    if (title_ok && year_same && venue == Cmp::kAgree && volume == Cmp::kAgree) {
      rule = "title+citation";
    }
  } else if (year_apart && (volume != Cmp::kAgree && pages != Cmp::kAgree)) {
    // Online and print years differ by one only with the issue to show it.
    rule = nullptr;
  } else if (title == kExact) {
    if (venue == Cmp::kConflict) {
      if (volume == Cmp::kAgree && pages == Cmp::kAgree && au.cmp == Cmp::kAgree) {
        rule = "title+volume+pages";
      } else if (year_same && au.strong && volume == Cmp::kUnknown && pages == Cmp::kUnknown) {
        rule = "title+all authors";
      }
    } else if (au.cmp == Cmp::kAgree &&
               (a.n_words >= 5 || (volume == Cmp::kAgree && pages == Cmp::kAgree) ||
                ((volume == Cmp::kAgree || pages == Cmp::kAgree) && !issue_conflict))) {
      // A short title ("Editorial", "Stroke") is reused by the same authors.
      rule = "title+authors";
    } else if (venue == Cmp::kAgree && !issue_conflict &&
               ((a.n_words >= 5 && (volume == Cmp::kAgree || pages == Cmp::kAgree)) ||
                (volume == Cmp::kAgree && pages == Cmp::kAgree))) {
      // Without authors, a title may name a recurring section ("Index of
      // advertisers", "News") that only the issue tells apart.
      rule = "title+venue";
    } else if (venue == Cmp::kAgree && year_same && au.strong && a.n_words >= 3) {
      // A short title in the same journal and year by the same full list
      // of authors, where one record lacks the volume and pages.
      rule = "title+all authors";
    }
  } else if (title == kNear) {
    if (au.cmp == Cmp::kAgree) {
      const int details = (venue == Cmp::kAgree) + (volume == Cmp::kAgree) + (pages == Cmp::kAgree);
      if ((venue != Cmp::kConflict && details >= 2) ||
          (volume == Cmp::kAgree && pages == Cmp::kAgree)) {
        rule = "near title+details";
      } else if (venue != Cmp::kConflict && year_same && au.strong && volume == Cmp::kUnknown &&
                 pages == Cmp::kUnknown) {
        rule = "near title+all authors";
      }
    }
  } else if ((title == kLoose || title == kDifferent) && au.cmp == Cmp::kAgree && year_same &&
             venue != Cmp::kConflict && same_author(a.authors[0], b.authors[0]) &&
             a.numbers == b.numbers) {
    // A translated title, or one that lost its subtitle: the rest of the
    // citation must then agree in full.
    if (volume == Cmp::kAgree && same_range(a.pages, b.pages) &&
        (au.strong || word_jaccard(a, b) >= 0.3)) {
      rule = "authors+volume+pages";
    } else if (title == kLoose && pages == Cmp::kAgree && au.strong) {
      rule = "loose title+authors+pages";
    }
  }
  if (rule == nullptr) return v;
  v.rule = rule;
  v.evidence = describe(doi, pmid, title, a, b, au, venue, volume, issue, pages);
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

Result find_duplicates(const Records& records, void (*interrupt)()) {
  const std::int64_t n = records.n;
  std::vector<Record> recs;
  recs.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) interrupt();
    recs.push_back(prepare(records, i));
  }

  std::vector<Key> keys;
  keys.reserve(static_cast<std::size_t>(n) * 4);
  for (std::int64_t i = 0; i < n; ++i) {
    const Record& r = recs[static_cast<std::size_t>(i)];
    if (!r.doi.empty()) keys.push_back({0, hash_bytes(r.doi, 2), i});
    if (!r.pmid.empty()) keys.push_back({1, hash_bytes(r.pmid, 3), i});
    if (!r.compact.empty()) {
      const std::string_view c(r.compact);
      keys.push_back({2, hash_bytes(c, 4), i});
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

  Groups groups(n);
  Result result;
  std::size_t since_check = 0;
  auto consider = [&](std::int64_t i, std::int64_t j) {
    if (++since_check >= 4096) {
      since_check = 0;
      interrupt();
    }
    if (i > j) std::swap(i, j);
    const std::int64_t ri = groups.find(i), rj = groups.find(j);
    if (ri == rj) return;
    const Record& a = recs[static_cast<std::size_t>(i)];
    const Record& b = recs[static_cast<std::size_t>(j)];
    Verdict v = judge(a, b);
    if (v.rule == nullptr) return;
    // Joining must not put two contradicting records in one group.
    for (std::int64_t x : groups.members(ri)) {
      for (std::int64_t y : groups.members(rj)) {
        if (contradicts(recs[static_cast<std::size_t>(x)], recs[static_cast<std::size_t>(y)]))
          return;
      }
    }
    groups.join(ri, rj);
    result.pairs.push_back({i, j, v.rule, std::move(v.evidence)});
  };

  std::vector<std::int64_t> block;
  for (std::size_t s = 0; s < keys.size();) {
    std::size_t e = s + 1;
    while (e < keys.size() && keys[e].tag == keys[s].tag && keys[e].hash == keys[s].hash) ++e;
    if (e - s > 1) {
      block.clear();
      for (std::size_t k = s; k < e; ++k) block.push_back(keys[k].row);
      if (block.size() <= kFullBlock) {
        for (std::size_t x = 0; x < block.size(); ++x) {
          for (std::size_t y = x + 1; y < block.size(); ++y) consider(block[x], block[y]);
        }
      } else {
        // A large block is sorted so that likely duplicates sit together:
        // by title, then year, then first author; each record meets its
        // next neighbours only, which keeps the work linear.
        std::sort(block.begin(), block.end(), [&](std::int64_t x, std::int64_t y) {
          const Record& a = recs[static_cast<std::size_t>(x)];
          const Record& b = recs[static_cast<std::size_t>(y)];
          if (a.compact != b.compact) return a.compact < b.compact;
          if (a.year != b.year) return a.year < b.year;
          const std::string fa = a.authors.empty() ? std::string() : a.authors[0].family;
          const std::string fb = b.authors.empty() ? std::string() : b.authors[0].family;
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
    s = e;
  }

  std::sort(result.pairs.begin(), result.pairs.end(), [](const Pair& x, const Pair& y) {
    return x.row1 != y.row1 ? x.row1 < y.row1 : x.row2 < y.row2;
  });
  result.group.assign(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> id_of_root(static_cast<std::size_t>(n), 0);
  std::int32_t next = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    auto& id = id_of_root[static_cast<std::size_t>(groups.find(i))];
    if (id == 0) id = ++next;
    result.group[static_cast<std::size_t>(i)] = id;
  }
  return result;
}

}  // namespace morvanel_dedup
