/*
 * Rebuilds a raw LaTeX value as plain Unicode text in one pass from left to right. The entry
 * points make a new Converter for each value, because run() does not reset its position or modes;
 * step() then picks a handler by the byte at i_. Whitespace that has to fold is only noted in
 * pending_space_ and written before the next atom, so none is left over at the end. Brace depth,
 * math mode and scripts carry over between handlers.
 */
#include "latex_core.h"

#include "latex_converter.h"

namespace morvanel_latex {

namespace detail {

void Converter::run() {
  out_.clear();
  out_.reserve(n_);
  last_dollar_ = kNone;
  // Found once up front, so that dollar() can tell a sign without a partner and need not search
  // ahead.
  for (std::size_t k = n_; k-- > 0;) {
    if (s_[k] == '$' && (k == 0 || s_[k - 1] != '\\')) {
      last_dollar_ = k;
      break;
    }
  }
  while (i_ < n_) step();
  if (keep_close_ != kNone) put("}");
}

void Converter::put_code(std::uint32_t cp) {
  scratch_.clear();
  append_utf8(scratch_, cp);
  put(scratch_);
}

void Converter::step() {
  const unsigned char c = at(i_);
  if (!is_special(c) || ((c == '^' || c == '_') && !math_)) {
    plain_run();
    return;
  }
  switch (c) {
    case '\\':
      command();
      return;
    case '{':
      open_brace();
      return;
    case '}':
      close_brace();
      return;
    case '$':
      dollar();
      return;
    case '~':
      if (opt_.name_list || opt_.tie_as_space) {
        pending_space_ = true;
      } else {
        put("\u00A0");
      }
      ++i_;
      return;
    case '-':
      dashes();
      return;
    case '`':
    case '\'':
      quotes(c);
      return;
    case '^':
    case '_':
      pending_script_ = c == '^' ? 'u' : 'd';
      ++i_;
      return;
    default:
      whitespace();
      return;
  }
}

void Converter::plain_run() {
  std::size_t end = i_ + 1;
  if (script() != 0) {
    // A script takes one character at a time; a pending one, only one.
    end = i_ + char_len(i_);
  } else {
    // One space between plain bytes folds to itself and stays in the run
    // (not in name lists, where a space may start " and ").
    while (end < n_) {
      const unsigned char c = at(end);
      if (!is_special(c) || ((c == '^' || c == '_') && !math_)) {
        ++end;
      } else if (c == ' ' && !opt_.name_list && end + 1 < n_ && !is_special(at(end + 1))) {
        end += 2;
      } else {
        break;
      }
    }
  }
  end = std::min(end, n_);
  put(s_.substr(i_, end - i_));
  i_ = end;
}

void Converter::whitespace() {
  std::size_t k = skip_ws(i_);
  pending_space_ = true;
  if (opt_.name_list && depth_ == 0 && k + 3 <= n_ && (at(k) | 0x20) == 'a' &&
      (at(k + 1) | 0x20) == 'n' && (at(k + 2) | 0x20) == 'd' && (k + 3 == n_ || is_ws(at(k + 3)))) {
    put(s_.substr(k, 3));
    pending_space_ = true;
    // Must follow put(), which clears the flag.
    name_start_ = true;
    k = skip_ws(k + 3);
  }
  i_ = k;
}

void Converter::open_brace() {
  if (opt_.name_list && name_start_ && depth_ == 0) keep_whole_name();
  name_start_ = false;
  ++depth_;
  // The script passes from a single atom to the whole group: in "^{10}" within math both digits
  // are raised, and close_brace() drops the script once the depth falls below the one stored here.
  if (pending_script_ != 0) {
    scripts_.emplace_back(depth_, pending_script_);
    pending_script_ = 0;
  }
  ++i_;
}

// At a brace that opens a name: keeps it (and its partner) when the group
// is the whole name and holds more than one word.
void Converter::keep_whole_name() {
  const std::size_t close = group_end(i_);
  if (close >= n_) return;
  bool several_words = false;
  for (std::size_t k = i_ + 1; k < close; ++k) {
    if (is_ws(at(k)) || at(k) == '~') {
      several_words = true;
      break;
    }
  }
  if (!several_words) return;
  const std::size_t k = skip_ws(close + 1);
  // "{Health Office} and Lee" keeps its braces; "{van Berg}, Jan" loses them, because the comma
  // shows that the group is only part of the name.
  const bool name_ends = k == n_ || (k > close + 1 && k + 3 <= n_ && (at(k) | 0x20) == 'a' &&
                                     (at(k + 1) | 0x20) == 'n' && (at(k + 2) | 0x20) == 'd' &&
                                     (k + 3 == n_ || is_ws(at(k + 3))));
  if (!name_ends) return;
  put("{");
  keep_close_ = close;
}

void Converter::close_brace() {
  if (i_ == keep_close_) {
    put("}");
    keep_close_ = kNone;
  }
  // Tested before depth_ drops. In "\foo{a}{b}" at depth 0, unknown_args_ is 1: the first closing
  // brace sees another group and asks for a space, the second ends the watch, which gives "\foo a
  // b".
  if (depth_ == unknown_args_) {
    if (i_ + 1 < n_ && at(i_ + 1) == '{') {
      pending_space_ = true;
    } else {
      unknown_args_ = -1;
    }
  }
  // A stray closing brace leaves the depth at 0, where whitespace() looks for "and".
  if (depth_ > 0) --depth_;
  while (!scripts_.empty() && scripts_.back().first > depth_) scripts_.pop_back();
  ++i_;
}

void Converter::dollar() {
  // Math opens only if another dollar sign lies beyond this one or this pair, so "costs $5" keeps
  // its sign.
  const bool twice = i_ + 1 < n_ && at(i_ + 1) == '$';
  if (math_) {
    math_ = false;
    pending_script_ = 0;
  } else if (last_dollar_ != kNone && last_dollar_ > i_ + (twice ? 1 : 0)) {
    math_ = true;
  } else {
    put("$");  // a lone dollar sign opens nothing
    ++i_;
    return;
  }
  i_ += twice ? 2 : 1;
}

void Converter::dashes() {
  std::size_t k = i_;
  while (k < n_ && at(k) == '-') ++k;
  std::size_t run = k - i_;
  i_ = k;
  if (script() != 0) {
    for (; run > 0; --run) put("-");
    return;
  }
  if (run == 1) {
    put("-");
    return;
  }
  scratch_.clear();
  // Four hyphens give an em dash and a hyphen, five an em dash and an en dash.
  for (; run >= 3; run -= 3) scratch_ += "\u2014";
  if (run == 2) scratch_ += "\u2013";
  if (run == 1) scratch_ += "-";
  put(scratch_);
}

void Converter::quotes(unsigned char c) {
  if (i_ + 1 < n_ && at(i_ + 1) == c) {
    put(c == '`' ? "\u201C" : "\u201D");
    i_ += 2;
  } else {
    put(s_.substr(i_, 1));
    ++i_;
  }
}

}  // namespace detail

using detail::Converter;

std::size_t brace_group_end(std::string_view s, std::size_t open) {
  std::int64_t d = 0;
  for (std::size_t k = open; k < s.size(); ++k) {
    const char c = s[k];
    // Skipping the byte after a backslash also pairs off a double backslash, so the brace in "\\{"
    // still counts.
    if (c == '\\') {
      ++k;
    } else if (c == '{') {
      ++d;
    } else if (c == '}' && --d == 0) {
      return k;
    }
  }
  return s.size();
}

// `raw` must not point into `out`, since run() clears `out` before it reads.
void latex_to_unicode_into(std::string_view raw, const LatexOptions& opt, std::string& out) {
  Converter(raw, opt, out).run();
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

std::string latex_to_unicode(std::string_view raw, const LatexOptions& opt) {
  std::string out;
  latex_to_unicode_into(raw, opt, out);
  return out;
}

}  // namespace morvanel_latex
