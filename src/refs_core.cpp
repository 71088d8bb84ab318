#include "refs_core.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ascii_fold.h"
#include "names_core.h"

namespace morvanel_refs {

namespace {

inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool is_lower(unsigned char b) { return b >= 'a' && b <= 'z'; }
inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool is_alnum(unsigned char b) { return is_upper(b) || is_lower(b) || is_digit(b); }
inline char lower_byte(unsigned char b) {
  return static_cast<char>(is_upper(b) ? b + ('a' - 'A') : b);
}

// Two bytes as one 16-bit number, the index of the tag tables below.
inline std::size_t tag_index(std::string_view tag) {
  return (static_cast<std::size_t>(static_cast<unsigned char>(tag[0])) << 8) |
         static_cast<unsigned char>(tag[1]);
}

constexpr std::array<const char*, 54> kRefworksTags = {
    "RT", "SR", "ID", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "JF", "JO",
    "JA", "YR", "FD", "VO", "IS", "SP", "OP", "K1", "AB", "NO", "PB", "PP", "SN", "AD",
    "AV", "AN", "LA", "CL", "SF", "OT", "LK", "DO", "CN", "DB", "DS", "IP", "RD", "ST",
    "U1", "U2", "U3", "U4", "U5", "UL", "SL", "ED", "OL", "LL", "WT", "ER"};

const std::vector<bool>& refworks_tag_table() {
  static const std::vector<bool> table = [] {
    std::vector<bool> t(65536, false);
    for (const char* tag : kRefworksTags) t[tag_index(tag)] = true;
    return t;
  }();
  return table;
}

struct RisPair {
  std::string_view ris;
  std::string_view refworks;
};
constexpr std::array<RisPair, 31> kRisTagMap = {
    {{"AU", "A1"}, {"A1", "A1"}, {"A2", "A2"}, {"ED", "A2"}, {"TI", "T1"}, {"T1", "T1"},
     {"T2", "T2"}, {"T3", "T3"}, {"JO", "JO"}, {"JF", "JF"}, {"JA", "JA"}, {"J2", "JA"},
     {"PY", "YR"}, {"Y1", "YR"}, {"DA", "FD"}, {"VL", "VO"}, {"IS", "IS"}, {"SP", "SP"},
     {"EP", "OP"}, {"KW", "K1"}, {"AB", "AB"}, {"N2", "AB"}, {"N1", "NO"}, {"PB", "PB"},
     {"CY", "PP"}, {"SN", "SN"}, {"DO", "DO"}, {"UR", "LK"}, {"L1", "LK"}, {"LA", "LA"},
     {"ET", "ED"}}};

// RIS tag -> 1 + its position in kRisTagMap; 0 for no translation.
const std::vector<std::uint8_t>& ris_tag_table() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(65536, 0);
    for (std::size_t i = 0; i < kRisTagMap.size(); ++i) {
      t[tag_index(kRisTagMap[i].ris)] = static_cast<std::uint8_t>(i + 1);
    }
    return t;
  }();
  return table;
}

// ---- Reading ---------------------------------------------------------------

// A line as the readers see it: one trailing carriage return dropped and, on
// the first element, a UTF-8 byte order mark.
std::string_view prepare_line(std::string_view line, bool first) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (first && line.size() > 2 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF') {
    line.remove_prefix(3);
  }
  return line;
}

// Calls f(line, first) for every element that is present (an element is one
// line, whatever bytes it holds), in order, until f returns false. `first`
// marks element 0, the only one that may carry a byte order mark.
template <class F>
void for_each_line(const Lines& lines, F&& f) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i]) continue;
    if (!f(*lines[i], i == 0)) return;
  }
}

// parse_ris_line over views into `line`.
bool parse_ris_view(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.size() < 2) return false;
  const unsigned char a = static_cast<unsigned char>(line[0]);
  const unsigned char b = static_cast<unsigned char>(line[1]);
  if (!is_upper(a) || !is_alnum(b)) return false;
  std::size_t i = 2;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) {
    if (a != 'E' || b != 'R') return false;
    tag = line.substr(0, 2);
    value = std::string_view();
    return true;
  }
  if (line[i] != '-') return false;
  tag = line.substr(0, 2);
  value = trim_view(line.substr(i + 1));
  return true;
}

