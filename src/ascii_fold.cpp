#include "ascii_fold.h"

namespace morvanel_ascii {

std::string asciiFold(std::string_view text) {
  // U+00C0..U+00FF, indexed by the second UTF-8 byte minus 0x80.
  static const char* const latin1[64] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
      "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      std::size_t end = i + 1;
      while (end < n && static_cast<unsigned char>(text[end]) < 0x80) ++end;
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    std::size_t len = 1;
    if (b >= 0xC0 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF7) {
      len = 4;
    }
    if (len > n - i) len = n - i;
    const unsigned char b1 = len > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b == 0xC3 && len == 2 && b1 >= 0x80 && b1 <= 0xBF) {
      out += latin1[b1 - 0x80];
    } else if (b == 0xE2 && len == 3 && b1 == 0x80 &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      // Single quotation marks (apostrophes) join the letters around them.
    } else {
      out.push_back(' ');
    }
    i += len;
  }
  return out;
}

}  // namespace morvanel_ascii
