// Tables back to files: the keys of a table's rows, its rows as BibTeX
// entries laid out by the entry writer, and its rows as RIS records.
#include "table_write.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "entry_text.h"
#include "refs_core.h"
#include "refs_keys.h"
#include "refs_record.h"

namespace morvanel_table {

namespace {

using morvanel_bytes::trim_view;

std::string_view value_at(const Column& c, std::size_t i) {
  return c[i] ? *c[i] : std::string_view();
}

std::optional<std::string_view> first_name_of(std::string_view list) {
  std::optional<std::string_view> found;
  for_each_name(list, [&](std::string_view name) {
    found = name;
    return false;
  });
  return found;
}

// Appends `text` to `out` with every line break a space, trimmed; false
// (and nothing appended) when nothing is left.
bool append_line_value(std::string& out, std::string_view text) {
  text = trim_view(text);
  if (text.empty()) return false;
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
  }
  return true;
}

void put_line(std::string& out, std::string_view tag, std::string_view value) {
  const std::size_t mark = out.size();
  out.append(tag);
  out.append("  - ");
  if (append_line_value(out, value)) {
    out.push_back('\n');
  } else {
    out.resize(mark);
  }
}

// The length of the dash at text[i] (a hyphen, en dash or em dash), or 0.
std::size_t dash_at(std::string_view text, std::size_t i) {
  if (text[i] == '-') return 1;
  if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
      (text[i + 2] == '\x93' || text[i + 2] == '\x94')) {
    return 3;
  }
  return 0;
}

void put_pages(std::string& out, std::string_view pages) {
  pages = trim_view(pages);
  std::size_t i = 0;
  while (i < pages.size() && dash_at(pages, i) == 0) ++i;
  put_line(out, "SP", pages.substr(0, i));
  while (i < pages.size()) {
    const std::size_t d = dash_at(pages, i);
    if (d == 0) break;
    i += d;
  }
  if (i < pages.size()) put_line(out, "EP", pages.substr(i));
}

void put_keywords(std::string& out, std::string_view tag, std::string_view list) {
  const char sep = list.find(';') != std::string_view::npos ? ';' : ',';
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    put_line(out, tag, list.substr(start, end - start));
    start = end + 1;
  }
}

constexpr std::size_t kUnpaired = static_cast<std::size_t>(-1);

// The partner of every brace of `text`, matched as BibTeX counts braces
// (every brace alike); kUnpaired for other bytes and braces without one.
void brace_partners(std::string_view text, std::vector<std::size_t>& partner) {
  partner.assign(text.size(), kUnpaired);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      open.push_back(i);
    } else if (text[i] == '}' && !open.empty()) {
      partner[i] = open.back();
      partner[open.back()] = i;
      open.pop_back();
    }
  }
}

// text[from..to) as LaTeX that converts back to it.
// The bytes append_latex() writes otherwise than as they stand (the last
// three only when doubled).
constexpr std::string_view kLatexSpecials = "\\{}#$%&_~-`'";

constexpr std::array<bool, 256> kLatexSpecial = [] {
  std::array<bool, 256> t{};
  for (const char s : kLatexSpecials) t[static_cast<unsigned char>(s)] = true;
  return t;
}();

bool latex_special(char c) { return kLatexSpecial[static_cast<unsigned char>(c)]; }

void append_latex(std::string& out, std::string_view text, std::size_t from, std::size_t to,
                  const std::vector<std::size_t>& partner) {
  for (std::size_t i = from; i < to; ++i) {
    // Ordinary bytes, most of a text, go in runs.
    std::size_t run = i;
    // Four bytes a test: ordinary runs are long.
    while (run + 4 <= to && (latex_special(text[run]) | latex_special(text[run + 1]) |
                             latex_special(text[run + 2]) | latex_special(text[run + 3])) == 0) {
      run += 4;
    }
    while (run < to && !latex_special(text[run])) ++run;
    out.append(text, i, run - i);
    if (run == to) return;
    i = run;
    const char c = text[i];
    switch (c) {
      case '\\':
        out.append("\\textbackslash{}");
        break;
      case '{':
        out.append(partner[i] != kUnpaired ? "\\{" : "\\textbraceleft{}");
        break;
      case '}':
        out.append(partner[i] != kUnpaired ? "\\}" : "\\textbraceright{}");
        break;
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '~':
        out.append("\\textasciitilde{}");
        break;
      case '-':
      case '`':
      case '\'':
        // "--", "``" and "''" would read as a dash or a curly quote.
        out.push_back(c);
        if (i + 1 < text.size() && text[i + 1] == c) out.append("{}");
        break;
      default:
        out.push_back(c);
    }
  }
}