// The record being read and its open state. `lists` caches, for the tags
// seen, their value lists, so a tag line costs a short scan over at most the
// known tags instead of a map search with string compares.
struct OpenRecord {
  TaggedRecord rec;
  bool open = false;
  std::uint16_t current = 0;  // tag continuation lines extend; 0 for none
  std::vector<std::pair<std::uint16_t, std::vector<std::string>*>> lists;

  // The record's list for `tag`, created empty when absent.
  std::vector<std::string>& list(std::uint16_t tag) {
    for (const auto& entry : lists) {
      if (entry.first == tag) return *entry.second;
    }
    const char name[2] = {static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF)};
    std::vector<std::string>* l = &rec.fields[std::string(name, 2)];
    lists.emplace_back(tag, l);
    return *l;
  }

  // Hands the open record, if any, to `sink` and starts an empty one. With
  // `recycle` the sink only reads the record, and its map nodes and list
  // capacity are kept for the next record: the lists are emptied, which the
  // writer treats exactly as absent tags.
  template <class Sink>
  void close(Sink& sink, bool recycle) {
    if (open) sink(rec);
    if (recycle) {
      rec.ref_type.clear();
      for (auto& kv : rec.fields) kv.second.clear();
    } else {
      rec = TaggedRecord();
      lists.clear();
    }
    open = false;
    current = 0;
  }

  // Extends the last value of the current tag by a space and the trimmed line.
  void continue_value(std::string_view line) {
    if (!open || current == 0) return;
    std::vector<std::string>& l = list(current);
    if (l.empty()) return;
    l.back().push_back(' ');
    l.back().append(trim_view(line));
  }
};

// The RefWorks reader; every finished record goes to sink(TaggedRecord&).
template <class Sink>
void read_refworks(const Lines& lines, Sink&& sink, bool recycle) {
  OpenRecord r;
  const std::vector<bool>& known = refworks_tag_table();
  for_each_line(lines, [&](std::string_view raw, bool first) {
    const std::string_view line = prepare_line(raw, first);
    if (trim_view(line).empty()) return true;
    const bool tag_shaped =
        line.size() >= 2 && (line.size() == 2 || line[2] == ' ' || line[2] == '\t');
    if (!tag_shaped || !known[tag_index(line)]) {
      r.continue_value(line);
      return true;
    }
    const std::string_view value = line.size() < 4 ? std::string_view() : trim_view(line.substr(3));
    if (line[0] == 'R' && line[1] == 'T') {
      r.close(sink, recycle);
      r.rec.ref_type.assign(value);
      r.open = true;
    } else if (r.open) {  // tag lines before the first "RT" line are ignored
      r.current = static_cast<std::uint16_t>(tag_index(line));
      if (!value.empty()) r.list(r.current).emplace_back(value);
    }
    return true;
  });
  r.close(sink, recycle);
}

// The RIS reader; every finished record goes to sink(TaggedRecord&).
template <class Sink>
void read_ris(const Lines& lines, Sink&& sink, bool recycle) {
  OpenRecord r;
  for_each_line(lines, [&](std::string_view raw, bool first) {
    const std::string_view line = prepare_line(raw, first);
    if (trim_view(line).empty()) return true;
    std::string_view tag, value;
    if (!parse_ris_view(line, tag, value)) {
      r.continue_value(line);
      return true;
    }
    if (tag == "TY") {
      r.close(sink, recycle);
      r.rec.ref_type.assign(ris_type_name(value));
      r.open = true;
    } else if (tag == "ER") {
      r.close(sink, recycle);
    } else if (r.open) {
      std::string_view target;
      if (tag == "BT") {
        const bool whole = r.rec.ref_type == "Book, Whole" || r.rec.ref_type == "Book, Edited";
        target = whole ? "T1" : "T2";
      } else {
        target = ris_tag_target(tag);
      }
      // An untranslated tag also ends the value that continuation lines extend.
      r.current = target.empty() ? 0 : static_cast<std::uint16_t>(tag_index(target));
      if (r.current != 0 && !value.empty()) r.list(r.current).emplace_back(value);
    }
    return true;
  });
  r.close(sink, recycle);
}

// ---- Record accessors ------------------------------------------------------

