#include "tagged_core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "bytes.h"
#include "refs_keys.h"
#include "refs_record.h"

namespace morvanel_tagged {

namespace {

inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// Calls f(line, number) for every line of the present elements, in order,
// numbered from 1: an element holding line feeds is the lines between them,
// so a whole file can come as one element. A carriage return ending a line
// is dropped, and so is a byte order mark at the very start.
template <class F>
void for_each_line(const Lines& lines, F&& f) {
  bool first = true;
  std::uint64_t number = 0;
  for (const auto& element : lines) {
    if (!element) continue;
    std::string_view rest = *element;
    if (first && rest.size() >= 3 && std::memcmp(rest.data(), "\xEF\xBB\xBF", 3) == 0) {
      rest.remove_prefix(3);
    }
    first = false;
    while (true) {
      const void* nl = rest.empty() ? nullptr : std::memchr(rest.data(), '\n', rest.size());
      const std::size_t len =
          nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - rest.data()) : rest.size();
      std::string_view line = rest.substr(0, len);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      f(line, ++number);
      if (!nl) break;
      rest.remove_prefix(len + 1);
    }
  }
}

// Builds a TagTable one value at a time. Tags are at most four bytes, so a
// tag packs into one 32-bit number for the column lookup.
class TableBuilder {
 public:
  TableBuilder() { table_.record_start.push_back(0); }

  bool open() const { return open_; }
  bool has_value() const { return has_last_; }
  std::uint64_t n_values() const { return table_.values.size(); }

  void open_record() {
    close_record();
    open_ = true;
  }

  // Ends the open record; a record without any value is still a record.
  void close_record() {
    if (!open_) return;
    table_.record_start.push_back(table_.values.size());
    open_ = false;
    has_last_ = false;
  }

  // Starts a new value of `tag` (an empty value only makes `tag` current).
  void add(std::string_view tag, std::string_view value) {
    current_ = column(tag);
    has_current_ = true;
    has_last_ = false;
    if (!value.empty()) push(value);
  }

  // A continuation line: a new value of the current tag, or more text of
  // the last value.
  void continue_value(std::string_view piece, bool new_value) {
    if (!has_current_ || piece.empty()) return;
    if (new_value || !has_last_) {
      push(piece);
      return;
    }
    table_.text.push_back(' ');
    table_.text.append(piece);
    table_.values.back().length += 1 + piece.size();
  }

  // Continuation lines before any tag line of a record have nothing to
  // continue.
  void forget_current() {
    has_current_ = false;
    has_last_ = false;
  }

  TagTable finish() {
    close_record();
    return std::move(table_);
  }

 private:
  std::uint32_t column(std::string_view tag) {
    std::uint32_t key = 0;
    for (char c : tag) key = (key << 8) | static_cast<unsigned char>(c);
    const auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    const auto c = static_cast<std::uint32_t>(table_.columns.size());
    table_.columns.emplace_back(tag);
    index_.emplace(key, c);
    return c;
  }

  void push(std::string_view value) {
    table_.values.push_back({current_, table_.text.size(), value.size()});
    table_.text.append(value);
    has_last_ = true;
  }

  TagTable table_;
  std::unordered_map<std::uint32_t, std::uint32_t> index_;
  bool open_ = false;
  bool has_current_ = false;
  bool has_last_ = false;
  std::uint32_t current_ = 0;
};

// Follows the record boundaries of a format with an end marker and notes
// the damage: a record that ends without its marker, and runs of tag lines
// outside any record.
class DamageLog {
 public:
  // A record opens at `line`; an open one ends here without its marker.
  void opened(std::uint64_t line) {
    if (open_) cut_short();
    open_ = true;
    open_line_ = line;
    in_run_ = false;
  }
  // The end marker, or a line that ends a record without it (`marked`).
  void closed(bool marked) {
    if (open_ && !marked) cut_short();
    open_ = false;
    in_run_ = false;
  }
  // A tag line that no open record takes.
  void stray(std::uint64_t line) {
    if (open_ || in_run_) return;
    in_run_ = true;
    damage_.push_back({Damage::kDropped, line});
  }
  std::vector<Damage> finish() {
    closed(false);
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const Damage& a, const Damage& b) { return a.line < b.line; });
    return std::move(damage_);
  }

 private:
  void cut_short() { damage_.push_back({Damage::kCutShort, open_line_}); }

  std::vector<Damage> damage_;
  bool open_ = false;
  bool in_run_ = false;
  std::uint64_t open_line_ = 0;
};

