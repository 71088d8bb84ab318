// The LaTeX converter's tables: rows from the .inc data files, lookups here.
#include <algorithm>
#include <iterator>

#include "latex_tables.h"

namespace morvanel_latex {
namespace detail {

namespace {

// Canonical compositions (Unicode NFC) of the ASCII letters with the
// combining marks the accent commands give: {base, mark, composed}, sorted.
struct Composition {
  std::uint16_t base, mark, composed;
};
constexpr Composition kCompositions[] = {
#include "latex_compositions.inc"
};

}  // namespace

std::uint32_t compose(std::uint32_t base, std::uint32_t mark) {
  if (base > 0x7F) return 0;
  const auto* end = std::end(kCompositions);
  const auto* it = std::lower_bound(std::begin(kCompositions), end, Composition{0, 0, 0},
                                    [&](const Composition& c, const Composition&) {
                                      return c.base < base || (c.base == base && c.mark < mark);
                                    });
  if (it != end && it->base == base && it->mark == mark) return it->composed;
  return 0;
}

const std::unordered_map<std::string_view, Command>& commands() {
  static const std::unordered_map<std::string_view, Command> table = [] {
    static const CommandRow rows[] = {
#include "latex_commands.inc"
    };
    std::unordered_map<std::string_view, Command> t;
    t.reserve(std::size(rows) * 2);
    for (const auto& r : rows) t.emplace(r.name, r.cmd);
    return t;
  }();
  return table;
}

// The combining mark of an accent written as a control symbol (\" \' ...),
// with its form on an empty argument; mark 0 when c is no accent.
Command symbol_accent(unsigned char c) {
  switch (c) {
    case '"':
      return {Kind::accent, "\u00A8", 0x308};
    case '\'':
      return {Kind::accent, "\u00B4", 0x301};
    case '`':
      return {Kind::accent, "`", 0x300};
    case '^':
      return {Kind::accent, "^", 0x302};
    case '~':
      return {Kind::accent, "~", 0x303};
    case '=':
      return {Kind::accent, "\u00AF", 0x304};
    case '.':
      return {Kind::accent, "\u02D9", 0x307};
    default:
      return {Kind::nothing, "", 0};
  }
}

// Superscript and subscript forms of digits, signs and parentheses; other
// characters stay as they are.
const char* script_form(char c, char script) {
  static const char* const sup_digits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  static const char* const sub_digits[] = {"\u2080", "\u2081", "\u2082", "\u2083", "\u2084",
                                           "\u2085", "\u2086", "\u2087", "\u2088", "\u2089"};
  const bool up = script == 'u';
  if (c >= '0' && c <= '9') return up ? sup_digits[c - '0'] : sub_digits[c - '0'];
  switch (c) {
    case '+':
      return up ? "\u207A" : "\u208A";
    case '-':
      return up ? "\u207B" : "\u208B";
    case '=':
      return up ? "\u207C" : "\u208C";
    case '(':
      return up ? "\u207D" : "\u208D";
    case ')':
      return up ? "\u207E" : "\u208E";
    default:
      return nullptr;
  }
}

}  // namespace detail
}  // namespace morvanel_latex
