// libFuzzer harness for the LaTeX converter and the name splitter.
//
// Checked for every input: valid UTF-8 comes out valid UTF-8; a backslash
// left in plain text starts a command name or was written by a command
// that stands for a backslash; the converted text has no whitespace run,
// no leading or trailing space; the name splitter gives no empty name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "latex_core.h"
#include "names_core.h"

namespace {

// Walks the text one character at a time: the lead byte gives the length and top bits, and the
// continuation bytes supply the rest. Empty text is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // Lead bytes 0xC0 and 0xC1 fall through to the rejection below, since they could only start
      // an overlong form of ASCII. Two-byte characters therefore need no overlong test later.
      len = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07u;
    } else {
      return false;
    }
    // Must come before the loop, which reads up to s[i + len - 1]; a character cut off at the end
    // is invalid.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 =
      // 0xE9.
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Rejects overlong forms, surrogates and values past 0x10FFFF: E0 80 80 decodes to 0 in three
    // bytes, and ED A0 80 to 0xD800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

bool is_ws(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = valid_utf8(input);
  // A plain substring search, so a longer command that begins with one of these names counts too.
  // One hit anywhere turns off the backslash check for the whole input.
  const bool writes_backslash = input.find("\\textbackslash") != std::string_view::npos ||
                                input.find("\\backslash") != std::string_view::npos ||
                                input.find("\\bs") != std::string_view::npos ||
                                input.find("\\char") != std::string_view::npos ||
                                input.find("\\path") != std::string_view::npos ||
                                input.find("\\url") != std::string_view::npos ||
                                input.find("\\verb") != std::string_view::npos ||
                                input.find("\\nolinkurl") != std::string_view::npos;
  // Mode 0 leaves both options unset here, mode 1 sets name_list and mode 2 tie_as_space; the two
  // are never set together.
  for (int mode = 0; mode < 3; ++mode) {
    morvanel_latex::LatexOptions opt;
    opt.name_list = mode == 1;
    opt.tie_as_space = mode == 2;
    const std::string out = morvanel_latex::latex_to_unicode(input, opt);
    if (valid) check(valid_utf8(out), "valid UTF-8 in, invalid UTF-8 out");
    check(out.empty() || (out.front() != ' ' && out.back() != ' '), "space at an end");
    // Written as k + 1 < size because size() - 1 would wrap around on empty output.
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      check(!(is_ws(out[k]) && is_ws(out[k + 1])), "a whitespace run is left");
      check(out[k] != '\t' && out[k] != '\n' && out[k] != '\r', "a tab or line break is left");
    }
    if (!writes_backslash) {
      for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k] != '\\') continue;
        // A backslash in last position has no following letter, so it fails the check.
        const bool letter = k + 1 < out.size() && ((out[k + 1] >= 'a' && out[k + 1] <= 'z') ||
                                                   (out[k + 1] >= 'A' && out[k + 1] <= 'Z'));
        check(letter, "a backslash left that starts no command name");
      }
    }
  }
  // The splitter gets the raw input, not the converted text.
  std::vector<morvanel_names::Name> names;
  morvanel_names::split_name_list(input, names);
  for (const auto& n : names) {
    check(!(n.family.empty() && n.given.empty() && n.von.empty() && n.suffix.empty() &&
            n.literal.empty()),
          "an empty name");
    if (valid) {
      check(valid_utf8(n.family) && valid_utf8(n.given) && valid_utf8(n.von) &&
                valid_utf8(n.suffix) && valid_utf8(n.literal),
            "a name part is not valid UTF-8");
    }
  }
  // The result is ignored; the call only exercises the function on arbitrary bytes.
  morvanel_names::is_corporate_name(input);
  return 0;
}
