/*
 * Turns text holding HTML or XML entities and tags into plain text in two passes. The first
 * decodes entities into a new string; the second scans that string and puts a space for each tag,
 * so it also sees brackets that entities produced. The entity and tag recognisers report failure
 * by returning the index they were given, and the caller then copies one byte and moves on.
 */
#include "markup_core.h"

#include <cstdint>
#include <cstring>

#include "bytes.h"

namespace morvanel_markup {

using morvanel_bytes::is_digit;
using morvanel_bytes::is_letter;

namespace {

char lower(char c) { return morvanel_bytes::lower_byte(static_cast<unsigned char>(c)); }
bool is_alpha(char c) { return is_letter(static_cast<unsigned char>(c)); }

// The code point of "#233" or "#xE9", or 0 when it is not a valid one.
std::uint32_t numeric_entity(std::string_view name) {
  // The caller has checked that name[0] is '#', so digits start at 1, or at 2 after an 'x'. A bare
  // "#" or "#x" has none and gives 0.
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  std::size_t k = hex ? 2 : 1;
  if (k >= name.size()) return 0;
  std::uint32_t cp = 0;
  for (; k < name.size(); ++k) {
    const char c = lower(name[k]);
    std::uint32_t d;
    if (is_digit(static_cast<unsigned char>(c))) {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    cp = cp * (hex ? 16 : 10) + d;
    // Testing after each digit keeps cp small enough that the next multiplication cannot wrap 32
    // bits, however many digits follow.
    if (cp > 0x10FFFF) return 0;
  }
  return cp;
}

}  // namespace

std::size_t decode_entity(std::string_view s, std::size_t i, std::string& out) {
  const std::size_t semi = s.find(';', i + 1);
  // Rejecting "&;" here is what lets name[0] be read below.
  if (semi == std::string_view::npos || semi - i > 10 || semi == i + 1) return i;
  const std::string_view name = s.substr(i + 1, semi - i - 1);
  if (name[0] == '#') {
    const std::uint32_t cp = numeric_entity(name);
    if (cp == 0) return i;
    morvanel_bytes::append_utf8(out, cp);
    return semi + 1;
  }
  static const char* const simple[][2] = {{"amp", "&"},    {"lt", "<"},     {"gt", ">"},
                                          {"quot", "\""},  {"apos", "'"},   {"nbsp", " "},
                                          {"szlig", "ss"}, {"aelig", "ae"}, {"oslash", "o"}};
  for (const auto& e : simple) {
    if (name == e[0]) {
      out += e[1];
      return semi + 1;
    }
  }
  static const char* const accents[] = {"acute", "grave", "uml", "circ", "tilde", "cedil", "ring"};
  for (const char* a : accents) {
    const std::size_t len = std::strlen(a);
    // For "eacute" the size is 5 + 1 and the rest equals "acute", so "e" is appended with its case
    // kept.
    if (name.size() == len + 1 && name.substr(1) == a && is_alpha(name[0])) {
      out.push_back(name[0]);
      return semi + 1;
    }
  }
  return i;
}

std::size_t tag_end(std::string_view s, std::size_t i, std::size_t max_len) {
  std::size_t k = i + 1;
  if (k < s.size() && s[k] == '/') ++k;
  if (k >= s.size() || !is_alpha(s[k])) return i;
  // Comparing by subtraction avoids overflow of i + max_len when max_len is huge.
  const std::size_t limit = s.size() - i > max_len ? i + max_len : s.size();
  // The name: letters, digits and ':' '_' '.' '-' ("jats:italic").
  while (k < limit && (morvanel_bytes::is_alnum(static_cast<unsigned char>(s[k])) || s[k] == ':' ||
                       s[k] == '_' || s[k] == '.' || s[k] == '-')) {
    ++k;
  }
  // After the name, only "/" and attributes, which hold '=': text such as
  // "a <b and c> d" is no tag.
  bool attribute = false;
  bool other = false;
  for (; k < limit; ++k) {
    const char c = s[k];
    if (c == '>') return attribute || !other ? k + 1 : i;
    if (c == '<') return i;
    if (c == '=') attribute = true;
    if (c != '/' && !morvanel_bytes::is_ws(static_cast<unsigned char>(c))) other = true;
  }
  return i;
}

std::string strip_markup(std::string_view s) {
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Decoded text is not scanned for entities again: "&amp;lt;" becomes "&lt;" and stays so.
    const std::size_t next = s[i] == '&' ? decode_entity(s, i, decoded) : i;
    if (next != i) {
      i = next;
    } else {
      decoded.push_back(s[i++]);
    }
  }
  // Long enough for a MathML opening tag with its namespace and attributes.
  constexpr std::size_t kMaxTag = 512;
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size();) {
    const std::size_t next = decoded[i] == '<' ? tag_end(decoded, i, kMaxTag) : i;
    if (next != i) {
      // The space keeps neighbouring words apart: "a<br>b" gives "a b".
      out.push_back(' ');
      i = next;
    } else {
      out.push_back(decoded[i++]);
    }
  }
  return out;
}

}  // namespace morvanel_markup
