// The fields of a bibliographic record read and normalised for duplicate
// detection: title words and numbers, authors, pages, year, identifiers,
// entry type and venue.
#include "dedup_internal.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace morvanel_dedup::detail {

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

// Letters and digits of a name part, lower case, without generational
// suffixes ("Lynch Jr" is "lynch"), appended to `key`.
void append_name_key(std::string_view part, Scratch& s, std::string& key) {
  fold_words_into(decode_markup_view(part, s.part), s.part_words);
  std::vector<std::string_view>& w = s.part_w;
  split_words_into(s.part_words, w);
  auto suffix = [](std::string_view x) {
    return x == "jr" || x == "sr" || x == "ii" || x == "iii" || x == "iv";
  };
  while (!w.empty() && suffix(w.back())) w.pop_back();
  // Particles come and go between databases ("van der Graaf", "Van Graaf").
  static constexpr std::string_view particles[] = {"van", "von", "der", "den", "de", "del", "della",
                                                   "da",  "di",  "du",  "la",  "le", "ten", "ter"};
  std::size_t skip = 0;
  while (skip + 1 < w.size() && std::any_of(std::begin(particles), std::end(particles),
                                            [&](std::string_view p) { return w[skip] == p; })) {
    ++skip;
  }
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(skip));
  for (std::string_view x : w) key.append(x.data(), x.size());
}

// "Family, Given" or "Given Family" or "Family GF" (initials after the name).
Author parse_author(std::string_view name, Scratch& s, Arena& arena) {
  name = trim(name);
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
  std::string& key = s.name;
  key.clear();
  append_name_key(family, s, key);
  const std::size_t family_n = key.size();
  append_name_key(given, s, key);
  Author a;
  a.text = arena.keep(key).data();
  a.family_n = static_cast<std::uint32_t>(family_n);
  a.given_n = static_cast<std::uint32_t>(key.size() - family_n);
  return a;
}

// "Anonymous" and "[No authors listed]" stand for a missing author list:
// agreeing on them says nothing.
bool placeholder_author(const Author& a) {
  static constexpr std::string_view placeholders[] = {"anonymous",       "anon",
                                                      "unknown",         "noauthorslisted",
                                                      "anonymousauthor", "noauthorshipindicated"};
  // The given names lead when a name has no comma ("No authors listed").
  for (std::string_view p : placeholders) {
    const std::string_view family = a.family(), given = a.given();
    if (p.size() != family.size() + given.size()) continue;
    if ((p.substr(0, family.size()) == family && p.substr(family.size()) == given) ||
        (p.substr(0, given.size()) == given && p.substr(given.size()) == family)) {
      return true;
    }
  }
  return false;
}

AuthorList parse_authors(std::string_view s, Scratch& scratch, Arena& arena) {
  std::vector<Author>& out = scratch.authors;
  out.clear();
  std::vector<std::string_view>& parts = scratch.parts;
  parts.clear();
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
  for (std::string_view p : parts) {
    const Author a = parse_author(p, scratch, arena);
    if (a.family_n != 0 && !placeholder_author(a)) out.push_back(a);
  }
  return arena.keep(out);
}

