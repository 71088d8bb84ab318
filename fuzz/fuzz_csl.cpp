// libFuzzer harness for the CSL-JSON reader and writer.
//
// The input is read as CSL-JSON text. Checked for every input:
//   - a malformed text gives an error and nothing else; a well-formed one
//     gives no error;
//   - every cell names a known variable and an item in range, and its
//     value lies inside the arena or the input;
//   - items left out are numbered in increasing order;
//   - the cells written back as CSL-JSON, one object per item, and read
//     again give the same values (the writer and reader agree).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csl_read.h"
#include "csl_write.h"
#include "fuzz_check.h"

namespace {

using morvanel_csl::CslTable;

const std::vector<std::string> kNames = {"author", "editor"};
const std::vector<std::string> kDates = {"issued", "accessed"};

void check_table(const CslTable& t) {
  check(t.keys.size() == t.kinds.size(), "a variable has no kind");
  for (const auto& c : t.cells) {
    check(c.key >= 0 && static_cast<std::size_t>(c.key) < t.keys.size(), "a cell has no variable");
    check(c.item >= 0 && c.item < t.n_items, "a cell has no item");
    if (c.value.length < 0) continue;
    const std::size_t limit = c.value.in_input ? t.input.size() : t.arena.size();
    check(c.value.offset >= 0 && static_cast<std::size_t>(c.value.offset + c.value.length) <= limit,
          "a value runs past its text");
    check(c.value.length > 0, "an empty value is not missing");
  }
  for (std::size_t i = 1; i < t.dropped.size(); ++i) {
    check(t.dropped[i - 1] < t.dropped[i], "items left out are out of order");
  }
}

// The last value of each (item, variable) of the text variables.
std::map<std::pair<std::int64_t, std::string>, std::optional<std::string>> values(
    const CslTable& t) {
  std::map<std::pair<std::int64_t, std::string>, std::optional<std::string>> out;
  for (const auto& c : t.cells) {
    if (t.kinds[static_cast<std::size_t>(c.key)] != morvanel_csl::Kind::kText) continue;
    auto& v = out[{c.item, t.keys[static_cast<std::size_t>(c.key)]}];
    v = c.value.length < 0 ? std::nullopt : std::optional<std::string>(t.value(c.value));
  }
  return out;
}

void check_round_trip(const CslTable& t) {
  const auto before = values(t);
  std::map<std::string, morvanel_csl::WriteColumn> by_name;
  for (const auto& [at, v] : before) {
    auto& col = by_name[at.second];
    col.name = at.second;
    col.values.resize(static_cast<std::size_t>(t.n_items));
    if (v) col.values[static_cast<std::size_t>(at.first)] = std::string_view(*v);
  }
  std::vector<morvanel_csl::WriteColumn> cols;
  for (auto& [name, col] : by_name) cols.push_back(std::move(col));
  // The strings the views point at live in `before`.
  const std::string text = morvanel_csl::csl_file(cols, t.n_items);
  const CslTable again = morvanel_csl::read_csl(text, kNames, kDates);
  check(again.error.empty(), "written CSL-JSON does not read");
  auto after = values(again);
  for (const auto& [at, v] : before) {
    if (!v) continue;
    const auto found = after.find(at);
    check(found != after.end() && found->second == v, "a value changes when written and read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const CslTable t = morvanel_csl::read_csl(text, kNames, kDates);
  if (!t.error.empty()) {
    check(t.cells.empty() && t.keys.empty() && t.n_items == 0, "an error with a result");
    return 0;
  }
  check_table(t);
  check_round_trip(t);
  return 0;
}
