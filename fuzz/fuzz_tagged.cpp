// libFuzzer harness for the MEDLINE and Web of Science tagged readers, and
// for the record table of RIS and RefWorks exports.
//
// The input is read twice by each reader: split into lines at line feeds
// (a line holding the single byte 0x01 stands for an NA element), and whole
// as one element. Checked for every input:
//   - both readings give the same table when no line is NA;
//   - records cover the values in order, and every value is non-empty,
//     trimmed, inside the text and belongs to a known column;
//   - columns are distinct tags of the reader's syntax;
//   - citation keys are made for every record and are distinct;
//   - the RIS and RefWorks table has one row per entry of the conversion,
//     with its entry type and key, and at most one value per entry column;
//     read from the lines or from the whole text, it is the same table.
// The input also drives a generator of a well-formed export in one of the
// four formats, which is cut at one byte: see check_cut for what must hold.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "fuzz_check.h"
#include "fuzz_lines.h"
#include "refs_core.h"
#include "table_write.h"
#include "tagged_core.h"
#include "tagged_table.h"

namespace {

using morvanel_tagged::TagTable;

void check_table(const TagTable& t, std::size_t max_tag) {
  check(!t.record_start.empty() && t.record_start.front() == 0, "records do not start at 0");
  check(t.record_start.back() == t.values.size(), "records do not cover the values");
  for (std::size_t r = 0; r + 1 < t.record_start.size(); ++r) {
    check(t.record_start[r] <= t.record_start[r + 1], "record bounds go backwards");
  }
  std::set<std::string> seen;
  for (const std::string& c : t.columns) {
    check(!c.empty() && c.size() <= max_tag, "a column is no tag");
    check(seen.insert(c).second, "a column repeats");
  }
  for (const auto& v : t.values) {
    check(v.column < t.columns.size(), "a value has no column");
    check(v.offset + v.length <= t.text.size(), "a value runs past the text");
    const std::string_view s = t.value(v);
    check(!s.empty(), "a value is empty");
    check(morvanel_bytes::trim_view(s) == s, "a value is not trimmed");
  }
}

bool same(const TagTable& a, const TagTable& b) {
  if (a.columns != b.columns || a.record_start != b.record_start) return false;
  if (a.values.size() != b.values.size()) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].column != b.values[i].column || a.value(a.values[i]) != b.value(b.values[i])) {
      return false;
    }
  }
  return true;
}

void check_keys(const TagTable& t) {
  morvanel_tagged::Lines author, year, title;
  for (std::uint64_t r = 0; r < t.n_records(); ++r) {
    const std::uint64_t b = t.record_start[r];
    if (b < t.record_start[r + 1]) {
      author.emplace_back(t.value(t.values[b]));
    } else {
      author.emplace_back(std::nullopt);
    }
    year.emplace_back(std::nullopt);
    title.emplace_back(author.back());
  }
  const morvanel_tagged::Lines none(author.size());
  const std::vector<std::string> keys = morvanel_table::table_keys(none, author, none, year, title);
  check(keys.size() == t.n_records(), "not one key per record");
  check(std::set<std::string>(keys.begin(), keys.end()).size() == keys.size(), "keys repeat");
}

// ---- Files cut at any byte ----

// Choices taken from the fuzz input, zero once it is used up.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  unsigned pick(unsigned n) { return n > 0 && at < size ? data[at++] % n : 0; }
};

enum Format { kRis, kWos, kMedline, kRefworks };

// One record as written: its bytes, the offset from which a cut leaves it
// opened (its head line read far enough), and its first line (1-based).
struct Written {
  std::size_t begin, head, end, line;
};

std::size_t line_at(const std::string& s, std::size_t at) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < at; ++i) n += s[i] == '\n';
  return n;
}