// "1297-306" is 1297 to 1306; "S212-S216", "e494", "527-32.e1". A first page
// led by more than three letters ("Suppl-6") is not read, nor a range that a
// spreadsheet turned into a date ("13-May" for 5-13).
Pages parse_pages(std::string_view s, Scratch& scratch) {
  Pages p;
  s = trim(s);
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only letters can name a month.
  if (std::any_of(s.begin(), s.end(),
                  [](char c) { return is_alpha(c) || static_cast<unsigned char>(c) >= 0x80; })) {
    fold_words_into(s, scratch.part_words);
    split_words_into(scratch.part_words, scratch.part_w);
    for (std::string_view w : scratch.part_w) {
      for (std::string_view m : months) {
        if (w == m) return p;
      }
    }
  }
  std::size_t i = 0;
  while (i < s.size() && is_alpha(s[i])) ++i;
  if (i > 3) return Pages();
  for (std::size_t k = 0; k < i; ++k) p.prefix.letters[k] = static_cast<char>(s[k] & ~0x20);
  p.prefix.n = static_cast<std::uint8_t>(i);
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
  static constexpr std::string_view stop[] = {"of", "the", "and", "a",   "an", "for", "in",
                                              "on", "de",  "d",   "la",  "l",  "le",  "et",
                                              "y",  "und", "der", "des", "du"};
  for (std::string_view s : stop) {
    if (w == s) return true;
  }
  return false;
}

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
  static constexpr std::string_view roman[][2] = {{"ii", "2"}, {"iii", "3"}, {"iv", "4"},
                                                  {"vi", "6"}, {"vii", "7"}, {"viii", "8"},
                                                  {"ix", "9"}};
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
// and something follows it. Empty when there is no such subtitle. `t` is
// the title decoded, without its bracketed notes.
std::string main_title(std::string_view t, Scratch& s) {
  using std::literals::string_view_literals::operator""sv;
  auto dash_at = [&](std::size_t i) {
    for (const std::string_view dash : {" - "sv, " \xE2\x80\x93 "sv, " \xE2\x80\x94 "sv}) {
      if (t.compare(i, dash.size(), dash) == 0) return true;
    }
    return false;
  };
  // One pass over the title, which is read for every record.
  std::size_t cut = 0;
  while (cut < t.size() && t[cut] != ':' && t[cut] != '?' && !(t[cut] == ' ' && dash_at(cut))) {
    ++cut;
  }
  if (cut == t.size()) return std::string();
  fold_words_into(t.substr(0, cut), s.part_words);
  const std::string& head = s.part_words;
  if (std::count(head.begin(), head.end(), ' ') < 2 || head.empty()) return std::string();
  fold_words_into(t.substr(cut), s.tail);
  if (s.tail.empty()) return std::string();
  return without_spaces(head);
}

// Titles that every edition of a meeting or every issue of a journal
// repeats under the same names: a track's introduction, a preface, a
// column. Only the year, the issue or the identifier tells them apart.
bool recurring_title(const std::vector<std::string_view>& w) {
  if (w.empty()) return false;
  static constexpr std::string_view leads[] = {
      "introduction", "preface", "foreword", "minitrack", "track",  "keynote", "panel", "welcome",
      "message",      "editors", "editor",   "column",    "issues", "letter",  "news",  "index"};
  for (std::string_view l : leads) {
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
  static constexpr std::string_view meetings[] = {"conference", "proceedings", "symposium",
                                                  "workshop",   "congress",    "meeting",
                                                  "colloquium", "proc"};
  static constexpr std::string_view edition[] = {
      "proceedings", "proc",  "annual", "biennial", "th",    "st",      "nd",     "rd",    "first",
      "second",      "third", "fourth", "fifth",    "sixth", "seventh", "eighth", "ninth", "tenth"};
  auto in = [](std::string_view w, const auto& list) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view x) { return w == x; });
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

// Blocks of an Arena hold this many 8-byte words, or one larger value.
constexpr std::size_t kArenaBlock = std::size_t{1} << 16;

std::uint64_t* Arena::take(std::size_t bytes) {
  const std::size_t words = (bytes + 7) / 8;
  if (used_ + words > size_) {
    size_ = std::max(words, kArenaBlock);
    // Not value-initialised: a page is touched only when a title is kept on it.
    blocks_.push_back(std::unique_ptr<std::uint64_t[]>(new std::uint64_t[size_]));
    used_ = 0;
  }
  std::uint64_t* p = blocks_.back().get() + used_;
  used_ += words;
  return p;
}

std::string_view Arena::keep(std::string_view s) {
  if (s.empty()) return {};
  char* p = reinterpret_cast<char*>(take(s.size()));
  std::copy(s.begin(), s.end(), p);
  return {p, s.size()};
}

