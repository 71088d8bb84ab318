// Lines of a fuzz input as R would hand them over: split at line feeds, and
// a line holding the single byte 0x01 stands for an NA element.
#ifndef MORVANEL_FUZZ_LINES_H
#define MORVANEL_FUZZ_LINES_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

inline std::vector<std::optional<std::string_view>> fuzz_lines(std::string_view input) {
  std::vector<std::optional<std::string_view>> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\n') {
      const std::string_view line = input.substr(start, i - start);
      if (line == "\x01") {
        lines.emplace_back(std::nullopt);
      } else {
        lines.emplace_back(line);
      }
      start = i + 1;
    }
  }
  return lines;
}

#endif
