// MEDLINE (PubMed "nbib") and Web of Science tagged exports, without R.
// Both are line formats of a short tag and a value, with indented lines
// continuing it; they differ in the tag syntax, in how records are
// delimited and in what a continuation line means. The readers keep every
// tag: mapping tags to column names is the caller's business.
#ifndef MORVANEL_TAGGED_CORE_H
#define MORVANEL_TAGGED_CORE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "refs_core.h"

namespace morvanel_tagged {

using morvanel_refs::Lines;

// One value: a tag line with its continuation lines, each piece trimmed and
// joined by one space, stored in TagTable::text. Sixteen bytes: a table
// holds one per tag line.
struct TagValue {
  std::uint32_t column;  // index into TagTable::columns
  std::uint32_t length;  // below 4 GiB (value_length())
  std::uint64_t offset;  // into TagTable::text
};

// A value's length as TagValue keeps it; one of 4 GiB or more is refused
// (no R string holds it either).
inline std::uint32_t value_length(std::uint64_t n) {
  if (n > 0xFFFFFFFFu) throw std::length_error("A value is too long (4 GiB or more).");
  return static_cast<std::uint32_t>(n);
}

using morvanel_refs::Damage;

// The records of one export. Record r owns values[record_start[r] ..
// record_start[r + 1]), in input order; a tag may occur several times in a
// record. Values are non-empty.
struct TagTable {
  std::vector<std::string> columns;  // tags as written, in order of first appearance
  std::string text;                  // all values back to back
  std::vector<TagValue> values;
  std::vector<std::uint64_t> record_start;  // size: records + 1
  std::vector<Damage> damage;               // in line order

  std::uint64_t n_records() const { return record_start.size() - 1; }
  std::string_view value(const TagValue& v) const {
    return std::string_view(text).substr(v.offset, v.length);
  }
};

// MEDLINE: "PMID- 123", "TI  - Title", "FAU - Family, Given": a tag of one
// to four upper-case letters or digits starting with a letter, blanks, a
// hyphen, the value. Lines starting with a blank continue the last value.
// A record ends at a blank line, and a second PMID opens a new one.
TagTable read_medline(const Lines& lines);

// Web of Science: "PT J", "AU Family, Given", two-byte tags and a space;
// lines starting with a blank continue the last tag. A record runs from PT
// to ER. For the list tags (is_wos_list_tag) each continuation line is a
// value of its own; for the others it extends the last value. A record that
// the next PT, EF or the end reaches before its ER is kept and told as cut
// short; tag lines outside a record, but for the FN and VR header, are told
// as dropped.
TagTable read_wos(const Lines& lines);

// Authors, editors, group authors, affiliations and cited references: one
// item per line.
bool is_wos_list_tag(std::string_view tag);

}  // namespace morvanel_tagged

#endif