// "TAG - value" with a tag of 1-4 bytes [A-Z][A-Z0-9]*, blanks, a hyphen
// no further than column 6 (ERIC writes "ISSN - "), then the value.
bool parse_medline_line(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.empty() || !is_upper(static_cast<unsigned char>(line[0]))) return false;
  std::size_t i = 1;
  while (i < line.size() && i < 4 &&
         (is_upper(static_cast<unsigned char>(line[i])) ||
          is_digit(static_cast<unsigned char>(line[i])))) {
    ++i;
  }
  const std::size_t tag_end = i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '-' || i > 6) return false;
  tag = line.substr(0, tag_end);
  value = morvanel_bytes::trim_view(line.substr(i + 1));
  return true;
}

// "XY value" or "XY" alone: [A-Z][A-Z0-9], then a space or the end.
bool parse_wos_line(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.size() < 2 || !is_upper(static_cast<unsigned char>(line[0]))) return false;
  const auto b = static_cast<unsigned char>(line[1]);
  if (!is_upper(b) && !is_digit(b)) return false;
  if (line.size() > 2 && line[2] != ' ' && line[2] != '\t') return false;
  tag = line.substr(0, 2);
  value = morvanel_bytes::trim_view(line.substr(2));
  return true;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_ws(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// ---- RIS and RefWorks: what the BibTeX entries leave out ----

// Calls f(line) for every present element as the RIS and RefWorks readers
// of the conversion take it, so that records line up with its entries: each
// element is one line, whatever it holds, with one trailing carriage return
// dropped and a byte order mark dropped from element 0 only.
// f gets the line and its 1-based element number.
template <class F>
void for_each_element(const Lines& lines, F&& f) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i]) continue;
    std::string_view line = *lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(i == 0 ? morvanel_bytes::strip_bom(line) : line, static_cast<std::uint64_t>(i) + 1);
  }
}

using morvanel_refs::Slot;

// A raw RIS or RefWorks table with, per record, its RefWorks reference
// type, and the values that are text under a tag line without a value (the
// conversion drops those, or runs them into an earlier value).
struct RawRecords {
  TableBuilder builder;
  std::vector<std::string> ref_types;
  std::vector<std::uint64_t> orphans;  // ascending value indexes

  void open(std::string_view tag, std::string_view value, std::string_view ref_type) {
    builder.open_record();
    builder.forget_current();
    ref_types.emplace_back(ref_type);
    builder.add(tag, value);
  }

  void continue_value(std::string_view line) {
    const std::string_view piece = morvanel_bytes::trim_view(line);
    if (!builder.open() || piece.empty()) return;
    const bool had = builder.has_value();
    const std::uint64_t before = builder.n_values();
    builder.continue_value(piece, false);
    if (!had && builder.n_values() > before) orphans.push_back(before);
  }
};

// Whether the entry of type `type` holds value `v`, of writer slot `s`,
// whole; `count` is the number of values per slot in the record. This
// follows the field choices of the entry writer: the first value of a slot,
// the container title by type, the number from IS before IP, the year alone.
struct HeldRule {
  std::array<std::uint32_t, morvanel_refs::kSlots> count{};
  int container = -1;  // the slot the entry's journal, booktitle or series comes from
  int number = -1;