// The tags the writer reads, each with a slot in a record's TagIndex.
enum Slot : std::uint8_t {
  kA1,
  kA2,
  kT1,
  kT2,
  kT3,
  kJF,
  kJO,
  kJA,
  kYR,
  kFD,
  kVO,
  kIS,
  kIP,
  kSP,
  kOP,
  kED,
  kPB,
  kPP,
  kSN,
  kDO,
  kLK,
  kUL,
  kK1,
  kAB,
  kNO,
  kLA,
  kSlots
};
constexpr std::array<const char*, kSlots> kSlotTags = {
    "A1", "A2", "T1", "T2", "T3", "JF", "JO", "JA", "YR", "FD", "VO", "IS", "IP",
    "SP", "OP", "ED", "PB", "PP", "SN", "DO", "LK", "UL", "K1", "AB", "NO", "LA"};

// Tag -> 1 + slot; 0 for tags the writer does not read.
const std::vector<std::uint8_t>& slot_table() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(65536, 0);
    for (std::size_t i = 0; i < kSlotTags.size(); ++i) {
      t[tag_index(kSlotTags[i])] = static_cast<std::uint8_t>(i + 1);
    }
    return t;
  }();
  return table;
}

// A record's value lists by slot, found in one pass over its fields.
using TagIndex = std::array<const std::vector<std::string>*, kSlots>;

TagIndex index_tags(const TaggedRecord& rec) {
  TagIndex ix{};
  const std::vector<std::uint8_t>& table = slot_table();
  for (const auto& kv : rec.fields) {
    if (kv.first.size() != 2) continue;
    const std::uint8_t slot = table[tag_index(kv.first)];
    if (slot != 0) ix[slot - 1] = &kv.second;
  }
  return ix;
}

std::string_view first(const TagIndex& ix, Slot s) {
  const std::vector<std::string>* l = ix[s];
  return (l == nullptr || l->empty()) ? std::string_view() : std::string_view(l->front());
}

std::string_view first_of(const TagIndex& ix, std::initializer_list<Slot> slots) {
  for (const Slot s : slots) {
    const std::string_view v = first(ix, s);
    if (!v.empty()) return v;
  }
  return std::string_view();
}

// Calls f(piece) for each trimmed, non-empty piece of `value` between ";".
template <class F>
void for_each_piece(std::string_view value, F&& f) {
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = value.find(';', start);
    const std::string_view piece =
        trim_view(value.substr(start, semi == std::string_view::npos ? value.npos : semi - start));
    if (!piece.empty()) f(piece);
    if (semi == std::string_view::npos) return;
    start = semi + 1;
  }
}

// The first entry of the name list of a slot, if any.
std::optional<std::string_view> first_name(const TagIndex& ix, Slot s) {
  if (ix[s] == nullptr) return std::nullopt;
  for (const std::string& v : *ix[s]) {
    std::optional<std::string_view> found;
    for_each_piece(v, [&](std::string_view piece) {
      if (!found) found = piece;
    });
    if (found) return found;
  }
  return std::nullopt;
}

std::string_view year_of(const TagIndex& ix) {
  const std::string_view y = first_of(ix, {kYR, kFD});
  std::size_t run = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (is_digit(static_cast<unsigned char>(y[i]))) {
      if (++run == 4) return y.substr(i - 3, 4);
    } else {
      run = 0;
    }
  }
  return y;
}

std::string range_of(const TagIndex& ix) {
  const std::string_view sp = first(ix, kSP);
  if (sp.empty()) return std::string();
  const std::string_view op = first(ix, kOP);
  std::string range(sp);
  if (!op.empty() && op != sp) {
    range.push_back('-');
    range.append(op);
  }
  std::string out;
  out.reserve(range.size() + 4);
  for (std::size_t i = 0; i < range.size(); ++i) {
    const bool lone_hyphen = range[i] == '-' && (i == 0 || range[i - 1] != '-') &&
                             (i + 1 == range.size() || range[i + 1] != '-');
    if (lone_hyphen) {
      out += "--";
    } else {
      out.push_back(range[i]);
    }
  }
  return out;
}

// ---- Citation keys ---------------------------------------------------------

// The year part of a key without the bytes that would break the key in a
// BibTeX reader: blanks, control and non-ASCII bytes, delimiters, and the
// comma, quote, comment, escape and macro characters.
void append_key_year(std::string& key, std::string_view year) {
  static constexpr std::string_view kBreaking = ",{}()\"#%'=\\~";
  for (const char ch : year) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || kBreaking.find(ch) != std::string_view::npos) continue;
    key.push_back(ch);
  }
}

