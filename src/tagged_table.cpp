// RIS and RefWorks exports read once into the record table: the readers of
// refs_read.cpp keep every raw value, the conversion's own rules give the
// entry type, the key and the fields (plain), and what the entry does not
// hold whole keeps a column of its tag.
#include "tagged_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bytes.h"
#include "refs_keys.h"

namespace morvanel_tagged {

namespace {

using morvanel_refs::Slot;
using morvanel_refs::TaggedRecord;

// Whether the entry of type `type` holds value `v`, of writer slot `s`,
// whole; `count` is the number of values per slot in the record. This
// follows the field choices of the entry writer: the first value of a slot,
// the container title by type, the number from IS before IP, the year alone.
// Links are not asked about: the table chooses its url itself.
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

// Column names to indexes of a TagTable being filled row by row. Tags,
// the most of the values, are looked up by their two bytes; other names by
// a hash of views into names kept where they never move.
class RowWriter {
 public:
  explicit RowWriter(TagTable& table) : t_(table), tags_(65536, kNone) {
    t_.record_start.push_back(0);
  }

  // A value of `column` in the open row; empty values are no values.
  void add(std::string_view column, std::string_view value) {
    if (value.empty()) return;
    t_.values.push_back({column_of(column), value_length(value.size()), t_.text.size()});
    t_.text.append(value);
  }
  void end_row() {
    t_.record_start.push_back(t_.values.size());
    last_ = kNone;
  }
  // Drops the rows written; the columns, and their indexes, stay.
  void drop_rows() {
    t_.text.clear();
    t_.values.clear();
    t_.record_start.assign(1, 0);
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  std::uint32_t column_of(std::string_view name) {
    if (name.size() == 2) {
      std::uint32_t& c = tags_[morvanel_refs::tag_index(name)];
      if (c == kNone) c = new_column(name);
      return c;
    }
    // Rows name their fields in much the same order: the column that came
    // after the last one the last time is tried before the index.
    const std::uint32_t guess = last_ == kNone ? first_ : after_[last_];
    if (guess != kNone && t_.columns[guess] == name) return last_ = guess;
    const auto it = index_.find(name);
    std::uint32_t c = 0;
    if (it != index_.end()) {
      c = it->second;
    } else {
      c = new_column(name);
      index_.emplace(names_.back(), c);
    }
    (last_ == kNone ? first_ : after_[last_]) = c;
    return last_ = c;
  }
  std::uint32_t new_column(std::string_view name) {
    const auto c = static_cast<std::uint32_t>(t_.columns.size());
    t_.columns.emplace_back(name);
    names_.emplace_back(name);
    after_.push_back(kNone);
    return c;
  }

  TagTable& t_;
  std::vector<std::uint32_t> tags_;
  std::deque<std::string> names_;  // the keys of index_ view these
  std::unordered_map<std::string_view, std::uint32_t> index_;
  // The column looked up by name after each, and first in a row.
  std::vector<std::uint32_t> after_;
  std::uint32_t first_ = kNone;
  std::uint32_t last_ = kNone;  // the last looked up by name in this row
};

std::uint8_t writer_slot(std::string_view refworks_tag) {
  if (refworks_tag.size() != 2) return 0;
  return morvanel_refs::slot_table()[morvanel_refs::tag_index(refworks_tag)];
}

// 1 + the writer slot a raw value of `tag` is read as (0: none). The type
// line has none; RIS tags go through their RefWorks tag, "BT" by type.
std::uint8_t raw_slot(std::string_view tag, const TaggedRecord& rec, bool ris) {
  if (tag == "TY" || tag == "RT") return 0;
  if (!ris) return writer_slot(tag);
  if (tag != "BT") return writer_slot(morvanel_refs::ris_tag_target(tag));
  const bool whole = rec.ref_type == "Book, Whole" || rec.ref_type == "Book, Edited";
  return writer_slot(whole ? "T1" : "T2");
}

// Whether a link value is a web address rather than a file: exports fill
// the file-link tags with resolver links too.
bool is_web_address(std::string_view value) {
  const std::string_view v = morvanel_bytes::trim_view(value);
  auto starts = [&](std::string_view p) {
    if (v.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (morvanel_bytes::lower_byte(static_cast<unsigned char>(v[i])) != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://") || starts("ftp://") || starts("www.");
}

bool is_link_tag(std::string_view tag, bool ris) {
  if (!ris) return tag == "LK" || tag == "UL";
  return tag == "UR" || tag == "L1" || tag == "L2" || tag == "L4";
}

// The raw values that become `url` and `file` (-1: none). RIS: the web
// link "UR", else the first file link; beside a web link, the first file
// link that is not a web address is `file`. RefWorks, whose links are web
// links: "LK", else "UL".
void choose_links(const TaggedRecord& rec, bool ris, std::int64_t& url, std::int64_t& file) {
  std::int64_t web = -1, link = -1, local = -1;
  for (std::size_t i = 0; i < rec.raw.size(); ++i) {
    const TaggedRecord::RawValue& v = rec.raw[i];
    if (v.orphan || !is_link_tag(v.tag, ris)) continue;
    const bool is_web = v.tag == (ris ? "UR" : "LK");
    const bool is_link = !is_web;
    if (is_web && web < 0) web = static_cast<std::int64_t>(i);
    if (is_link && link < 0) link = static_cast<std::int64_t>(i);
    if (is_link && local < 0 && !is_web_address(v.value)) local = static_cast<std::int64_t>(i);
  }
  url = web >= 0 ? web : link;
  file = (ris && web >= 0) ? local : -1;
}

// Buffers reused from one record to the next.
struct TableState {
  RowWriter rows;
  morvanel_refs::UsedKeys used;
  bool ris = false;
  bool keys = true;
  std::string type_source;
  std::string_view type;
  std::string buf;
  std::vector<morvanel_refs::FieldText> fields;
  std::vector<std::uint8_t> slots;
  std::vector<std::uint32_t> rest;  // raw values left out, by index
  std::string joined;
  HeldRule rule;

  explicit TableState(TagTable& t) : rows(t) {}
};

// The raw values of `rec` its entry does not hold, each under its tag, and
// the links.
void add_rest(const TaggedRecord& rec, TableState& st) {
  const std::size_t n = rec.raw.size();
  st.slots.assign(n, 0);
  st.rule.count.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    st.slots[i] = raw_slot(rec.raw[i].tag, rec, st.ris);
    if (st.slots[i] != 0) ++st.rule.count[st.slots[i] - 1];
  }
  st.rule.prepare(st.type);
  std::int64_t url = -1, file = -1;
  choose_links(rec, st.ris, url, file);
  st.rest.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const TaggedRecord::RawValue& v = rec.raw[i];
    const auto at = static_cast<std::int64_t>(i);
    if (at == url || at == file) {
      st.rows.add(at == url ? "url" : "file", v.value);
      continue;
    }
    const std::uint8_t s = st.slots[i];
    const bool held = !v.orphan && s != 0 && !is_link_tag(v.tag, st.ris) &&
                      st.rule.held(static_cast<Slot>(s - 1), v.value);
    if (!held) st.rest.push_back(static_cast<std::uint32_t>(i));
  }
  // One value per tag: the values of a tag joined by "; " in input order.
  // The values left out are most often few: then sorted in place by
  // insertion, which keeps each tag's values in input order and needs no
  // buffer; many (a hostile record) take the stable sort.
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    const std::string_view x = rec.raw[a].tag;
    const std::string_view y = rec.raw[b].tag;
    // Tags are two bytes, whose order as a number is their order as text.
    if (x.size() == 2 && y.size() == 2) {
      return morvanel_refs::tag_index(x) < morvanel_refs::tag_index(y);
    }
    return x < y;
  };
  if (st.rest.size() > 32) {
    std::stable_sort(st.rest.begin(), st.rest.end(), before);
  } else {
    for (std::size_t i = 1; i < st.rest.size(); ++i) {
      const std::uint32_t v = st.rest[i];
      std::size_t j = i;
      for (; j > 0 && before(v, st.rest[j - 1]); --j) st.rest[j] = st.rest[j - 1];
      st.rest[j] = v;
    }
  }
  for (std::size_t i = 0; i < st.rest.size();) {
    const std::string_view tag = rec.raw[st.rest[i]].tag;
    st.joined = rec.raw[st.rest[i]].value;
    std::size_t j = i + 1;
    for (; j < st.rest.size() && rec.raw[st.rest[j]].tag == tag; ++j) {
      st.joined += "; ";
      st.joined += rec.raw[st.rest[j]].value;
    }
    st.rows.add(tag, st.joined);
    i = j;
  }
}

void add_record(const TaggedRecord& rec, TableState& st) {
  if (st.type.empty() || st.type_source != rec.ref_type) {
    st.type = morvanel_refs::type_of(rec.ref_type);
    st.type_source = rec.ref_type;
  }
  const morvanel_refs::TagIndex ix = morvanel_refs::index_tags(rec);
  st.rows.add("bibtype", st.type);
  if (st.keys) st.rows.add("bibkey", morvanel_refs::key_for(ix, st.used));
  st.buf.clear();
  st.fields.clear();
  morvanel_refs::plain_fields(st.type, ix, st.buf, st.fields);
  for (const morvanel_refs::FieldText& f : st.fields) {
    st.rows.add(f.name, std::string_view(st.buf).substr(f.begin, f.end - f.begin));
  }
  add_rest(rec, st);
  st.rows.end_row();
}

}  // namespace

namespace {

// Hands every record of `text`, RIS or RefWorks, to `sink`, telling the
// damage to `log`.
void read_text_records(std::string_view text, bool ris, const morvanel_refs::RecordSink& sink,
                       morvanel_refs::ReadLog* log) {
  if (ris) {
    morvanel_refs::read_ris_text(text, sink, true, log);
  } else {
    morvanel_refs::read_refworks_text(text, sink, true, log);
  }
}

// The table of the records `read(sink, log)` reads from `bytes` bytes in
// `n_lines` lines, RIS or not.
template <class Read>
TagTable fill_table(std::size_t bytes, std::size_t n_lines, bool ris, Read&& read) {
  TagTable table;
  TableState st(table);
  st.used.reserve(bytes / 256 + 16);
  // The values are the input's text less its tags, plus a type and a key
  // per record: space reserved once spares the copies of growing, and what
  // is never written is never touched.
  table.text.reserve(bytes + bytes / 4 + 4096);
  table.values.reserve(n_lines + n_lines / 4 + 16);
  st.ris = ris;
  morvanel_refs::ReadLog log;
  read([&](TaggedRecord& rec) { add_record(rec, st); }, &log);
  table.damage = std::move(log.damage);
  return table;
}

}  // namespace

TagTable read_tagged_table(const Lines& lines) {
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line ? line->size() : 0;
  const bool ris = morvanel_refs::is_ris(lines);
  return fill_table(bytes, lines.size(), ris, [&](const auto& sink, auto* log) {
    if (ris) {
      morvanel_refs::read_ris(lines, sink, true, log);
    } else {
      morvanel_refs::read_refworks(lines, sink, true, log);
    }
  });
}

TagTable read_tagged_table(std::string_view text) {
  const std::size_t n_lines =
      1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const bool ris = morvanel_refs::is_ris_text(text);
  return fill_table(text.size(), n_lines, ris,
                    [&](const auto& sink, auto* log) { read_text_records(text, ris, sink, log); });
}

std::uint64_t count_tagged_records(std::string_view text) {
  std::uint64_t n = 0;
  read_text_records(
      text, morvanel_refs::is_ris_text(text), [&](TaggedRecord&) { ++n; }, nullptr);
  return n;
}

std::vector<Damage> read_tagged_parts(std::string_view text, std::size_t rows,
                                      const std::function<void(const TagTable&)>& part, bool keys) {
  TagTable table;
  TableState st(table);
  st.keys = keys;
  if (keys) st.used.reserve(text.size() / 256 + 16);
  st.ris = morvanel_refs::is_ris_text(text);
  const std::uint64_t chunk = rows == 0 ? 1 : rows;
  morvanel_refs::ReadLog log;
  read_text_records(
      text, st.ris,
      [&](TaggedRecord& rec) {
        add_record(rec, st);
        if (table.n_records() < chunk) return;
        part(table);
        st.rows.drop_rows();
      },
      &log);
  part(table);
  return std::move(log.damage);
}

}  // namespace morvanel_tagged
