// The splitting and joining of parts_core.h.
#include "parts_core.h"

#include "bytes.h"

namespace morvanel_parts {

void split_trimmed(std::string_view s, std::string_view sep, std::vector<std::string_view>& out) {
  std::size_t from = 0;
  // A separator at the very end leaves from equal to s.size(), so "a;b;" gives a and b, while "a;
  // " still gives a second part, trimmed to empty.
  while (from < s.size()) {
    const std::size_t at = s.find(sep, from);
    if (at == std::string_view::npos) {
      out.push_back(morvanel_bytes::trim_view(s.substr(from)));
      return;
    }
    out.push_back(morvanel_bytes::trim_view(s.substr(from, at - from)));
    from = at + sep.size();
  }
}

Joined join_runs(const std::vector<std::int64_t>& record,
                 const std::vector<std::string_view>& values, std::string_view sep) {
  Joined j;
  std::size_t total = 0;
  // Counts one separator per value, an upper bound, so the appends below never reallocate.
  for (std::string_view v : values) total += v.size() + sep.size();
  j.bytes.reserve(total);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Only the previous record is compared, so records 1, 1, 2, 1 make three runs.
    const bool first = i == 0 || record[i] != record[i - 1];
    if (first) {
      if (i > 0) j.end.push_back(j.bytes.size());
      j.run_record.push_back(record[i]);
      j.run_length.push_back(0);
    } else {
      j.bytes.append(sep);
    }
    j.bytes.append(values[i]);
    ++j.run_length.back();
  }
  // The loop closes a run only when the next begins, so the last is closed here.
  if (!values.empty()) j.end.push_back(j.bytes.size());
  return j;
}

}  // namespace morvanel_parts