bool is_stop_word(std::string_view w) {
  static constexpr std::array<std::string_view, 13> kStopWords = {
      "a", "an", "the", "of", "on", "in", "and", "for", "to", "with", "from", "by", "at"};
  if (w.size() > 4) return false;
  for (const std::string_view s : kStopWords) {
    if (s == w) return true;
  }
  return false;
}

// Position idx of a key's suffix sequence: 1..26 are "a".."z", then 2, 3, ...
void append_key_suffix(std::string& key, std::uint64_t idx) {
  if (idx <= 26) {
    key.push_back(static_cast<char>('a' + (idx - 1)));
  } else {
    key += std::to_string(idx - 25);
  }
}

std::string key_for(const TagIndex& ix, UsedKeys& used) {
  std::string key;
  std::optional<std::string_view> n = first_name(ix, kA1);
  if (!n) n = first_name(ix, kA2);
  if (n) {
    std::string_view surname = *n;
    const std::size_t comma = surname.find(',');
    if (comma != std::string_view::npos) {
      surname = surname.substr(0, comma);
    } else {
      const std::size_t space = surname.rfind(' ');
      if (space != std::string_view::npos) surname = surname.substr(space + 1);
    }
    for (const char ch : morvanel_ascii::asciiFold(surname)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (is_alnum(c)) key.push_back(lower_byte(c));
    }
  }
  if (key.empty()) key = "anon";

  append_key_year(key, year_of(ix));

  // The title word: the first run of ASCII letters and digits (lowered) of
  // the folded title that is not a stop word.
  const std::string title = morvanel_ascii::asciiFold(first(ix, kT1));
  const std::size_t stem = key.size();
  for (std::size_t i = 0; i <= title.size(); ++i) {
    const unsigned char c = i < title.size() ? static_cast<unsigned char>(title[i]) : ' ';
    if (is_alnum(c)) {
      key.push_back(lower_byte(c));
    } else if (key.size() > stem) {
      if (!is_stop_word(std::string_view(key).substr(stem))) break;
      key.resize(stem);
    }
  }

  if (used.keys.insert(key).second) return key;
  // Taken: walk its suffix sequence from where the last search for this key
  // stopped; the set only grows, so every earlier candidate is still taken.
  std::uint64_t& idx = used.resume.try_emplace(key, 0).first->second;
  std::string candidate;
  do {
    ++idx;
    candidate = key;
    append_key_suffix(candidate, idx);
  } while (used.keys.count(candidate) != 0);
  used.keys.insert(candidate);
  return candidate;
}

// ---- Entry text ------------------------------------------------------------

// The bytes that get a backslash: # $ % & _
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'#', '$', '%', '&', '_'}) t[c] = true;
  return t;
}();

void append_escaped(std::string& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Specials are rare: skip eight plain bytes at a time.
    if (i + 8 <= n &&
        !(kSpecial[p[i]] | kSpecial[p[i + 1]] | kSpecial[p[i + 2]] | kSpecial[p[i + 3]] |
          kSpecial[p[i + 4]] | kSpecial[p[i + 5]] | kSpecial[p[i + 6]] | kSpecial[p[i + 7]])) {
      i += 8;
      continue;
    }
    if (kSpecial[p[i]] && (i == 0 || p[i - 1] != '\\')) {
      out.append(text.data() + run, i - run);
      out.push_back('\\');
      run = i;
    }
    ++i;
  }
  out.append(text.data() + run, n - run);
}

// Balances the braces of out[from..]: a closing brace without an opening
// partner is dropped and every brace still open at the end is closed, so a
// stray brace in a value can neither end the entry early nor swallow the next.
void balance_tail(std::string& out, std::size_t from) {
  const std::size_t n = out.size() - from;
  if (std::memchr(out.data() + from, '{', n) == nullptr &&
      std::memchr(out.data() + from, '}', n) == nullptr) {
    return;
  }
  std::size_t depth = 0;
  std::size_t w = from;
  for (std::size_t r = from; r < out.size(); ++r) {
    const char c = out[r];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) continue;
      --depth;
    }
    out[w++] = c;
  }
  out.resize(w);
  out.append(depth, '}');
}

