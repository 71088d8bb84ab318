// Tables back to files: the keys of a table's rows, its rows as BibTeX
// entries laid out by the entry writer, and its rows as RIS records.
#include "table_write.h"

#include <cstdint>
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
    if (!found) found = name;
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

}  // namespace

std::vector<std::string> table_keys(const Column& keys, const Column& author, const Column& editor,
                                    const Column& year, const Column& title) {
  const std::size_t n = keys.size();
  morvanel_refs::UsedKeys used;
  used.keys.reserve(n + 16);
  std::vector<std::string> out(n);
  std::vector<bool> done(n, false);
  // Given keys claim their text first, so a made key never takes one that a
  // later row was given.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = value_at(keys, i);
    if (!k.empty() && used.keys.emplace(k).second) {
      out[i] = std::string(k);
      done[i] = true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    std::string base(value_at(keys, i));
    if (base.empty()) {
      std::optional<std::string_view> name = first_name_of(value_at(author, i));
      if (!name) name = first_name_of(value_at(editor, i));
      base = morvanel_refs::base_key(name, morvanel_refs::extract_year(value_at(year, i)),
                                     value_at(title, i));
    }
    out[i] = morvanel_refs::claim_key(std::move(base), used);
  }
  return out;
}

BibRows::BibRows(const Column& types, const std::vector<std::string>& keys,
                 const std::vector<std::string>& names, const std::vector<Column>& columns,
                 const std::vector<bool>& escape)
    : types_(types), keys_(keys), names_(names), columns_(columns), escape_(escape) {
  kinds_.reserve(names.size());
  for (const std::string& name : names) {
    kinds_.push_back(name == "url" || name == "doi" || name == "pages" ? FieldKind::kVerbatim
                     : name == "year"                                  ? FieldKind::kYear
                     : name == "title"                                 ? FieldKind::kTitle
                                                                       : FieldKind::kEscaped);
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
    if (kinds_[c] == FieldKind::kYear && !v.empty() && morvanel_refs::year_is_bare(v)) {
      buf_.append(v);
    } else {
      // Plain text gets its title in double braces, as the entry writer
      // writes it, so that a reader keeps its capitals.
      const bool title = plain && kinds_[c] == FieldKind::kTitle;
      buf_.append(title ? "{{" : "{");
      const std::size_t from = buf_.size();
      if (plain && kinds_[c] != FieldKind::kVerbatim) {
        morvanel_refs::append_escaped(buf_, v);
      } else {
        buf_.append(v);
      }
      morvanel_refs::balance_tail(buf_, from);
      buf_.append(title ? "}}" : "}");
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
