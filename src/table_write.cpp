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

// How a field's value is written.
enum class FieldKind { kEscaped, kVerbatim, kYear, kTitle };

FieldKind kind_of(std::string_view name) {
  if (name == "url" || name == "doi" || name == "pages") return FieldKind::kVerbatim;
  if (name == "year") return FieldKind::kYear;
  if (name == "title") return FieldKind::kTitle;
  return FieldKind::kEscaped;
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

std::vector<std::string> bib_entries(const Column& types, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& names,
                                     const std::vector<Column>& columns,
                                     const std::vector<bool>& escape) {
  const std::size_t n = types.size();
  std::vector<FieldKind> kinds;
  kinds.reserve(names.size());
  for (const std::string& name : names) kinds.push_back(kind_of(name));
  std::vector<std::string> entries;
  entries.reserve(n);
  std::string buf;
  std::vector<morvanel_refs::FieldText> fields;
  for (std::size_t i = 0; i < n; ++i) {
    buf.clear();
    fields.clear();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c][i]) continue;
      const std::string_view v = *columns[c][i];
      const std::size_t begin = buf.size();
      const bool plain = escape[i];
      if (kinds[c] == FieldKind::kYear && !v.empty() && morvanel_refs::year_is_bare(v)) {
        buf.append(v);
      } else {
        // Plain text gets its title in double braces, as the entry writer
        // writes it, so that a reader keeps its capitals.
        const bool title = plain && kinds[c] == FieldKind::kTitle;
        buf.append(title ? "{{" : "{");
        const std::size_t from = buf.size();
        if (plain && kinds[c] != FieldKind::kVerbatim) {
          morvanel_refs::append_escaped(buf, v);
        } else {
          buf.append(v);
        }
        morvanel_refs::balance_tail(buf, from);
        buf.append(title ? "}}" : "}");
      }
      fields.push_back({names[c], begin, buf.size()});
    }
    std::string_view type = value_at(types, i);
    if (type.empty()) type = "misc";
    entries.push_back(morvanel_refs::render_entry(type, keys[i], buf, fields));
  }
  return entries;
}

std::vector<std::string> ris_records(const std::vector<std::string>& types,
                                     const std::vector<std::string>& tags,
                                     const std::vector<int>& kinds,
                                     const std::vector<Column>& columns) {
  const std::size_t n = types.size();
  std::vector<std::string> records;
  records.reserve(n);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.clear();
    put_line(out, "TY", types[i]);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c][i]) continue;
      const std::string_view v = *columns[c][i];
      switch (kinds[c]) {
        case kRisNames:
          for_each_name(v, [&](std::string_view name) { put_line(out, tags[c], name); });
          break;
        case kRisKeywords:
          put_keywords(out, tags[c], v);
          break;
        case kRisPages:
          put_pages(out, v);
          break;
        default:
          put_line(out, tags[c], v);
      }
    }
    out.append("ER  - \n");
    records.push_back(out);
  }
  return records;
}

}  // namespace morvanel_table
