// RIS and RefWorks exports straight to BibTeX entries: the columns of each
// part of the record table built from its values, then the table writer.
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

// True for two bytes, a capital letter and then a capital or a digit: "AU" and "T1" pass, "au" and
// "doi" do not.
bool is_tag_column(const std::string& name) {
  return name.size() == 2 && name[0] >= 'A' && name[0] <= 'Z' &&
         ((name[1] >= 'A' && name[1] <= 'Z') || (name[1] >= '0' && name[1] <= '9'));
}

bool holds(const std::vector<std::string>& set, const std::string& name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// The largest size_t, which no index into the names can reach.
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

bool is_moved(const std::string& name) { return name == "file" || name == "format"; }

// The columns `names` of the records of `t`, in one pass over its values;
// absent cells are missing.
std::vector<Column> part_columns(const TagTable& t, const std::vector<std::string>& names) {
  const std::size_t rows = static_cast<std::size_t>(t.n_records());
  std::vector<Column> out(names.size(), Column(rows));
  // A column that is not wanted maps to names.size(), which is also what a failed find gives
  // below, so the bounds test in the value loop skips it.
  std::vector<std::size_t> to(t.columns.size(), names.size());
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    const auto at = std::find(names.begin(), names.end(), t.columns[c]);
    to[c] = static_cast<std::size_t>(at - names.begin());
  }
  for (std::size_t r = 0; r < rows; ++r) {
    // The values of record r are the half-open range from record_start[r] to record_start[r + 1].
    // If a record has two values for one column, the later one stays.
    for (std::uint64_t i = t.record_start[r]; i < t.record_start[r + 1]; ++i) {
      const std::size_t c = to[t.values[i].column];
      if (c < names.size()) out[c][r] = t.value(t.values[i]);
    }
  }
  return out;
}

std::vector<morvanel_table::PlainMode> plain_modes(const std::vector<std::string>& names,
                                                   const BibModes& how) {
  std::vector<morvanel_table::PlainMode> modes;
  for (const auto& name : names) {
    auto mode = morvanel_table::PlainMode::kLatex;
    // Later tests override earlier ones: a name in both sets is a name list, and "pages" is kAsIs
    // whatever the sets say.
    if (holds(how.verbatim, name)) mode = morvanel_table::PlainMode::kVerbatim;
    if (holds(how.name_lists, name)) mode = morvanel_table::PlainMode::kNames;
    if (name == "pages") mode = morvanel_table::PlainMode::kAsIs;
    modes.push_back(mode);
  }
  return modes;
}

}  // namespace

TaggedBib::TaggedBib(BibModes how) : how_(std::move(how)), moved_at_(kNowhere) {
  // Reads how_, since the parameter has been moved from. "file" and "format" are left for
  // add_names() to place behind an export's own columns.
  for (const auto& name : how_.first) {
    if (name != "bibtype" && name != "bibkey" && !is_moved(name) && !holds(names_, name)) {
      names_.push_back(name);
    }
  }
}

void TaggedBib::start_export(std::size_t bytes) {
  // Names and used keys carry over between exports; only the position of the moved columns and the
  // count of columns seen start again.
  moved_at_ = kNowhere;
  seen_ = 0;
  // Room for a key per 256 bytes spares rehashing as keys are given out.
  used_.reserve(used_.size() + bytes / 256 + 16);
}

// The columns of `part` not met before join the names: an export's own
// before its "file" and "format", which keep that order.
void TaggedBib::add_names(const TagTable& part) {
  // Counts on each part of an export listing the columns of the part before it first, in the same
  // order; only those from seen_ on are looked at.
  for (; seen_ < part.columns.size(); ++seen_) {
    const std::string& name = part.columns[seen_];
    if (is_tag_column(name) || name == "bibtype" || name == "bibkey" || holds(names_, name)) {
      continue;
    }
    if (!is_moved(name)) {
      if (moved_at_ == kNowhere) {
        names_.push_back(name);
      } else {
        // With a, format and moved_at_ 1, "file" gives a, file, format; a new x then goes in at 1,
        // giving a, x, file, format and moved_at_ 2.
        names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(moved_at_++), name);
      }
    } else if (moved_at_ == kNowhere) {
      moved_at_ = names_.size();
      names_.push_back(name);
    } else if (name == "file") {
      names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(moved_at_), name);
    } else {
      names_.push_back(name);
    }
  }
}

void TaggedBib::append(const TagTable& part, std::string& out, std::vector<std::size_t>& ends) {
  add_names(part);
  const std::size_t n = static_cast<std::size_t>(part.n_records());
  std::vector<std::string> wanted = names_;
  // "bibtype" is never in names_, so it is the last column; once it is taken off, the columns
  // match names_ index by index.
  wanted.push_back("bibtype");
  std::vector<Column> columns = part_columns(part, wanted);
  const Column types = std::move(columns.back());
  columns.pop_back();
  const std::vector<morvanel_table::PlainMode> modes = plain_modes(names_, how_);
  auto column = [&](const std::string& name) {
    const auto at = std::find(names_.begin(), names_.end(), name);
    return at == names_.end() ? Column(n) : columns[static_cast<std::size_t>(at - names_.begin())];
  };
  // No key is given, so each one is made from the fields. The views point into used_, which
  // outlives the rows.
  const std::vector<std::string_view> keys = morvanel_table::table_keys(
      Column(n), column("author"), column("editor"), column("year"), column("title"), used_);
  const std::vector<bool> escape(n, true);
  morvanel_table::BibRows rows(types, keys, names_, modes, columns, escape);
  for (std::size_t i = 0; i < n; ++i) {
    rows.append(i, out);
    // Offsets count from the start of `out`, including text it held before the call.
    ends.push_back(out.size());
  }
}

}  // namespace morvanel_tagged
