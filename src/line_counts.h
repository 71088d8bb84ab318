// Per-line tallies of one byte in a text, without R.
#ifndef MORVANEL_LINE_COUNTS_H
#define MORVANEL_LINE_COUNTS_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace morvanel_lines {

// The lines of a text, split at line feeds (a final line feed ends the last
// line and opens no empty one; an empty text has no line): the length of
// each in bytes, and how many times `byte` occurs in it.
struct LineCounts {
  std::vector<std::size_t> length;
  std::vector<std::size_t> count;
};

// One linear pass; never fails on any input.
LineCounts count_per_line(std::string_view text, char byte);

}  // namespace morvanel_lines

#endif
