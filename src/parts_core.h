// Lists held in strings, split into their parts and joined again, without
// R: the byte work behind the readers' column helpers (map_parts() and
// collapse_by() in R/normal_forms.R).
#ifndef MORVANEL_PARTS_CORE_H
#define MORVANEL_PARTS_CORE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_parts {

// Appends to `out` the parts of `s` between the occurrences of `sep` (not
// empty), found left to right without overlap, each trimmed of white space
// at both ends (morvanel_bytes::is_ws). A last part that is empty before
// trimming is left out, so an empty `s` has no parts.
void split_trimmed(std::string_view s, std::string_view sep, std::vector<std::string_view>& out);

// Values joined per record. `record[i]` is the record of `values[i]`; the
// values of one record follow each other. Each run of one record is joined
// with `sep` into `bytes`: run k ends at `end[k]`, and its record is
// `run_record[k]`.
struct Joined {
  std::string bytes;
  std::vector<std::size_t> end;
  std::vector<std::int64_t> run_record;
  std::vector<std::size_t> run_length;
};
Joined join_runs(const std::vector<std::int64_t>& record,
                 const std::vector<std::string_view>& values, std::string_view sep);

}  // namespace morvanel_parts

#endif