// A well-formed export of 1 to 8 records: tag lines, continuation lines,
// and the format's end marker and separators.
std::string write_export(Choices& c, Format f, std::vector<Written>& plan) {
  static const char* const kWords[] = {"Smith, J", "The title", "x-y", "2001", "caf\xC3\xA9"};
  static const char* const kTags[4][3] = {
      {"AU", "TI", "KW"}, {"AU", "TI", "SO"}, {"FAU", "TI", "AB"}, {"A1", "T1", "K1"}};
  std::string out = f == kWos ? "FN Clarivate Analytics Web of Science\nVR 1.0\n" : "";
  const unsigned n = 1 + c.pick(8);
  for (unsigned r = 0; r < n; ++r) {
    Written w{out.size(), 0, 0, 0};
    static const char* const kOpen[] = {"TY  - JOUR", "PT J", "PMID- ", "RT Journal Article"};
    static const std::size_t kHead[] = {5, 2, 5, 2};
    out += kOpen[f];
    if (f == kMedline) out += std::to_string(r + 1);
    w.head = w.begin + kHead[f];
    const unsigned tags = 1 + c.pick(4);
    for (unsigned t = 0; t < tags; ++t) {
      const std::string tag = kTags[f][c.pick(3)];
      out += "\n" + tag +
             (f == kRis       ? "  - "
              : f == kMedline ? std::string(4 - tag.size(), ' ') + "- "
                              : " ");
      out += kWords[c.pick(5)];
      if (c.pick(3) == 0) out += std::string("\n      ") + kWords[c.pick(5)];
    }
    if (f == kRis || f == kWos) out += f == kRis ? "\nER  - " : "\nER";
    w.end = f == kRis ? out.size() - 4 : out.size();
    out += f == kRefworks && c.pick(2) == 0 ? "\n" : "\n\n";
    plan.push_back(w);
  }
  if (f == kWos) out += "EF\n";
  for (Written& w : plan) w.line = line_at(out, w.begin);
  return out;
}

// Record r of a table as (tag, value) pairs in order.
std::vector<std::pair<std::string, std::string>> record(const TagTable& t, std::uint64_t r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::uint64_t i = t.record_start[r]; i < t.record_start[r + 1]; ++i) {
    out.emplace_back(t.columns[t.values[i].column], std::string(t.value(t.values[i])));
  }
  return out;
}

bool same_record(const morvanel_refs::TaggedRecord& a, const morvanel_refs::TaggedRecord& b) {
  return a.ref_type == b.ref_type && a.fields == b.fields;
}

// The RIS/RefWorks table against the conversion: one row per entry, each
// with the entry's type and key, and no entry column twice in a row.
void check_rows(const morvanel_tagged::Lines& lines) {
  const TagTable rows = morvanel_tagged::read_tagged_table(lines);
  check_table(rows, 16);
  const std::vector<std::string> entries = morvanel_refs::convert_lines(lines);
  check(rows.n_records() == entries.size(), "RIS/RefWorks: rows and entries differ");
  for (std::uint64_t r = 0; r < rows.n_records(); ++r) {
    std::string type, key;
    std::set<std::string> fields;
    for (const auto& [column, value] : record(rows, r)) {
      const bool tag = column.size() == 2 && morvanel_bytes::is_upper(column[0]);
      if (!tag) check(fields.insert(column).second, "an entry column twice in one row");
      if (column == "bibtype") type = value;
      if (column == "bibkey") key = value;
    }
    check(entries[r].rfind("@" + type + "{" + key + ",\n", 0) == 0,
          "a row's type or key is not its entry's");
  }
}

