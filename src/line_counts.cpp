// Per-line tallies of one byte in a text, without R.
#include "line_counts.h"

#include <algorithm>
#include <cstring>

namespace morvanel_lines {

// With "a\nb\n", pos goes 0, 2, 4 and stops at n, so the final feed adds no entry. When no feed is
// left, end is n and pos becomes n + 1, which ends the loop too.
LineCounts count_per_line(std::string_view text, char byte) {
  LineCounts out;
  const char* const begin = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const void* nl = std::memchr(begin + pos, '\n', n - pos);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : n;
    out.length.push_back(end - pos);
    out.count.push_back(static_cast<std::size_t>(std::count(begin + pos, begin + end, byte)));
    pos = end + 1;
  }
  return out;
}

}  // namespace morvanel_lines
