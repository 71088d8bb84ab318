// CSL-JSON writer: the objects of a table, one per row, written with
// RapidJSON's Writer in the compact form the package has always written
// (escapes as "\u001f", in lower case; other characters as they are).
#ifndef MORVANEL_CSL_WRITE_H
#define MORVANEL_CSL_WRITE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_csl {

// One variable of every row: a missing value leaves it out of that row's
// object; a `raw` column holds JSON (an array or object) written as it is.
struct WriteColumn {
  std::string name;
  bool raw = false;
  std::vector<std::optional<std::string_view>> values;
};

// The object of each of `n` rows, its variables in the order of `columns`.
std::vector<std::string> csl_objects(const std::vector<WriteColumn>& columns, std::int64_t n);

// The objects as a CSL-JSON file: an array with one object per line.
std::string csl_file(const std::vector<WriteColumn>& columns, std::int64_t n);

}  // namespace morvanel_csl

#endif
