// Tables back to files, without R: BibTeX entries and RIS records from the
// columns of an entry table, and citation keys for its rows. Values are
// views of the caller's strings; an absent value (an R NA) is no field.
#ifndef MORVANEL_TABLE_WRITE_H
#define MORVANEL_TABLE_WRITE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bytes.h"
#include "entry_text.h"
#include "refs_core.h"
#include "text_file.h"

namespace morvanel_table {

// One column of the table, one element per row.
using Column = std::vector<std::optional<std::string_view>>;

// f(name), and whether to go on: f may return false to stop.
template <class F>
bool call_on(F& f, std::string_view name) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, std::string_view>>) {
    f(name);
    return true;
  } else {
    return f(name);
  }
}

// Calls f(name) for each trimmed, non-empty name of a BibTeX name list, in
// turn until f returns false: the list is split at "and" between
// whitespace (in any case) outside braces, so "{Barnes and Noble}" stays
// one name.
template <class F>
void for_each_name(std::string_view list, F&& f) {
  using morvanel_bytes::is_ws;
  using morvanel_bytes::lower_byte;
  std::size_t depth = 0, start = 0;
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(list[i]);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth > 0) --depth;
    } else if (depth == 0 && is_ws(c) && i + 4 < n && lower_byte(list[i + 1]) == 'a' &&
               lower_byte(list[i + 2]) == 'n' && lower_byte(list[i + 3]) == 'd' &&
               is_ws(static_cast<unsigned char>(list[i + 4]))) {
      const std::string_view name = morvanel_bytes::trim_view(list.substr(start, i - start));
      if (!name.empty() && !call_on(f, name)) return;
      start = i + 4;
      i += 3;
    }
  }
  const std::string_view name = morvanel_bytes::trim_view(list.substr(start));
  if (!name.empty()) call_on(f, name);
}

// The citation key of every row. Rows whose key is given keep it when it is
// the first of its text; repeated keys, and rows without one, get a key
// that is new to the whole table: a repeat walks the suffix sequence of
// its key, a missing key is made by the key rules from the first author
// (else editor), year and title. With no key given this is exactly the
// keying of a conversion, row by row.
std::vector<std::string> table_keys(const Column& keys, const Column& author, const Column& editor,
                                    const Column& year, const Column& title);

// The same for rows that follow others whose keys are in `used`, which the
// rows' keys join, as views of the copies `used` keeps: a table keyed a
// part at a time gets the keys of the whole when no row is given a key.
std::vector<std::string_view> table_keys(const Column& keys, const Column& author,
                                         const Column& editor, const Column& year,
                                         const Column& title, morvanel_refs::UsedKeys& used);

// How the BibTeX reader cleans a field, and so how plain text is written
// for it to read back the same.
enum class PlainMode : int {
  kLatex = 0,     // LaTeX converted to text
  kNames = 1,     // a name list: ties are spaces, a whole braced name keeps its braces
  kVerbatim = 2,  // identifiers: braces and the seven escapes cleaned only
  kAsIs = 3       // written as it stands, braces balanced (page ranges)
};

// Appends the BibTeX text of the plain value `text` (whitespace folded, as
// the reader gives values) whose cleaning under `mode` gives `text` back:
// specials escaped, backslashes, ties and unpaired braces as commands,
// ligatures broken by "{}". The text is brace-balanced as BibTeX counts.
void append_plain_as_bibtex(std::string& out, std::string_view text, PlainMode mode);

// The BibTeX entry of each row: `types` and `keys` for the head line, then
// each present value as a field named after its column, in column order.
// Values are brace-balanced; a year of digits is written bare.
// The values of a row with `escape[row]` are plain text, written by
// append_plain_as_bibtex() for the mode of their column, the title in
// double braces. Other rows hold BibTeX text, written as it is.
// The arguments must outlive the object.
class BibRows {
 public:
  BibRows(const Column& types, const std::vector<std::string_view>& keys,
          const std::vector<std::string>& names, const std::vector<PlainMode>& modes,
          const std::vector<Column>& columns, const std::vector<bool>& escape);
  std::size_t size() const { return types_.size(); }
  // Appends the entry of row `i` to `out`.
  void append(std::size_t i, std::string& out);

 private:
  const Column& types_;
  const std::vector<std::string_view>& keys_;
  const std::vector<std::string>& names_;
  const std::vector<PlainMode>& modes_;
  const std::vector<Column>& columns_;
  const std::vector<bool>& escape_;
  std::vector<bool> year_, title_;
  std::string buf_;
  std::vector<morvanel_refs::FieldText> fields_;
};

// How a column becomes RIS lines.
enum RisKind : int {
  kRisLine = 0,      // one line
  kRisNames = 1,     // one line per name of a BibTeX name list
  kRisKeywords = 2,  // one line per keyword, split at ";" (else ",")
  kRisPages = 3      // SP and EP from a range
};

// The RIS record of each row: "TY  - type", the lines of each column under
// its tag, "ER  - ". Line breaks in values become spaces. The arguments must
// outlive the object.
class RisRows {
 public:
  RisRows(const std::vector<std::string>& types, const std::vector<std::string>& tags,
          const std::vector<int>& kinds, const std::vector<Column>& columns)
      : types_(types), tags_(tags), kinds_(kinds), columns_(columns) {}
  std::size_t size() const { return types_.size(); }
  // Appends the record of row `i` to `out`.
  void append(std::size_t i, std::string& out) const;

 private:
  const std::vector<std::string>& types_;
  const std::vector<std::string>& tags_;
  const std::vector<int>& kinds_;
  const std::vector<Column>& columns_;
};

// The text of every row into `file`, a line feed between each two: the
// bytes of a .bib or .ris file, with a blank line between its records.
template <class Rows>
void write_rows(Rows& rows, morvanel_file::TextFile& file) {
  for (std::size_t i = 0; i < rows.size() && file.ok(); ++i) {
    if (i > 0) file.text().push_back('\n');
    rows.append(i, file.text());
    file.flush_if_full();
  }
}

}  // namespace morvanel_table

#endif
