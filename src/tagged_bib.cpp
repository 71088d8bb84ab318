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

namespace {

std::size_t total_records(const std::vector<TagTable>& tables) {
  std::size_t n = 0;
  for (const auto& t : tables) n += static_cast<std::size_t>(t.n_records());
  return n;
}

std::vector<morvanel_table::PlainMode> plain_modes(const std::vector<std::string>& names,
                                                   const BibModes& how) {
  std::vector<morvanel_table::PlainMode> modes;
  for (const auto& name : names) {
    auto mode = morvanel_table::PlainMode::kLatex;
    if (holds(how.verbatim, name)) mode = morvanel_table::PlainMode::kVerbatim;
    if (holds(how.name_lists, name)) mode = morvanel_table::PlainMode::kNames;
    if (name == "pages") mode = morvanel_table::PlainMode::kAsIs;
    modes.push_back(mode);
  }
  return modes;
}

// The columns of `names`, then "bibtype".
std::vector<Column> typed_columns(const std::vector<TagTable>& tables,
                                  std::vector<std::string> names, std::size_t n) {
  names.push_back("bibtype");
  return bound_columns(tables, names, n);
}

Column last_column(std::vector<Column>& columns) {
  Column last = std::move(columns.back());
  columns.pop_back();
  return last;
}

std::vector<std::string> made_keys(const std::vector<std::string>& names,
                                   const std::vector<Column>& columns, std::size_t n) {
  auto column = [&](const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? Column(n) : columns[static_cast<std::size_t>(at - names.begin())];
  };
  return morvanel_table::table_keys(Column(n), column("author"), column("editor"), column("year"),
                                    column("title"));
}

}  // namespace

TaggedBib::TaggedBib(const std::vector<TagTable>& tables, const BibModes& how)
    : names_(entry_fields(tables, how.first)),
      columns_(typed_columns(tables, names_, total_records(tables))),
      types_(last_column(columns_)),
      modes_(plain_modes(names_, how)),
      keys_(made_keys(names_, columns_, types_.size())),
      escape_(types_.size(), true),
      rows_(types_, keys_, names_, modes_, columns_, escape_) {}

std::vector<std::string> tagged_bib_entries(const std::vector<TagTable>& tables,
                                            const BibModes& how) {
  TaggedBib bib(tables, how);
  return morvanel_table::row_texts(bib);
}

}  // namespace morvanel_tagged
