// Person names of CSL-JSON name variables.
#include "csl_names.h"

#include <cstdint>
#include <string_view>

#include "bytes.h"
#include "names_core.h"

namespace morvanel_csl {
namespace {

using Text = std::optional<std::string>;

// Joins two parts with `sep`; a missing one reads "NA", as R's paste()
// writes it, so that a broken name shows what it lacks.
std::string paste(const Text& a, const char* sep, const Text& b) {
  return (a ? *a : "NA") + sep + (b ? *b : "NA");
}

// The code point at `i` of UTF-8 text, and its length in `len`.
std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  if (len == 1) return c;
  std::uint32_t cp = c & (0xff >> (len + 1));
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return cp;
}

// A white space character of the C library's wide classes, or a comma.
bool space_or_comma(std::string_view s) {
  for (std::size_t i = 0, len = 1; i < s.size(); i += len) {
    const std::uint32_t c = code_point(s, i, len);
    if (c == ',' || c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200a) || c == 0x2028 ||
        c == 0x2029 || c == 0x205f || c == 0x3000) {
      return true;
    }
  }
  return false;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The word "and" (any case) between white space: the name would be read
// as two.
bool has_and(std::string_view s) {
  for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
    if (ascii_space(s[i]) && (s[i + 1] | 0x20) == 'a' && (s[i + 2] | 0x20) == 'n' &&
        (s[i + 3] | 0x20) == 'd' && ascii_space(s[i + 4])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> person_name(const PersonParts& p) {
  Text name = p.particle ? Text(paste(p.particle, " ", p.family)) : p.family;
  if (p.suffix) name = paste(name, ", ", p.suffix);
  const Text given = p.dropping ? Text(paste(p.given, " ", p.dropping)) : p.given;
  if (!name) {
    name = given;
  } else if (given) {
    name = *name + ", " + *given;
  }
  if (p.literal && (!p.family || !name)) return "{" + *p.literal + "}";
  if (!name) return std::nullopt;
  if (morvanel_names::is_corporate_name(*name)) {
    return "{" + std::string(morvanel_bytes::trim_view(*name)) + "}";
  }
  // A name in one part ("Douglas E. Ray" as the family name alone), and a
  // name holding the word "and", is one name as written: braced, so that
  // it is neither split again nor taken for two.
  const bool single = (!p.family || !p.given) && !p.particle && !p.suffix && space_or_comma(*name);
  if (name->front() != '{' && (single || has_and(*name))) return "{" + *name + "}";
  return name;
}

}  // namespace morvanel_csl
