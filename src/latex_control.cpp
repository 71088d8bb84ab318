// The converter's control words and symbols: table lookups, accents,
// verbatim and dimension arguments, character codes.
#include "latex_converter.h"

namespace morvanel_latex {
namespace detail {

void Converter::command() {
  const std::size_t start = i_ + 1;
  if (start >= n_) {
    ++i_;  // a backslash at the very end stands for nothing
    return;
  }
  const unsigned char c = at(start);
  if (!is_letter(c)) {
    control_symbol(c);
    return;
  }
  std::size_t end = start;
  while (end < n_ && is_letter(at(end))) ++end;
  const std::string_view name = s_.substr(start, end - start);
  const auto& table = commands();
  const auto it = table.find(name);
  if (it == table.end()) {
    unknown(start - 1, end);
    return;
  }
  const Command& cmd = it->second;
  switch (cmd.kind) {
    case Kind::letter:
      put(cmd.text);
      i_ = skip_ws(end);
      return;
    case Kind::symbol: {
      put(cmd.text);
      // Outside math TeX eats the spaces after a control word; a logo
      // keeps them, since "\TeX users" means "TeX users".
      const std::string_view t = cmd.text;
      i_ = math_ || is_letter(static_cast<unsigned char>(t.back())) ? end : skip_ws(end);
      return;
    }
    case Kind::function:
      put(cmd.text);
      i_ = end;
      if (i_ < n_ && (is_letter(at(i_)) || at(i_) == '\\')) pending_space_ = true;
      return;
    case Kind::accent:
      i_ = end;
      accent(cmd);
      return;
    case Kind::nothing:
      i_ = skip_ws(end);
      return;
    case Kind::space:
      pending_space_ = true;
      i_ = skip_ws(end);
      return;
    case Kind::superscript:
    case Kind::subscript:
      pending_script_ = cmd.kind == Kind::superscript ? 'u' : 'd';
      i_ = skip_ws(end);
      return;
    case Kind::drop_arg:
      jump_to(argument_end(skip_ws(end)));
      return;
    case Kind::verbatim:
      verbatim(skip_ws(end));
      return;
    case Kind::href: {
      const std::size_t k = skip_ws(end);
      jump_to(k < n_ && at(k) == '{' ? group_end(k) + 1 : k);
      return;
    }
    case Kind::dimen:
      jump_to(dimension_end(end));
      return;
    case Kind::char_code:
      char_code(end);
      return;
  }
}

void Converter::unknown(std::size_t from, std::size_t end) {
  put(s_.substr(from, end - from));
  pending_space_ = true;
  i_ = end;
  const std::size_t k = skip_ws(end);
  unknown_args_ = k < n_ && at(k) == '{' ? depth_ + 1 : -1;
}

// The end of one argument starting at k: a group, or one character.
std::size_t Converter::argument_end(std::size_t k) const {
  if (k >= n_) return n_;
  if (at(k) == '{') return std::min(group_end(k) + 1, n_);
  if (at(k) == '\\') {
    std::size_t e = k + 1;
    while (e < n_ && is_letter(at(e))) ++e;
    if (e > k + 1) return e;
    // A control symbol: the backslash and one whole character.
    return k + 1 < n_ ? k + 1 + char_len(k + 1) : n_;
  }
  return k + char_len(k);
}

// \url{...} or \path|...|: the argument is written as it stands, apart
// from whitespace, which folds like everywhere else.
void Converter::verbatim(std::size_t k) {
  if (k >= n_) {
    jump_to(k);
    return;
  }
  // The delimiter of \path|...| is one whole character, which may take
  // several bytes.
  const std::size_t delim = at(k) == '{' ? 1 : char_len(k);
  const std::size_t from = k + delim;
  std::size_t to;
  if (at(k) == '{') {
    to = group_end(k);
  } else {
    const std::size_t found = s_.find(s_.substr(k, delim), from);
    to = found == std::string_view::npos ? n_ : found;
  }
  std::size_t a = from;
  while (a < to) {
    if (is_ws(at(a))) {
      pending_space_ = true;
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < to && !is_ws(at(b))) ++b;
    const char saved = pending_script_;
    pending_script_ = 0;
    flush_space();
    out_.append(s_.substr(a, b - a));
    name_start_ = false;
    pending_script_ = saved;
    a = b;
  }
  jump_to(to + delim);
}

// Skips "-.03em", "0.5ex", "2pt plus 1pt": sign, number, unit.
std::size_t Converter::dimension_end(std::size_t k) const {
  k = skip_ws(k);
  while (k < n_ && (at(k) == '-' || at(k) == '+')) ++k;
  while (k < n_ && (is_digit(at(k)) || at(k) == '.' || at(k) == ',')) ++k;
  k = skip_ws(k);
  static const char* const units[] = {"pt", "em", "ex", "in", "cm", "mm",
                                      "bp", "sp", "pc", "dd", "cc", "mu"};
  if (k + 2 <= n_) {
    for (const char* u : units) {
      if (s_.substr(k, 2) == u && (k + 2 == n_ || !is_letter(at(k + 2)))) return k + 2;
    }
  }
  return k;
}

// \char followed by a decimal, 'octal, "hex or `character code.
void Converter::char_code(std::size_t k) {
  k = skip_ws(k);
  std::uint32_t cp = 0;
  int base = 10;
  if (k < n_ && at(k) == '\'') {
    base = 8;
    ++k;
  } else if (k < n_ && at(k) == '"') {
    base = 16;
    ++k;
  } else if (k < n_ && at(k) == '`') {
    ++k;
    if (k < n_ && at(k) == '\\') ++k;
    if (k < n_) {
      const std::size_t len = char_len(k);
      if (is_ws(at(k))) {
        pending_space_ = true;
      } else {
        put(s_.substr(k, len));
      }
      k += len;
    }
    i_ = k;
    return;
  }
  bool any = false;
  for (; k < n_; ++k) {
    const unsigned char c = at(k);
    int v;
    if (is_digit(c)) {
      v = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      break;
    }
    if (v >= base) break;
    any = true;
    if (cp < 0x110000) cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
  }
  if (any && cp == 0x20) {
    pending_space_ = true;
  } else if (any && cp > 0x20 && cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF) && cp != 0x7F) {
    put_code(cp);
  }
  i_ = skip_ws(k);
}

void Converter::control_symbol(unsigned char c) {
  const Command acc = symbol_accent(c);
  if (acc.mark != 0) {
    i_ += 2;
    accent(acc);
    return;
  }
  switch (c) {
    case '#':
    case '$':
    case '%':
    case '&':
    case '_':
    case '{':
    case '}':
      put(s_.substr(i_ + 1, 1));
      i_ += 2;
      return;
    case '\\':
    case ',':
    case ';':
    case ':':
    case '>':
      pending_space_ = true;
      i_ += 2;
      return;
    case '!':
    case '/':
    case '-':
    case '@':
      i_ += 2;
      return;
    case '(':
    case '[':
      math_ = true;
      i_ += 2;
      return;
    case ')':
    case ']':
      math_ = false;
      pending_script_ = 0;
      i_ += 2;
      return;
    default:
      if (is_ws(c)) {
        pending_space_ = true;
        i_ += 2;
      } else if (c >= 0x80) {
        ++i_;  // a backslash before a non-ASCII character escapes nothing
      } else {
        put(s_.substr(i_ + 1, 1));
        i_ += 2;
      }
      return;
  }
}

// The accent at i_ takes the next character, inside any opening braces
// ("\"u", "\"{u}", "{\"{u}}", "\'{\i}"); an empty argument gives the
// accent alone.
void Converter::accent(const Command& acc) {
  std::size_t k = i_;
  std::int64_t opened = 0;
  for (;;) {
    k = skip_ws(k);
    if (k < n_ && at(k) == '{') {
      ++opened;
      ++k;
      continue;
    }
    break;
  }
  depth_ += opened;
  std::uint32_t base = 0;
  if (k < n_ && at(k) == '\\' && k + 2 <= n_ && (at(k + 1) == 'i' || at(k + 1) == 'j') &&
      (k + 2 == n_ || !is_letter(at(k + 2)))) {
    base = at(k + 1);  // dotless i and j carry accents as i and j
    k = skip_ws(k + 2);
  } else if (k < n_ && at(k) != '}' && at(k) != '\\' && at(k) != '$' && !is_ws(at(k))) {
    const morvanel_bytes::Utf8Char ch = morvanel_bytes::decode_utf8(s_, k);
    if (ch.cp == morvanel_bytes::kInvalidCodePoint) {
      // Malformed UTF-8 keeps its bytes, with the mark after them; read
      // as a code point it could turn into a control character.
      const std::size_t len = char_len(k);
      scratch_.assign(s_.substr(k, len));
      append_utf8(scratch_, acc.mark);
      put(scratch_);
      i_ = k + len;
      return;
    }
    base = ch.cp;
    k += ch.len;
  }
  if (base == 0) {
    put(acc.text);
    i_ = k;
    return;
  }
  const std::uint32_t composed = compose(base, acc.mark);
  scratch_.clear();
  if (composed != 0) {
    append_utf8(scratch_, composed);
  } else {
    append_utf8(scratch_, base);
    append_utf8(scratch_, acc.mark);
  }
  put(scratch_);
  i_ = k;
}

}  // namespace detail
}  // namespace morvanel_latex
