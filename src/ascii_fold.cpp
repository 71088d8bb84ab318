#include "ascii_fold.h"

namespace morvanel_ascii {

namespace {

// The base letters of U+00C0..U+00FF, in the letter's case; empty for the
// two signs among them (multiplication, division).
const char* const kLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// The base letters of U+0100..U+017F, sixteen code points a row, in lower
// case; kExtendedUpper tells the capitals. 'J' and 'E' stand for the two
// ligatures, "ij" (U+0132, U+0133) and "oe" (U+0152, U+0153).
const char kExtended[] =
    "aaaaaaccccccccdd"
    "ddeeeeeeeeeegggg"
    "gggghhhhiiiiiiii"
    "iiJJjjkkklllllll"
    "lllnnnnnnnnnoooo"
    "ooEErrrrrrssssss"
    "ssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";
static_assert(sizeof(kExtended) == 0x80 + 1, "one letter per code point");

bool extended_upper(char32_t cp) {
  if (cp == 0x130 || cp == 0x178) return true;  // dotted I, Y with diaeresis
  if (cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F) return false;
  // Capitals come first in each pair, which starts on an even code point
  // except from U+0139 to U+0148 and from U+0179 to U+017E.
  const bool odd_pairs = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
  return odd_pairs ? cp % 2 == 1 : cp % 2 == 0;
}

void append_extended(char32_t cp, std::string& out) {
  const char c = kExtended[cp - 0x100];
  const bool up = extended_upper(cp);
  const char* base = c == 'J' ? "ij" : (c == 'E' ? "oe" : nullptr);
  if (base == nullptr) {
    out.push_back(up ? static_cast<char>(c - 'a' + 'A') : c);
    return;
  }
  for (const char* p = base; *p != 0; ++p)
    out.push_back(up ? static_cast<char>(*p - 'a' + 'A') : *p);
}

// The number of bytes of the character led by `b`, as its lead byte says.
std::size_t lead_length(unsigned char b) {
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  return 1;
}

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// U+2018..U+201B: single quotation marks, which join the letters around
// them when they stand for an apostrophe.
bool single_quote(std::string_view c) {
  return c.size() == 3 && static_cast<unsigned char>(c[0]) == 0xE2 &&
         static_cast<unsigned char>(c[1]) == 0x80 && static_cast<unsigned char>(c[2]) >= 0x98 &&
         static_cast<unsigned char>(c[2]) <= 0x9B;
}

}  // namespace

std::string asciiFold(std::string_view text) {
  std::string out;
  asciiFold(text, out);
  return out;
}

void asciiFold(std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  out.clear();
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
    std::size_t len = lead_length(b);
    if (len > n - i) len = n - i;
    const unsigned char b1 = len > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b == 0xC3 && len == 2 && continuation(b1)) {
      out += kLatin1[b1 - 0x80];
    } else if (single_quote(text.substr(i, len))) {
      // Single quotation marks (apostrophes) join the letters around them.
    } else {
      out.push_back(' ');
    }
    i += len;
  }
}

void asciiFoldLatin(std::string_view text, std::string& out) {
  out.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t len = lead_length(b);
    bool whole = len > 1 && len <= n - i;
    for (std::size_t k = 1; whole && k < len; ++k)
      whole = continuation(static_cast<unsigned char>(text[i + k]));
    if (!whole) {
      out.push_back(b < 0x80 ? static_cast<char>(b) : ' ');
      ++i;
      continue;
    }
    const unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
    const char32_t cp = len == 2 && continuation(b1) ? ((b & 0x1Fu) << 6) | (b1 & 0x3Fu) : 0;
    if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0][0] != 0) {
      out += kLatin1[cp - 0xC0];
    } else if (cp >= 0x100 && cp <= 0x17F) {
      append_extended(cp, out);
    } else if (!single_quote(text.substr(i, len))) {
      out.append(text.data() + i, len);
    }
    i += len;
  }
}

}  // namespace morvanel_ascii