  void prepare(std::string_view type) {
    using namespace morvanel_refs;
    static constexpr std::array<Slot, 4> kArticle = {kJF, kJO, kT2, kJA};
    static constexpr std::array<Slot, 2> kInBook = {kT2, kJF};
    container = -1;
    const auto pick = [&](const Slot* from, std::size_t n) {
      for (std::size_t i = 0; i < n && container < 0; ++i) {
        if (count[from[i]] > 0) container = from[i];
      }
    };
    if (type == "article") {
      pick(kArticle.data(), kArticle.size());
    } else if (type == "incollection" || type == "inproceedings") {
      pick(kInBook.data(), kInBook.size());
    } else if (type == "book" && count[kT3] > 0) {
      container = kT3;
    }
    number = count[kIS] > 0 ? kIS : (count[kIP] > 0 ? kIP : -1);
  }

  bool held(Slot s, std::string_view v) const {
    using namespace morvanel_refs;
    switch (s) {
      case kA1:
      case kA2:
      case kK1:
        return true;
      case kYR:
        return count[s] == 1 && extract_year(v) == v;
      case kFD:
        return false;
      case kOP:
        return count[s] == 1 && count[kSP] == 1;
      case kT2:
      case kT3:
      case kJF:
      case kJO:
      case kJA:
        return s == container && count[s] == 1;
      case kIS:
      case kIP:
        return s == number && count[s] == 1;
      default:
        return count[s] == 1;
    }
  }
};

// The values of the records that their entries do not hold whole.
// `slot_of(tag, r)` is 1 + the writer slot the values of `tag` are read as
// in record r, or 0 when the writer has no use for them.
template <class SlotOf>
TagTable keep_rest(RawRecords& records, SlotOf&& slot_of) {
  TagTable raw = records.builder.finish();
  TagTable out;
  out.text = std::move(raw.text);
  out.record_start.push_back(0);
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> new_column(raw.columns.size(), kNone);
  std::vector<std::uint8_t> slots;
  std::size_t next_orphan = 0;
  HeldRule rule;
  for (std::uint64_t r = 0; r < raw.n_records(); ++r) {
    const std::uint64_t begin = raw.record_start[r];
    const std::uint64_t end = raw.record_start[r + 1];
    rule.count.fill(0);
    slots.assign(end - begin, 0);
    for (std::uint64_t i = begin; i < end; ++i) {
      const std::uint8_t s = slot_of(raw.columns[raw.values[i].column], r);
      slots[i - begin] = s;
      if (s != 0) ++rule.count[s - 1];
    }
    rule.prepare(morvanel_refs::type_of(records.ref_types[r]));
    for (std::uint64_t i = begin; i < end; ++i) {
      bool orphan = false;
      while (next_orphan < records.orphans.size() && records.orphans[next_orphan] <= i) {
        orphan = records.orphans[next_orphan++] == i;
      }
      TagValue v = raw.values[i];
      const std::uint8_t s = slots[i - begin];
      if (!orphan && s != 0 &&
          rule.held(static_cast<Slot>(s - 1),
                    std::string_view(out.text).substr(v.offset, v.length))) {
        continue;
      }
      if (new_column[v.column] == kNone) {
        new_column[v.column] = static_cast<std::uint32_t>(out.columns.size());
        out.columns.push_back(raw.columns[v.column]);
      }
      v.column = new_column[v.column];
      out.values.push_back(v);
    }
    out.record_start.push_back(out.values.size());
  }
  return out;
}

std::uint8_t writer_slot(std::string_view refworks_tag) {
  if (refworks_tag.size() != 2) return 0;
  return morvanel_refs::slot_table()[morvanel_refs::tag_index(refworks_tag)];
}

}  // namespace

