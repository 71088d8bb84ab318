// The LaTeX converter's state machine, one pass over a value. Its steps live
// in latex_core.cpp (text, braces, math, dashes and quotes) and
// latex_control.cpp (control words and symbols, accents, arguments).
#ifndef MORVANEL_LATEX_CONVERTER_H
#define MORVANEL_LATEX_CONVERTER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "latex_core.h"
#include "latex_tables.h"

namespace morvanel_latex {
namespace detail {

using morvanel_bytes::append_utf8;
using morvanel_bytes::is_digit;
using morvanel_bytes::is_letter;
using morvanel_bytes::is_ws;

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Bytes that end a run of plain text.
inline constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\\{}$~-`'^_ \t\n\v\f\r")) t[c] = true;
  return t;
}();

class Converter {
 public:
  Converter(std::string_view s, const LatexOptions& opt, std::string& out)
      : s_(s), n_(s.size()), opt_(opt), out_(out) {}

  void run();

 private:
  std::string_view s_;
  std::size_t n_;
  const LatexOptions& opt_;
  std::string& out_;
  std::size_t i_ = 0;
  bool pending_space_ = false;
  bool math_ = false;
  std::size_t last_dollar_ = kNone;
  std::int64_t depth_ = 0;
  // Open script groups, innermost last: (depth inside the group, 'u' or 'd').
  std::vector<std::pair<std::int64_t, char>> scripts_;
  char pending_script_ = 0;  // 'u' or 'd' for the next single atom
  // Name lists: at the start of a name, and the closing brace kept there.
  bool name_start_ = true;
  std::size_t keep_close_ = kNone;
  // The depth of the argument groups of the last unknown command, so that
  // "\foo{a}{b}" keeps its arguments apart.
  std::int64_t unknown_args_ = -1;
  std::string scratch_;  // the text of one composed atom

  unsigned char at(std::size_t k) const { return static_cast<unsigned char>(s_[k]); }

  char script() const {
    if (pending_script_ != 0) return pending_script_;
    return scripts_.empty() ? 0 : scripts_.back().second;
  }

  void flush_space() {
    if (pending_space_ && !out_.empty() && out_.back() != ' ') out_.push_back(' ');
    pending_space_ = false;
  }

  // Emits text as one atom: the space before it first, script forms when a
  // script is active.
  void put(std::string_view t) {
    flush_space();
    name_start_ = false;
    const char sc = script();
    if (sc == 0) {
      out_.append(t);
    } else if (t == "\u2218" && sc == 'u') {
      out_.append("\u00B0");  // ^\circ is the degree sign
    } else {
      for (char c : t) {
        const char* f = script_form(c, sc);
        if (f != nullptr) {
          out_.append(f);
        } else {
          out_.push_back(c);
        }
      }
    }
    pending_script_ = 0;
  }

  void put_code(std::uint32_t cp);

  // The bytes of the character at k: its lead byte and the continuation
  // bytes that follow, so that malformed UTF-8 never swallows a tab or a
  // brace after it.
  std::size_t char_len(std::size_t k) const {
    const std::size_t want = std::min(utf8_len(at(k)), n_ - k);
    std::size_t len = 1;
    while (len < want && (at(k + len) & 0xC0) == 0x80) ++len;
    return len;
  }

  std::size_t skip_ws(std::size_t k) const {
    while (k < n_ && is_ws(at(k))) ++k;
    return k;
  }

  std::size_t group_end(std::size_t k) const { return brace_group_end(s_, k); }

  // Moves past bytes that were skipped whole; a kept closing brace among
  // them is still written.
  void jump_to(std::size_t k) {
    i_ = std::min(k, n_);
    if (keep_close_ != kNone && keep_close_ < i_) {
      put("}");
      keep_close_ = kNone;
    }
  }

  static bool is_special(unsigned char c) { return kSpecial[c]; }

  void step();
  void plain_run();
  void whitespace();
  void open_brace();

  // At a brace that opens a name: keeps it (and its partner) when the group
  // is the whole name and holds more than one word.
  void keep_whole_name();
  void close_brace();
  void dollar();
  void dashes();
  void quotes(unsigned char c);
  void command();
  void unknown(std::size_t from, std::size_t end);

  // The end of one argument starting at k: a group, or one character.
  std::size_t argument_end(std::size_t k) const;

  // \url{...} or \path|...|: the argument is written as it stands, apart
  // from whitespace, which folds like everywhere else.
  void verbatim(std::size_t k);

  // Skips "-.03em", "0.5ex", "2pt plus 1pt": sign, number, unit.
  std::size_t dimension_end(std::size_t k) const;

  // \char followed by a decimal, 'octal, "hex or `character code.
  void char_code(std::size_t k);
  void control_symbol(unsigned char c);

  // The accent at i_ takes the next character, inside any opening braces
  // ("\"u", "\"{u}", "{\"{u}}", "\'{\i}"); an empty argument gives the
  // accent alone.
  void accent(const Command& acc);
};

}  // namespace detail
}  // namespace morvanel_latex

#endif
