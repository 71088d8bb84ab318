// libFuzzer harness for the MEDLINE and Web of Science tagged readers.
//
// The input is read twice by each reader: split into lines at line feeds
// (a line holding the single byte 0x01 stands for an NA element), and whole
// as one element. Checked for every input:
//   - both readings give the same table when no line is NA;
//   - records cover the values in order, and every value is non-empty,
//     trimmed, inside the text and belongs to a known column;
//   - columns are distinct tags of the reader's syntax;
//   - citation keys are made for every record and are distinct.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "fuzz_check.h"
#include "fuzz_lines.h"
#include "tagged_core.h"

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
  const std::vector<std::string> keys = morvanel_tagged::citation_keys(author, year, title);
  check(keys.size() == t.n_records(), "not one key per record");
  check(std::set<std::string>(keys.begin(), keys.end()).size() == keys.size(), "keys repeat");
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
  return 0;
}