// The end of the " and " (whitespace, "and" in any case, whitespace or the
// end) that starts at text[i], or 0 when none starts there.
std::size_t and_end(std::string_view text, std::size_t i) {
  using morvanel_bytes::is_ws;
  using morvanel_bytes::lower_byte;
  std::size_t k = i;
  while (k < text.size() && is_ws(static_cast<unsigned char>(text[k]))) ++k;
  if (k == i || k + 3 > text.size() || lower_byte(text[k]) != 'a' ||
      lower_byte(text[k + 1]) != 'n' || lower_byte(text[k + 2]) != 'd') {
    return 0;
  }
  k += 3;
  if (k < text.size() && !is_ws(static_cast<unsigned char>(text[k]))) return 0;
  while (k < text.size() && is_ws(static_cast<unsigned char>(text[k]))) ++k;
  return k;
}

// A name list: a braced group that is a whole name of several words stays
// a group (the reader keeps its braces); everything else as LaTeX text.
void append_names(std::string& out, std::string_view text,
                  const std::vector<std::size_t>& partner) {
  std::size_t i = 0;
  bool start = true;
  while (i < text.size()) {
    const std::size_t close = text[i] == '{' ? partner[i] : kUnpaired;
    if (start && close != kUnpaired) {
      const std::string_view inner = text.substr(i + 1, close - i - 1);
      const bool words = inner.find_first_of(" \t\n\r\v\f") != std::string_view::npos;
      if (words && (close + 1 == text.size() || and_end(text, close + 1) != 0)) {
        out.push_back('{');
        append_latex(out, text, i + 1, close, partner);
        out.push_back('}');
        i = close + 1;
        start = false;
        continue;
      }
    }
    const std::size_t next = and_end(text, i);
    if (next != 0) {
      out.append(text.substr(i, next - i));
      i = next;
      start = true;
      continue;
    }
    // Up to the next whitespace nothing can start a separator or a braced
    // name: the run goes at once (append_latex() writes a byte by its
    // place, so a run reads as its bytes one by one).
    std::size_t run = i + 1;
    while (run < text.size() && !morvanel_bytes::is_ws(static_cast<unsigned char>(text[run]))) {
      ++run;
    }
    append_latex(out, text, i, run, partner);
    i = run;
    start = false;
  }
}

// Identifiers: only braces and the seven escapes are cleaned, so braces are
// escaped (an unpaired one balanced by a bare brace the reader drops) and a
// special after a backslash is escaped so that the backslash stays.
void append_verbatim(std::string& out, std::string_view text,
                     const std::vector<std::size_t>& partner) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}' && partner[i] == kUnpaired) out.push_back('{');
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(c);
      if (c == '{' && partner[i] == kUnpaired) out.push_back('}');
    } else {
      if (i > 0 && text[i - 1] == '\\' &&
          std::string_view("#$%&_").find(c) != std::string_view::npos) {
        out.push_back('\\');
      }
      out.push_back(c);
    }
  }
}

}  // namespace

void append_plain_as_bibtex(std::string& out, std::string_view text, PlainMode mode) {
  const std::size_t from = out.size();
  // (Two memchr calls: find_first_of() tries the set at every byte.)
  const bool braces = !text.empty() && (std::memchr(text.data(), '{', text.size()) != nullptr ||
                                        std::memchr(text.data(), '}', text.size()) != nullptr);
  if (mode == PlainMode::kAsIs) {
    out.append(text);
  } else {
    // Partners are looked up at braces only.
    static thread_local std::vector<std::size_t> partner;
    if (braces) brace_partners(text, partner);
    if (mode == PlainMode::kNames) {
      append_names(out, text, partner);
    } else if (mode == PlainMode::kVerbatim) {
      append_verbatim(out, text, partner);
    } else {
      append_latex(out, text, 0, text.size(), partner);
    }
  }
  // Text without braces is written with none but the balanced pairs of
  // commands ("\\textbackslash{}", "-{}-"), which balancing keeps.
  if (braces) morvanel_refs::balance_tail(out, from);
}