// Whether a BibTeX reader takes `text`, written without braces, back as
// exactly `text`: a bare word (letters, digits and _ + - . / :) that is not
// one of the month abbreviations a reader expands.
bool reads_back_bare(std::string_view text) {
  for (const char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (!(is_alnum(b) || b == '_' || b == '+' || b == '-' || b == '.' || b == '/' || b == ':')) {
      return false;
    }
  }
  if (text.size() != 3) return true;
  std::string lowered(text);
  for (char& c : lowered) c = lower_byte(static_cast<unsigned char>(c));
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  for (const char* m : months) {
    if (lowered == m) return false;
  }
  return true;
}

struct FieldText {
  std::string_view name;
  std::size_t begin, end;  // the field text within EntryScratch::buf
};

// Buffers reused from one entry to the next within a conversion.
struct EntryScratch {
  std::string buf;  // the field texts, one after another
  std::vector<FieldText> fields;
  std::string type_source;  // the ref_type whose entry type is `type`
  std::string_view type;
};

std::string_view type_of(const std::string& ref_type) {
  struct Rule {
    std::string_view text, type;
  };
  static constexpr std::array<Rule, 11> kRules = {{{"journal", "article"},
                                                   {"magazine", "article"},
                                                   {"newspaper", "article"},
                                                   {"book, whole", "book"},
                                                   {"book, edited", "book"},
                                                   {"book, section", "incollection"},
                                                   {"conference", "inproceedings"},
                                                   {"dissertation", "phdthesis"},
                                                   {"thesis", "phdthesis"},
                                                   {"report", "techreport"},
                                                   {"book", "book"}}};
  std::string t(ref_type);
  for (char& ch : t) ch = lower_byte(static_cast<unsigned char>(ch));
  for (const Rule& rule : kRules) {
    if (t.find(rule.text) != std::string::npos) return rule.type;
  }
  return "misc";
}