TagTable read_ris_rest(const Lines& lines) {
  RawRecords records;
  TableBuilder& b = records.builder;
  DamageLog log;
  for_each_element(lines, [&](std::string_view line, std::uint64_t number) {
    if (morvanel_bytes::trim_view(line).empty()) return;
    std::string_view tag, value;
    if (!morvanel_refs::parse_ris_view(line, tag, value)) {
      records.continue_value(line);
    } else if (tag == "TY") {
      log.opened(number);
      records.open(tag, value, morvanel_refs::ris_type_name(value));
    } else if (tag == "ER") {
      log.closed(true);
      b.close_record();
    } else if (b.open()) {
      b.add(tag, value);
    } else {
      log.stray(number);
    }
  });
  TagTable out = keep_rest(records, [&](std::string_view tag, std::uint64_t r) -> std::uint8_t {
    if (tag != "BT") return writer_slot(morvanel_refs::ris_tag_target(tag));
    const std::string& type = records.ref_types[r];
    return writer_slot(type == "Book, Whole" || type == "Book, Edited" ? "T1" : "T2");
  });
  out.damage = log.finish();
  return out;
}

TagTable read_refworks_rest(const Lines& lines) {
  RawRecords records;
  TableBuilder& b = records.builder;
  for_each_element(lines, [&](std::string_view line, std::uint64_t) {
    if (morvanel_bytes::trim_view(line).empty()) return;
    const bool tag_shaped =
        line.size() >= 2 && (line.size() == 2 || line[2] == ' ' || line[2] == '\t');
    const bool run_on = line.size() > 2 && static_cast<unsigned char>(line[2]) >= 0x80;
    if (!(tag_shaped || run_on) || !morvanel_refs::is_refworks_tag(line.substr(0, 2))) {
      records.continue_value(line);
      return;
    }
    const std::size_t from = run_on ? 2 : 3;
    const std::string_view value =
        line.size() <= from ? std::string_view() : morvanel_bytes::trim_view(line.substr(from));
    const std::string_view tag = line.substr(0, 2);
    if (tag == "RT") {
      records.open(tag, value, value);
    } else if (b.open()) {
      b.add(tag, value);
    }
  });
  return keep_rest(records, [](std::string_view tag, std::uint64_t) { return writer_slot(tag); });
}

bool is_wos_list_tag(std::string_view tag) {
  static constexpr std::array<std::string_view, 9> kList = {"AU", "AF", "BA", "BF", "BE",
                                                            "CA", "GP", "CR", "C1"};
  for (std::string_view t : kList) {
    if (t == tag) return true;
  }
  return false;
}

TagTable read_medline(const Lines& lines) {
  TableBuilder b;
  bool has_pmid = false;
  for_each_line(lines, [&](std::string_view line, std::uint64_t) {
    if (line.empty() || is_ws(static_cast<unsigned char>(line[0]))) {
      if (is_blank(line)) {
        b.close_record();
      } else if (b.open()) {
        b.continue_value(morvanel_bytes::trim_view(line), false);
      }
      return;
    }
    std::string_view tag, value;
    if (!parse_medline_line(line, tag, value)) {
      // Text at the left margin that is no tag line: wrapped text all the same.
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), false);
      return;
    }
    const bool pmid = tag == "PMID";
    if (!b.open() || (pmid && has_pmid)) {
      b.open_record();
      b.forget_current();
      has_pmid = false;
    }
    has_pmid = has_pmid || pmid;
    b.add(tag, value);
  });
  return b.finish();
}

TagTable read_wos(const Lines& lines) {
  TableBuilder b;
  DamageLog log;
  bool list_tag = false;
  for_each_line(lines, [&](std::string_view line, std::uint64_t number) {
    if (line.empty() || is_ws(static_cast<unsigned char>(line[0]))) {
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), list_tag);
      return;
    }
    std::string_view tag, value;
    if (!parse_wos_line(line, tag, value)) {
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), false);
      return;
    }
    if (tag == "PT") {
      log.opened(number);
      b.open_record();
      b.forget_current();
    } else if (tag == "ER" || tag == "EF") {
      log.closed(tag == "ER");
      b.close_record();
      return;
    }
    if (!b.open()) {  // the FN and VR header, or text between records
      if (tag != "FN" && tag != "VR") log.stray(number);
      return;
    }
    list_tag = is_wos_list_tag(tag);
    b.add(tag, value);
  });
  TagTable out = b.finish();
  out.damage = log.finish();
  return out;
}

}  // namespace morvanel_tagged