// The export cut at byte `cut`. Every record wholly before the cut is read
// exactly; in RIS and Web of Science (which mark a record's end) the record
// the cut runs through, once opened, is kept and reported cut short, and
// nothing is reported dropped. MEDLINE and RefWorks have no end marker to
// miss; there the property is that the records before the cut are exact
// (in RefWorks, but for the one before a head line cut inside its tag: that
// line continues the last value, as any line that is not a tag line does).
void check_cut(Format f, const std::string& text, const std::vector<Written>& plan,
               std::size_t cut) {
  const std::string part = text.substr(0, cut);
  const morvanel_tagged::Lines all = fuzz_lines(text);
  const morvanel_tagged::Lines some = fuzz_lines(part);
  std::size_t whole = 0;   // records wholly before the cut
  std::size_t opened = 0;  // records opened before the cut
  for (std::size_t r = 0; r < plan.size(); ++r) {
    whole += plan[r].end <= cut;
    opened += plan[r].head <= cut;
  }
  std::vector<morvanel_tagged::Damage> damage;
  if (f == kRis || f == kRefworks) {
    const auto full = f == kRis ? morvanel_refs::read_ris_records(all)
                                : morvanel_refs::read_refworks_records(all);
    const auto got = f == kRis ? morvanel_refs::read_ris_records(some)
                               : morvanel_refs::read_refworks_records(some);
    check(got.size() == opened, "a cut export has records it does not hold, or lost some");
    // A RefWorks head line cut before its tag is whole continues the value
    // before it.
    std::size_t exact = whole;
    for (std::size_t r = 1; r < plan.size(); ++r) {
      if (f == kRefworks && plan[r].begin < cut && cut < plan[r].head) exact = r - 1;
    }
    for (std::size_t r = 0; r < exact && r < got.size(); ++r) {
      check(same_record(full[r], got[r]), "a record before the cut came back changed");
    }
    // So are the rows of the table, their keys included.
    const TagTable full_rows = morvanel_tagged::read_tagged_table(all);
    const TagTable got_rows = morvanel_tagged::read_tagged_table(some);
    check(got_rows.n_records() == opened, "a cut table has rows it does not hold, or lost some");
    for (std::size_t r = 0; r < exact && r < got_rows.n_records(); ++r) {
      check(record(full_rows, r) == record(got_rows, r), "a row before the cut came back changed");
    }
    damage = got_rows.damage;
  } else {
    const TagTable full =
        f == kWos ? morvanel_tagged::read_wos(all) : morvanel_tagged::read_medline(all);
    const TagTable got =
        f == kWos ? morvanel_tagged::read_wos(some) : morvanel_tagged::read_medline(some);
    check(got.n_records() == opened, "a cut export has records it does not hold, or lost some");
    for (std::size_t r = 0; r < whole; ++r) {
      check(record(full, r) == record(got, r), "a record before the cut came back changed");
    }
    damage = got.damage;
  }
  if (f == kRis || f == kWos) {
    const bool cut_through = opened > whole;
    check(damage.size() == (cut_through ? 1U : 0U), "damage reported for a whole export");
    if (cut_through) {
      check(damage[0].kind == morvanel_tagged::Damage::kCutShort &&
                damage[0].line == plan[opened - 1].line,
            "the record the cut runs through is not reported at its line");
    }
  }
}

void check_cuts(const std::uint8_t* data, std::size_t size) {
  Choices c{data, size};
  const Format f = static_cast<Format>(c.pick(4));
  std::vector<Written> plan;
  const std::string text = write_export(c, f, plan);
  const std::size_t cut = (std::size_t{c.pick(256)} << 8 | c.pick(256)) % (text.size() + 1);
  check_cut(f, text, plan, text.size());
  check_cut(f, text, plan, cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const morvanel_tagged::Lines lines = fuzz_lines(input);
  bool has_na = false;
  for (const auto& l : lines) has_na = has_na || !l;
  const morvanel_tagged::Lines whole = {input};

  const TagTable medline = morvanel_tagged::read_medline(lines);
  check_table(medline, 4);
  if (!has_na)
    check(same(medline, morvanel_tagged::read_medline(whole)), "MEDLINE: lines and whole differ");
  check_keys(medline);

  const TagTable wos = morvanel_tagged::read_wos(lines);
  check_table(wos, 2);
  if (!has_na) check(same(wos, morvanel_tagged::read_wos(whole)), "WoS: lines and whole differ");

  check_rows(lines);
  if (!has_na) {
    check(
        same(morvanel_tagged::read_tagged_table(lines), morvanel_tagged::read_tagged_table(input)),
        "RIS/RefWorks: the table of the lines and of the whole text differ");
  }

  check_cuts(data, size);
  return 0;
}