std::string write_entry(const TaggedRecord& rec, UsedKeys& used, EntryScratch& sc) {
  // Exports repeat a handful of reference types, so the last one is kept.
  if (sc.type.empty() || sc.type_source != rec.ref_type) {
    sc.type = type_of(rec.ref_type);
    sc.type_source = rec.ref_type;
  }
  const std::string_view t = sc.type;
  const TagIndex ix = index_tags(rec);
  std::string& buf = sc.buf;
  std::vector<FieldText>& fields = sc.fields;
  buf.clear();
  fields.clear();

  // Field text: "{" + escaped, balanced text + "}".
  auto add_braced = [&](std::string_view name, std::string_view text) {
    text = trim_view(text);
    if (text.empty()) return;
    const std::size_t begin = buf.size();
    buf.push_back('{');
    append_escaped(buf, text);
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    fields.push_back({name, begin, buf.size()});
  };
  // Field text: "{" + balanced text + "}", not escaped (pages, DOI, URL).
  auto add_verbatim = [&](std::string_view name, std::string_view text) {
    const std::size_t begin = buf.size();
    buf.push_back('{');
    buf.append(text);
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    fields.push_back({name, begin, buf.size()});
  };
  // Names or keywords: every piece of every value, escaped and joined.
  // An organisation among the names is braced whole, so that BibTeX keeps
  // it one name.
  auto add_list = [&](std::string_view name, Slot s, std::string_view sep, bool names) {
    if (ix[s] == nullptr) return;
    const std::size_t begin = buf.size();
    buf.push_back('{');
    bool any = false;
    for (const std::string& v : *ix[s]) {
      for_each_piece(v, [&](std::string_view piece) {
        if (any) buf.append(sep);
        const bool whole = names && morvanel_names::is_corporate_name(piece);
        if (whole) buf.push_back('{');
        append_escaped(buf, piece);
        if (whole) buf.push_back('}');
        any = true;
      });
    }
    if (!any) {
      buf.resize(begin);
      return;
    }
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    fields.push_back({name, begin, buf.size()});
  };

  add_list("author", kA1, " and ", true);
  add_list("editor", kA2, " and ", true);

  const std::string_view title = first(ix, kT1);
  if (!title.empty()) {
    const std::size_t begin = buf.size();
    buf += "{{";
    append_escaped(buf, title);
    balance_tail(buf, begin + 2);
    buf += "}}";
    fields.push_back({"title", begin, buf.size()});
  }

  if (t == "article") {
    add_braced("journal", first_of(ix, {kJF, kJO, kT2, kJA}));
  } else if (t == "incollection" || t == "inproceedings") {
    add_braced("booktitle", first_of(ix, {kT2, kJF}));
  } else if (t == "book") {
    add_braced("series", first(ix, kT3));
  }

  // The year is written bare, as it stands, when a reader takes it back
  // whole: one bare word that is not a month abbreviation. Other year text
  // ("in press", "n.d., 2nd ed.", "jan") is braced so that nothing of it is
  // lost or expanded on reading.
  const std::string_view year = trim_view(year_of(ix));
  if (!year.empty()) {
    if (reads_back_bare(year)) {
      const std::size_t begin = buf.size();
      buf.append(year);
      fields.push_back({"year", begin, buf.size()});
    } else {
      add_braced("year", year);
    }
  }

  add_braced("volume", first(ix, kVO));
  add_braced("number", first_of(ix, {kIS, kIP}));

  const std::string pages = range_of(ix);
  if (!pages.empty()) add_verbatim("pages", pages);

  add_braced("edition", first(ix, kED));
  add_braced(t == "phdthesis"    ? "school"
             : t == "techreport" ? "institution"
                                 : "publisher",
             first(ix, kPB));
  add_braced("address", first(ix, kPP));
  add_braced(t == "article" ? "issn" : "isbn", first(ix, kSN));

  std::string_view doi = first(ix, kDO);
  if (!doi.empty()) {
    static constexpr std::array<std::string_view, 6> kDoiPrefixes = {"https://doi.org/",
                                                                     "http://doi.org/",
                                                                     "https://dx.doi.org/",
                                                                     "http://dx.doi.org/",
                                                                     "doi:",
                                                                     "DOI:"};
    for (const std::string_view prefix : kDoiPrefixes) {
      if (doi.substr(0, prefix.size()) == prefix) {
        doi.remove_prefix(prefix.size());
        break;
      }
    }
    add_verbatim("doi", trim_view(doi));
  }

  const std::string_view url = first_of(ix, {kLK, kUL});
  if (!url.empty()) add_verbatim("url", url);

  add_list("keywords", kK1, ", ", false);
  add_braced("abstract", first(ix, kAB));
  add_braced("note", first(ix, kNO));
  add_braced("language", first(ix, kLA));

  const std::string key = key_for(ix, used);

  // Laid out into a buffer of the exact size: one allocation, plain copies.
  std::size_t width = 0;
  std::size_t size = 1 + t.size() + 1 + key.size() + 2 + 2;  // "@t{key,\n" ... "}\n"
  for (const FieldText& f : fields) width = std::max(width, f.name.size());
  for (const FieldText& f : fields) size += 2 + width + 3 + (f.end - f.begin) + 2;
  if (!fields.empty()) size -= 1;  // no comma after the last field
  std::string out(size, '\0');
  char* w = &out[0];
  auto put = [&w](const char* data, std::size_t len) {
    std::memcpy(w, data, len);
    w += len;
  };
  *w++ = '@';
  put(t.data(), t.size());
  *w++ = '{';
  put(key.data(), key.size());
  *w++ = ',';
  *w++ = '\n';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldText& f = fields[i];
    *w++ = ' ';
    *w++ = ' ';
    put(f.name.data(), f.name.size());
    std::memset(w, ' ', width - f.name.size());
    w += width - f.name.size();
    put(" = ", 3);
    put(buf.data() + f.begin, f.end - f.begin);
    if (i + 1 < fields.size()) *w++ = ',';
    *w++ = '\n';
  }
  *w++ = '}';
  *w++ = '\n';
  return out;
}

}  // namespace