AuthorList Arena::keep(const std::vector<Author>& a) {
  if (a.empty()) return {};
  static_assert(alignof(Author) <= alignof(std::uint64_t) &&
                std::is_trivially_copyable<Author>::value);
  auto* p = reinterpret_cast<Author*>(take(a.size() * sizeof(Author)));
  std::uninitialized_copy(a.begin(), a.end(), p);
  return {p, a.size()};
}

WordHashes Arena::keep(const std::vector<std::uint64_t>& w) {
  if (w.empty()) return {};
  std::uint64_t* p = take(w.size() * sizeof(std::uint64_t));
  std::copy(w.begin(), w.end(), p);
  return {p, w.size()};
}

// The title of record i: its words and what they say.
void prepare_title(std::string_view title, Record& rec, Scratch& s, Arena& arena) {
  const std::string_view stripped = strip_bracket_notes(decode_markup_view(title, s.decoded));
  fold_words_into(stripped, s.words);
  std::vector<std::string_view>& w = s.w;
  split_words_into(s.words, w);
  rec.n_words = static_cast<std::uint32_t>(w.size());
  rec.markers = title_markers(w);
  rec.recurring = recurring_title(w);
  rec.main = arena.keep(main_title(stripped, s));
  s.compact.clear();
  s.numbers.clear();
  s.hashes.clear();
  for (std::string_view x : w) {
    s.compact.append(x.data(), x.size());
    s.hashes.push_back(hash_bytes(x, 1));
    append_numbering(x, s.numbers);
  }
  rec.numbers = arena.keep(s.numbers);
  std::sort(s.hashes.begin(), s.hashes.end());
  s.hashes.erase(std::unique(s.hashes.begin(), s.hashes.end()), s.hashes.end());
  rec.compact = arena.keep(s.compact);
  rec.words = arena.keep(s.hashes);
}

Record prepare(const Records& r, std::int64_t i, Scratch& s, Arena& arena) {
  Record rec;
  if (auto t = field(r.title, i)) prepare_title(*t, rec, s, arena);
  if (auto v = field(r.year, i)) rec.year = parse_year(*v);
  if (auto v = field(r.author, i)) rec.authors = parse_authors(*v, s, arena);
  if (auto v = field(r.volume, i)) rec.volume = leading_number(*v);
  if (auto v = field(r.issue, i)) rec.issue = leading_number(*v);
  if (auto v = field(r.pages, i)) rec.pages = parse_pages(*v, s);
  if (auto v = field(r.doi, i)) rec.doi = arena.keep(parse_doi(*v));
  if (auto v = field(r.pmid, i)) rec.pmid = arena.keep(parse_digits(*v));
  if (auto v = field(r.type, i)) rec.type = parse_type(*v);
  return rec;
}

VenueTable read_venues(const Records& r) {
  VenueTable t;
  t.of.assign(static_cast<std::size_t>(r.n), -1);
  std::unordered_map<std::string_view, std::int32_t> seen;
  // The index of a name's venue, read the first time the name is met; -1
  // when it has no words.
  auto intern = [&](std::string_view name) {
    const auto [it, added] = seen.emplace(name, -1);
    if (added) {
      Venue v;
      v.segments = parse_venue(name);
      if (!v.segments.empty()) {
        v.event = event_name(v.segments, v.meeting);
        it->second = static_cast<std::int32_t>(t.venues.size());
        t.venues.push_back(std::move(v));
      }
    }
    return it->second;
  };
  for (std::int64_t i = 0; i < r.n; ++i) {
    std::int32_t id = -1;
    if (auto v = field(r.journal, i)) id = intern(*v);
    // A conference paper names its venue in the book title.
    if (id < 0) {
      if (auto v = field(r.booktitle, i)) id = intern(*v);
    }
    t.of[static_cast<std::size_t>(i)] = id;
  }
  return t;
}

}  // namespace morvanel_dedup::detail
