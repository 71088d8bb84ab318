// RIS and RefWorks exports straight to BibTeX entries: the columns of the
// bound record table built from the tables' values, then the table writer.
#include "tagged_bib.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "table_write.h"

namespace morvanel_tagged {

namespace {

using morvanel_table::Column;

bool is_tag_column(const std::string& name) {
  return name.size() == 2 && name[0] >= 'A' && name[0] <= 'Z' &&
         ((name[1] >= 'A' && name[1] <= 'Z') || (name[1] >= '0' && name[1] <= '9'));
}

bool holds(const std::vector<std::string>& set, const std::string& name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// The fields of the entries in the order of the table of every export
// bound in turn: the `first` columns, then each export's own in order of
// first appearance, its "file" and "format" after them (the table keeps
// those names for its bookkeeping).
std::vector<std::string> entry_fields(const std::vector<TagTable>& tables,
                                      const std::vector<std::string>& first) {
  const std::vector<std::string> moved = {"file", "format"};
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (name == "bibtype" || name == "bibkey" || holds(out, name)) return;
    out.push_back(name);
  };
  for (const auto& name : first) {
    if (!holds(moved, name)) add(name);
  }
  for (const auto& t : tables) {
    for (const auto& name : t.columns) {
      if (!is_tag_column(name) && !holds(moved, name)) add(name);
    }
    for (const auto& name : moved) {
      if (holds(t.columns, name)) add(name);
    }
  }
  return out;
}

// The columns `names` of the records of every table, in turn, in one pass
// over the values; absent cells are missing.
std::vector<Column> bound_columns(const std::vector<TagTable>& tables,
                                  const std::vector<std::string>& names, std::size_t n) {
  std::vector<Column> out(names.size(), Column(n));
  std::size_t row = 0;
  for (const auto& t : tables) {
    std::vector<std::size_t> to(t.columns.size(), names.size());
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      const auto at = std::find(names.begin(), names.end(), t.columns[c]);
      to[c] = static_cast<std::size_t>(at - names.begin());
    }
    const std::size_t rows = static_cast<std::size_t>(t.n_records());
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::uint64_t i = t.record_start[r]; i < t.record_start[r + 1]; ++i) {
        const std::size_t c = to[t.values[i].column];
        if (c < names.size()) out[c][row + r] = t.value(t.values[i]);
      }
    }
    row += rows;
  }
  return out;
}

}  // namespace

std::vector<std::string> tagged_bib_entries(const std::vector<TagTable>& tables,
                                            const BibModes& how) {
  std::size_t n = 0;
  for (const auto& t : tables) n += static_cast<std::size_t>(t.n_records());
  const std::vector<std::string> names = entry_fields(tables, how.first);
  std::vector<std::string> wanted = names;
  wanted.push_back("bibtype");
  std::vector<Column> columns = bound_columns(tables, wanted, n);
  const Column types = std::move(columns.back());
  columns.pop_back();
  std::vector<morvanel_table::PlainMode> modes;
  for (const auto& name : names) {
    auto mode = morvanel_table::PlainMode::kLatex;
    if (holds(how.verbatim, name)) mode = morvanel_table::PlainMode::kVerbatim;
    if (holds(how.name_lists, name)) mode = morvanel_table::PlainMode::kNames;
    if (name == "pages") mode = morvanel_table::PlainMode::kAsIs;
    modes.push_back(mode);
  }
  auto column = [&](const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? Column(n) : columns[static_cast<std::size_t>(at - names.begin())];
  };
  const std::vector<std::string> keys = morvanel_table::table_keys(
      Column(n), column("author"), column("editor"), column("year"), column("title"));
  const std::vector<bool> escape(n, true);
  morvanel_table::BibRows rows(types, keys, names, modes, columns, escape);
  return morvanel_table::row_texts(rows);
}

}  // namespace morvanel_tagged