std::string_view trim_view(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ws(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ws(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

bool is_refworks_tag(std::string_view tag) {
  return tag.size() == 2 && refworks_tag_table()[tag_index(tag)];
}

const std::vector<std::string>& refworks_tags() {
  static const std::vector<std::string> tags(kRefworksTags.begin(), kRefworksTags.end());
  return tags;
}

bool parse_ris_line(std::string_view line, std::string& tag, std::string& value) {
  std::string_view t, v;
  if (!parse_ris_view(line, t, v)) return false;
  tag.assign(t);
  value.assign(v);
  return true;
}

std::string_view ris_type_name(std::string_view code) {
  std::string c(code);
  for (char& ch : c) ch = lower_byte(static_cast<unsigned char>(ch));
  if (c == "jour" || c == "jfull" || c == "ejour") return "Journal Article";
  if (c == "mgzn") return "Magazine Article";
  if (c == "news") return "Newspaper Article";
  if (c == "book" || c == "ebook") return "Book, Whole";
  if (c == "edbook") return "Book, Edited";
  if (c == "chap" || c == "echap") return "Book, Section";
  if (c == "conf" || c == "cpaper" || c == "cpapr") return "Conference Proceedings";
  if (c == "thes") return "Dissertation/Thesis";
  if (c == "rprt") return "Report";
  return "Generic";
}

std::string_view ris_tag_target(std::string_view ris_tag) {
  if (ris_tag.size() != 2) return std::string_view();
  const std::uint8_t i = ris_tag_table()[tag_index(ris_tag)];
  return i == 0 ? std::string_view() : kRisTagMap[i - 1].refworks;
}

std::vector<TaggedRecord> read_refworks_records(const Lines& lines) {
  std::vector<TaggedRecord> records;
  read_refworks(
      lines, [&](TaggedRecord& rec) { records.push_back(std::move(rec)); }, false);
  return records;
}

std::vector<TaggedRecord> read_ris_records(const Lines& lines) {
  std::vector<TaggedRecord> records;
  read_ris(
      lines, [&](TaggedRecord& rec) { records.push_back(std::move(rec)); }, false);
  return records;
}

bool is_ris(const Lines& lines) {
  bool ris = false;
  for_each_line(lines, [&](std::string_view line, bool first) {
    // Only the first byte is tested here, unlike the readers' full mark.
    if (first && line.size() > 2 && line[0] == '\xEF') line.remove_prefix(3);
    std::string_view tag, value;
    ris = parse_ris_view(line, tag, value) && tag == "TY";
    return !ris;
  });
  return ris;
}

std::string_view first_value(const TaggedRecord& rec, std::string_view tag) {
  const auto it = rec.fields.find(std::string(tag));
  if (it == rec.fields.end() || it->second.empty()) return std::string_view();
  return it->second.front();
}

std::string_view first_of(const TaggedRecord& rec, std::initializer_list<std::string_view> tags) {
  for (const std::string_view tag : tags) {
    const std::string_view v = first_value(rec, tag);
    if (!v.empty()) return v;
  }
  return std::string_view();
}

std::vector<std::string_view> split_semicolons(std::string_view value) {
  std::vector<std::string_view> pieces;
  for_each_piece(value, [&](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

std::vector<std::string_view> name_list(const TaggedRecord& rec, std::string_view tag) {
  std::vector<std::string_view> names;
  const auto it = rec.fields.find(std::string(tag));
  if (it == rec.fields.end()) return names;
  for (const std::string& v : it->second) {
    for_each_piece(v, [&](std::string_view piece) { names.push_back(piece); });
  }
  return names;
}

std::string_view extract_year(const TaggedRecord& rec) { return year_of(index_tags(rec)); }

std::string_view bibtex_type(const TaggedRecord& rec) { return type_of(rec.ref_type); }

std::string make_citation_key(const TaggedRecord& rec, UsedKeys& used) {
  return key_for(index_tags(rec), used);
}

std::string escape_bibtex(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_escaped(out, text);
  return out;
}

std::string balance_braces(std::string_view text) {
  std::string out(text);
  balance_tail(out, 0);
  return out;
}

std::string page_range(const TaggedRecord& rec) { return range_of(index_tags(rec)); }

std::string bibtex_entry(const TaggedRecord& rec, UsedKeys& used) {
  EntryScratch sc;
  return write_entry(rec, used, sc);
}

std::vector<std::string> convert_lines(const Lines& lines) {
  // Each record is written as soon as it is complete and its memory reused
  // for the next: the entries come out exactly as from the full record list,
  // without holding every record at once.
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line ? line->size() : 0;
  // Records of real exports take a few hundred bytes or more; sizing the
  // key set up front spares rehashing it while it grows.
  UsedKeys used;
  used.keys.reserve(bytes / 256 + 16);
  EntryScratch sc;
  std::vector<std::string> entries;
  auto write = [&](const TaggedRecord& rec) { entries.push_back(write_entry(rec, used, sc)); };
  if (is_ris(lines)) {
    read_ris(lines, write, true);
  } else {
    read_refworks(lines, write, true);
  }
  return entries;
}

}  // namespace morvanel_refs
