// Reading RefWorks tagged and RIS exports into TaggedRecords: the tag
// tables, the line syntax of each format, the two readers and the format
// detection. The readers hand each finished record to a sink.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "refs_core.h"
#include "refs_record.h"

namespace morvanel_refs {

namespace {

using morvanel_bytes::is_alnum;
using morvanel_bytes::is_upper;
using morvanel_bytes::trim_view;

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

// RIS tag -> 1 + its position in kRisTagMap; 0 for no translation. Made
// when compiled, so a look-up is one load.
constexpr std::array<std::uint8_t, 65536> kRisTagTable = [] {
  std::array<std::uint8_t, 65536> t{};
  for (std::size_t i = 0; i < kRisTagMap.size(); ++i) {
    t[tag_index(kRisTagMap[i].ris)] = static_cast<std::uint8_t>(i + 1);
  }
  return t;
}();

}  // namespace

// The RefWorks reference type for an RIS type code ("Generic" when unknown).
std::string_view ris_type_name(std::string_view code) {
  // No code it knows is longer than six bytes.
  if (code.size() > 6) return "Generic";
  char folded[6];
  for (std::size_t i = 0; i < code.size(); ++i) {
    folded[i] = morvanel_bytes::lower_byte(static_cast<unsigned char>(code[i]));
  }
  const std::string_view c(folded, code.size());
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

// The RefWorks tag an RIS tag is stored under; empty when it has none.
// "BT" is not here: it depends on the record's type.
std::string_view ris_tag_target(std::string_view ris_tag) {
  if (ris_tag.size() != 2) return std::string_view();
  const std::uint8_t i = kRisTagTable[tag_index(ris_tag)];
  return i == 0 ? std::string_view() : kRisTagMap[i - 1].refworks;
}

namespace {

// A line as the readers see it: one trailing carriage return dropped and, on
// the first element, a UTF-8 byte order mark (the one rule of bytes.h).
std::string_view prepare_line(std::string_view line, bool first) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return first ? morvanel_bytes::strip_bom(line) : line;
}

// Where the readers take their lines from: the present elements of
// `lines` (an element is one line, whatever bytes it holds), or else the
// lines of `text` between its line feeds. each(f) calls f(line, first,
// number) in order until f returns false; `first` marks line 1, the only
// one that may carry a byte order mark, and `number` counts from 1.
struct LineSource {
  const Lines* lines = nullptr;
  std::string_view text;

  template <class F>
  void each(F&& f) const {
    if (lines != nullptr) {
      for (std::size_t i = 0; i < lines->size(); ++i) {
        const auto& line = (*lines)[i];
        if (line && !f(*line, i == 0, static_cast<std::uint64_t>(i) + 1)) return;
      }
      return;
    }
    std::string_view rest = text;
    for (std::uint64_t number = 1;; ++number) {
      const std::size_t nl = rest.find('\n');
      if (!f(rest.substr(0, nl), number == 1, number) || nl == std::string_view::npos) return;
      rest.remove_prefix(nl + 1);
    }
  }
};

}  // namespace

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

namespace {

// The record being read and its open state. `lists` caches, for the tags
// seen, their value lists, so a tag line costs a short scan over at most the
// known tags instead of a map search with string compares.
struct OpenRecord {
  TaggedRecord rec;
  bool open = false;
  std::uint16_t current = 0;  // tag continuation lines extend; 0 for none
  std::vector<std::pair<std::uint16_t, ValueList*>> lists;
  // The lists of tags of an upper-case letter and an upper-case letter or
  // digit, as every tag a list is kept for is, by compact_tag().
  std::vector<ValueList*> by_tag = std::vector<ValueList*>(26 * 36, nullptr);

  static std::size_t compact_tag(std::uint16_t tag) {
    const unsigned hi = tag >> 8, lo = tag & 0xFF;
    if (hi < 'A' || hi > 'Z') return static_cast<std::size_t>(-1);
    if (lo >= '0' && lo <= '9') return (hi - 'A') * 36 + (lo - '0');
    if (lo >= 'A' && lo <= 'Z') return (hi - 'A') * 36 + 10 + (lo - 'A');
    return static_cast<std::size_t>(-1);
  }

  // The record's list for `tag`, created empty when absent.
  ValueList& list(std::uint16_t tag) {
    const std::size_t at = compact_tag(tag);
    if (at < by_tag.size() && by_tag[at] != nullptr) return *by_tag[at];
    for (const auto& entry : lists) {
      if (entry.first == tag) return *entry.second;
    }
    const char name[2] = {static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF)};
    ValueList* l = &rec.fields[std::string(name, 2)];
    lists.emplace_back(tag, l);
    if (at < by_tag.size()) by_tag[at] = l;
    return *l;
  }

  // Hands the open record, if any, to `sink` and starts an empty one. With
  // `recycle` the sink only reads the record, and its map nodes and list
  // capacity are kept for the next record: the lists are emptied, which the
  // writer treats exactly as absent tags.
  template <class Sink>
  void close(const Sink& sink, bool recycle) {
    if (open) sink(rec);
    rec.raw.clear();
    raw_tag = std::string_view();
    if (recycle) {
      rec.ref_type.clear();
      for (auto& kv : rec.fields) kv.second.clear();
    } else {
      rec = TaggedRecord();
      for (const auto& entry : lists) {
        const std::size_t at = compact_tag(entry.first);
        if (at < by_tag.size()) by_tag[at] = nullptr;
      }
      lists.clear();
    }
    open = false;
    current = 0;
  }

  // Extends the last value of the current tag by a space and the trimmed line.
  void continue_value(std::string_view line) {
    if (keep_raw) continue_raw(line);
    if (!open || current == 0) return;
    ValueList& l = list(current);
    if (l.empty()) return;
    l.back().push_back(' ');
    l.back().append(trim_view(line));
  }