std::vector<std::string> table_keys(const Column& keys, const Column& author, const Column& editor,
                                    const Column& year, const Column& title) {
  morvanel_refs::UsedKeys used;
  used.reserve(keys.size() + 16);
  const std::vector<std::string_view> views = table_keys(keys, author, editor, year, title, used);
  return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string_view> table_keys(const Column& keys, const Column& author,
                                         const Column& editor, const Column& year,
                                         const Column& title, morvanel_refs::UsedKeys& used) {
  const std::size_t n = keys.size();
  std::vector<std::string_view> out(n);
  std::vector<bool> done(n, false);
  // Given keys claim their text first, so a made key never takes one that a
  // later row was given.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = value_at(keys, i);
    if (k.empty()) continue;
    const auto claimed = used.claim(k);
    if (claimed.second) {
      out[i] = claimed.first;
      done[i] = true;
    }
  }
  std::string base;
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    base.assign(value_at(keys, i));
    if (base.empty()) {
      std::optional<std::string_view> name = first_name_of(value_at(author, i));
      if (!name) name = first_name_of(value_at(editor, i));
      morvanel_refs::base_key(name, morvanel_refs::extract_year(value_at(year, i)),
                              value_at(title, i), base);
    }
    out[i] = morvanel_refs::claim_key_view(base, used);
  }
  return out;
}

BibRows::BibRows(const Column& types, const std::vector<std::string_view>& keys,
                 const std::vector<std::string>& names, const std::vector<PlainMode>& modes,
                 const std::vector<Column>& columns, const std::vector<bool>& escape)
    : types_(types), keys_(keys), names_(names), modes_(modes), columns_(columns), escape_(escape) {
  for (std::size_t c = 0; c < names.size(); ++c) {
    year_.push_back(names[c] == "year");
    title_.push_back(names[c] == "title" && modes[c] == PlainMode::kLatex);
  }
}

void BibRows::append(std::size_t i, std::string& out) {
  buf_.clear();
  fields_.clear();
  const bool plain = escape_[i];
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c][i]) continue;
    const std::string_view v = *columns_[c][i];
    const std::size_t begin = buf_.size();
    if (year_[c] && !v.empty() && morvanel_refs::year_is_bare(v)) {
      buf_.append(v);
    } else if (!plain) {
      buf_.push_back('{');
      buf_.append(v);
      morvanel_refs::balance_tail(buf_, begin + 1);
      buf_.push_back('}');
    } else {
      // Plain text gets its title in double braces, so that a reader keeps
      // its capitals.
      buf_.append(title_[c] ? "{{" : "{");
      append_plain_as_bibtex(buf_, v, modes_[c]);
      buf_.append(title_[c] ? "}}" : "}");
    }
    fields_.push_back({names_[c], begin, buf_.size()});
  }
  std::string_view type = value_at(types_, i);
  if (type.empty()) type = "misc";
  morvanel_refs::append_entry(out, type, keys_[i], buf_, fields_);
}

void RisRows::append(std::size_t i, std::string& out) const {
  put_line(out, "TY", types_[i]);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c][i]) continue;
    const std::string_view v = *columns_[c][i];
    switch (kinds_[c]) {
      case kRisNames:
        for_each_name(v, [&](std::string_view name) { put_line(out, tags_[c], name); });
        break;
      case kRisKeywords:
        put_keywords(out, tags_[c], v);
        break;
      case kRisPages:
        put_pages(out, v);
        break;
      default:
        put_line(out, tags_[c], v);
    }
  }
  out.append("ER  - \n");
}

}  // namespace morvanel_table
