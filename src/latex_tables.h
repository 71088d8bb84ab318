// The LaTeX converter's tables and the lookups over them, shared by the
// converter's files. The rows themselves are data: latex_commands.inc (the
// commands) and latex_compositions.inc (accented letters).
#ifndef MORVANEL_LATEX_TABLES_H
#define MORVANEL_LATEX_TABLES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace morvanel_latex {
namespace detail {

// Length of the UTF-8 sequence that starts with byte b (1 for a stray
// continuation byte, so malformed text still moves forward).
inline std::size_t utf8_len(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

enum class Kind : std::uint8_t {
  letter,    // a character; eats the spaces after it, as TeX does
  symbol,    // text that keeps the space after it (symbols, Greek, logos)
  function,  // a math function name: "log n", never "logn"
  accent,    // a combining mark on the next character
  nothing,   // fonts, boxes, \relax: gives nothing, its argument passes
  space,     // a space of some width
  superscript,
  subscript,
  drop_arg,  // its argument is dropped (\noopsort{1973b})
  verbatim,  // its argument is copied as written (\url, \path|...|)
  href,      // the first argument goes, the second passes
  dimen,     // a dimension follows and goes (\kern-.03em)
  char_code  // \char92, \char'134, \char"5C
};

struct Command {
  Kind kind;
  const char* text;  // UTF-8; for an accent, its form on an empty argument
  std::uint32_t mark = 0;
};

struct CommandRow {
  const char* name;
  Command cmd;
};

// The command table, keyed by name (without the backslash).
const std::unordered_map<std::string_view, Command>& commands();

// The composed character of an ASCII letter and a combining mark, or 0 when
// Unicode has none.
std::uint32_t compose(std::uint32_t base, std::uint32_t mark);

// The combining mark of an accent written as a control symbol (\" \' ...),
// with its form on an empty argument; mark 0 when c is no accent.
Command symbol_accent(unsigned char c);

// The superscript ('u') or subscript ('d') form of a digit, sign or
// parenthesis; nullptr for any other character.
const char* script_form(char c, char script);

}  // namespace detail
}  // namespace morvanel_latex

#endif