  // The raw view (with a ReadLog): every tag line starts a value under its
  // own tag, and text under a tag line without a value is an orphan value.
  bool keep_raw = false;
  // The tag continuation lines extend (empty for none): a view of the
  // input, which outlives the reading.
  std::string_view raw_tag;
  bool raw_has_last = false;

  void add_raw(std::string_view tag, std::string_view value) {
    if (!keep_raw || !open) return;
    raw_tag = tag;
    raw_has_last = !value.empty();
    if (raw_has_last) add_raw_value(tag, value, false);
  }
  void continue_raw(std::string_view line) {
    const std::string_view piece = trim_view(line);
    if (!open || raw_tag.empty() || piece.empty()) return;
    if (raw_has_last) {
      rec.raw.back().value.push_back(' ');
      rec.raw.back().value.append(piece);
    } else {
      add_raw_value(raw_tag, piece, true);
      raw_has_last = true;
    }
  }
  void add_raw_value(std::string_view tag, std::string_view value, bool orphan) {
    TaggedRecord::RawValue& v = rec.raw.next();
    v.tag = tag;
    refill(v.value, value);
    v.orphan = orphan;
  }
  // The type line: a raw value of its own, which nothing continues.
  void open_raw(std::string_view tag, std::string_view value) {
    add_raw(tag, value);
    raw_tag = std::string_view();
  }
};

}  // namespace

namespace {

void read_refworks_from(const LineSource& source, const RecordSink& sink, bool recycle,
                        ReadLog* log) {
  OpenRecord r;
  r.keep_raw = log != nullptr;
  const std::vector<bool>& known = refworks_tag_table();
  source.each([&](std::string_view raw, bool first, std::uint64_t) {
    const std::string_view line = prepare_line(raw, first);
    if (trim_view(line).empty()) return true;
    const bool tag_shaped =
        line.size() >= 2 && (line.size() == 2 || line[2] == ' ' || line[2] == '\t');
    // Some exporters run the value into the tag ("A1林行众"): a known tag
    // followed directly by a non-ASCII byte reads as if a space stood there.
    const bool run_on = line.size() > 2 && static_cast<unsigned char>(line[2]) >= 0x80;
    if (!(tag_shaped || run_on) || !known[tag_index(line)]) {
      r.continue_value(line);
      return true;
    }
    const std::size_t from = run_on ? 2 : 3;
    const std::string_view value =
        line.size() <= from ? std::string_view() : trim_view(line.substr(from));
    if (line[0] == 'R' && line[1] == 'T') {
      r.close(sink, recycle);
      r.rec.ref_type.assign(value);
      r.open = true;
      r.open_raw(line.substr(0, 2), value);
    } else if (r.open) {  // tag lines before the first "RT" line are ignored
      r.current = static_cast<std::uint16_t>(tag_index(line));
      if (!value.empty()) refill(r.list(r.current).next(), value);
      r.add_raw(line.substr(0, 2), value);
    }
    return true;
  });
  r.close(sink, recycle);
}

void read_ris_from(const LineSource& source, const RecordSink& sink, bool recycle, ReadLog* log) {
  OpenRecord r;
  r.keep_raw = log != nullptr;
  DamageLog damage;
  source.each([&](std::string_view raw, bool first, std::uint64_t number) {
    const std::string_view line = prepare_line(raw, first);
    if (trim_view(line).empty()) return true;
    std::string_view tag, value;
    if (!parse_ris_view(line, tag, value)) {
      r.continue_value(line);
      return true;
    }
    if (tag == "TY") {
      damage.opened(number);
      r.close(sink, recycle);
      r.rec.ref_type.assign(ris_type_name(value));
      r.open = true;
      r.open_raw(tag, value);
    } else if (tag == "ER") {
      damage.closed(true);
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
      if (r.current != 0 && !value.empty()) refill(r.list(r.current).next(), value);
      r.add_raw(tag, value);
    } else {
      damage.stray(number);
    }
    return true;
  });
  r.close(sink, recycle);
  if (log != nullptr) log->damage = damage.finish();
}

bool is_ris_from(const LineSource& source) {
  bool ris = false;
  source.each([&](std::string_view line, bool first, std::uint64_t) {
    if (first) line = morvanel_bytes::strip_bom(line);
    std::string_view tag, value;
    ris = parse_ris_view(line, tag, value) && tag == "TY";
    return !ris;
  });
  return ris;
}

}  // namespace

void read_refworks(const Lines& lines, const RecordSink& sink, bool recycle, ReadLog* log) {
  read_refworks_from(LineSource{&lines, {}}, sink, recycle, log);
}
void read_ris(const Lines& lines, const RecordSink& sink, bool recycle, ReadLog* log) {
  read_ris_from(LineSource{&lines, {}}, sink, recycle, log);
}
void read_refworks_text(std::string_view text, const RecordSink& sink, bool recycle, ReadLog* log) {
  read_refworks_from(LineSource{nullptr, text}, sink, recycle, log);
}
void read_ris_text(std::string_view text, const RecordSink& sink, bool recycle, ReadLog* log) {
  read_ris_from(LineSource{nullptr, text}, sink, recycle, log);
}
bool is_ris(const Lines& lines) { return is_ris_from(LineSource{&lines, {}}); }
bool is_ris_text(std::string_view text) { return is_ris_from(LineSource{nullptr, text}); }

bool is_refworks_tag(std::string_view tag) {
  return tag.size() == 2 && refworks_tag_table()[tag_index(tag)];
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

}  // namespace morvanel_refs
