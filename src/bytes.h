// Byte helpers shared by the cores and the fuzz harnesses. Text is bytes as
// stored: only ASCII letters are ever case-folded, and bytes of 0x80 and
// above are never whitespace, so UTF-8 is never split. No R here.
#ifndef MORVANEL_BYTES_H
#define MORVANEL_BYTES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace morvanel_bytes {

// Whitespace: the space and the bytes 0x09..0x0D.
inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool is_lower(unsigned char b) { return b >= 'a' && b <= 'z'; }
inline bool is_letter(unsigned char b) { return is_upper(b) || is_lower(b); }
inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool is_alnum(unsigned char b) { return is_letter(b) || is_digit(b); }
inline char lower_byte(unsigned char b) {
  return static_cast<char>(is_upper(b) ? b + ('a' - 'A') : b);
}

// s without leading and trailing whitespace.
inline std::string_view trim_view(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ws(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ws(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
inline std::string trim(std::string_view s) { return std::string(trim_view(s)); }

// s with its ASCII letters lowered.
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_byte(static_cast<unsigned char>(c));
  return out;
}

// One UTF-8 character read at `pos` (pos < text.size()): its code point and
// length. A byte that starts no valid sequence (a stray continuation byte,
// an overlong form, a surrogate, a sequence cut short) is read alone as
// kInvalidCodePoint, so decoding always moves forward.
constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
struct Utf8Char {
  char32_t cp;
  std::size_t len;
};
inline Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t cp, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalidCodePoint, 1};
  }
  if (text.size() - pos < len) return {kInvalidCodePoint, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return {kInvalidCodePoint, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalidCodePoint, 1};
  return {cp, len};
}

// Appends the UTF-8 form of a code point; one above U+10FFFF adds nothing.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The one byte-order-mark rule of every reader: the three bytes of a UTF-8
// mark (EF BB BF) are dropped from the start of input element 0, and nowhere
// else. Callers apply it to element 0 only.
inline std::string_view strip_bom(std::string_view first_line) {
  if (first_line.substr(0, 3) == "\xEF\xBB\xBF") first_line.remove_prefix(3);
  return first_line;
}

}  // namespace morvanel_bytes

#endif
