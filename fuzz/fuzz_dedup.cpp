// libFuzzer harness for duplicate detection.
//
// The input is a table of records, one per line, its fields separated by
// tabs in the order title, author, year, journal, booktitle, volume, issue,
// pages, doi, pmid, type, abstract. An empty field is missing, a short line
// leaves the rest missing, and a field no record fills is absent. Besides the
// absence of crashes it checks:
//   - one group id per record, numbered 1, 2, ... in order of first
//     appearance;
//   - the pairs are ordered by row1, then row2, with row1 < row2 < n; both
//     rows of a pair are in one group, and there is one pair per join
//     (records minus groups), so every group is held together by its pairs;
//   - a second run gives the same groups and pairs;
//   - a normalised title is words of no spaces joined by single spaces, and
//     normalising it again changes nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dedup_core.h"
#include "fuzz_check.h"

namespace {

void no_interrupt() {}

constexpr std::size_t kFields = 12;

void check_groups(const morvanel_dedup::Result& r, std::int64_t n) {
  check(static_cast<std::int64_t>(r.group.size()) == n, "not one group id per record");
  std::int32_t top = 0;
  for (const std::int32_t g : r.group) {
    check(g >= 1 && g <= top + 1, "group ids are not numbered in order of first appearance");
    if (g > top) top = g;
  }
  check(static_cast<std::int64_t>(r.pairs.size()) == n - top, "the pairs are not one per join");
  for (std::size_t k = 0; k < r.pairs.size(); ++k) {
    const morvanel_dedup::Pair& p = r.pairs[k];
    check(p.row1 >= 0 && p.row1 < p.row2 && p.row2 < n, "a pair's rows are out of order or range");
    check(r.group[static_cast<std::size_t>(p.row1)] == r.group[static_cast<std::size_t>(p.row2)],
          "a pair joins two groups that came back apart");
    check(!p.rule.empty() && !p.evidence.empty(), "a pair has no rule or no evidence");
    if (k > 0) {
      const morvanel_dedup::Pair& q = r.pairs[k - 1];
      check(q.row1 < p.row1 || (q.row1 == p.row1 && q.row2 < p.row2), "the pairs are not ordered");
    }
  }
}

void check_title(std::string_view title) {
  const std::string t = morvanel_dedup::normalise_title(title);
  check(t.empty() || (t.front() != ' ' && t.back() != ' '), "a normalised title is not trimmed");
  check(t.find("  ") == std::string::npos, "a normalised title holds two spaces in a row");
  check(morvanel_dedup::normalise_title(t) == t, "normalising a normalised title changes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::array<std::optional<std::string_view>, kFields>> rows;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::array<std::optional<std::string_view>, kFields> row;
    std::size_t f = 0;
    for (std::size_t a = start; f < kFields;) {
      std::size_t b = input.find('\t', a);
      if (b == std::string_view::npos || b > end) b = end;
      if (b > a) row[f] = input.substr(a, b - a);
      ++f;
      if (b == end) break;
      a = b + 1;
    }
    rows.push_back(row);
    start = end + 1;
  }

  morvanel_dedup::Records rec;
  rec.n = static_cast<std::int64_t>(rows.size());
  morvanel_dedup::Column* const cols[kFields] = {
      &rec.title, &rec.author, &rec.year, &rec.journal, &rec.booktitle, &rec.volume,
      &rec.issue, &rec.pages,  &rec.doi,  &rec.pmid,    &rec.type,      &rec.abstract};
  for (std::size_t f = 0; f < kFields; ++f) {
    bool any = false;
    for (const auto& row : rows) any = any || row[f].has_value();
    if (!any) continue;
    for (const auto& row : rows) cols[f]->push_back(row[f]);
  }

  const morvanel_dedup::Result first = morvanel_dedup::find_duplicates(rec, no_interrupt);
  check_groups(first, rec.n);
  const morvanel_dedup::Result again = morvanel_dedup::find_duplicates(rec, no_interrupt);
  check(again.group == first.group && again.pairs.size() == first.pairs.size(),
        "a second run groups differently");
  for (std::size_t k = 0; k < first.pairs.size(); ++k) {
    check(again.pairs[k].row1 == first.pairs[k].row1 &&
              again.pairs[k].row2 == first.pairs[k].row2 &&
              again.pairs[k].rule == first.pairs[k].rule &&
              again.pairs[k].evidence == first.pairs[k].evidence,
          "a second run gives other pairs");
  }
  for (const auto& row : rows) {
    if (row[0]) check_title(*row[0]);
  }
  return 0;
}
