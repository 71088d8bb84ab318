// RIS and RefWorks exports read once, straight into the record table,
// without R: the entry type and citation key the BibTeX conversion gives,
// the fields of its entry as plain text (no escapes, no braces but those
// that keep an organisation one name), and every value the entry does not
// hold whole under its own tag, so that nothing is dropped.
#ifndef MORVANEL_TAGGED_TABLE_H
#define MORVANEL_TAGGED_TABLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "entry_text.h"
#include "refs_record.h"
#include "tagged_core.h"

namespace morvanel_refs {

// The fields the conversion would write for an entry of type `t`, as plain
// text in `buf` (refs_write.cpp): names joined by " and ", keywords by
// "; ", pages "12--19", a bare DOI, the year alone; no url.
void plain_fields(std::string_view t, const TagIndex& ix, std::string& buf,
                  std::vector<FieldText>& fields);

}  // namespace morvanel_refs

namespace morvanel_tagged {

// The records of an RIS or RefWorks export (RIS when some line is an RIS
// "TY" line, as the conversion decides), one row per record, in a TagTable
// whose columns are, in order of first appearance: "bibtype", "bibkey",
// the entry's field names (lower case), "url" and "file", and the tags as
// written (upper case) for the values the entry leaves out: the type line
// ("TY" or "RT"), every tag the conversion has no use for, a second value
// of a field, a journal title the entry type has no field for, a full date
// of which only the year is kept, and text under a tag line that had no
// value. A record holds at most one value per column: the values of one
// tag are joined by "; " in input order. `url` is the web link: RIS "UR", else the first file
// link ("L1", "L2", "L4"), which is `file` when there is a web link;
// RefWorks "LK", else "UL". RIS damage is told as read_wos tells it.
TagTable read_tagged_table(const Lines& lines);

// The same over the lines of one text, split at line feeds.
TagTable read_tagged_table(std::string_view text);

// The number of records read_tagged_table(text) has, found without
// keeping them.
std::uint64_t count_tagged_records(std::string_view text);

// read_tagged_table(text), handed to `part` a few records at a time so that
// only those are held: `part` gets the table of the next `rows` records
// (the last time, of those left, perhaps none), whose columns are every
// column met so far, in the same order and with the same indexes from one
// part to the next. The records are dropped when `part` returns. Gives the
// damage the whole text showed. Without `keys` the parts have no "bibkey"
// column.
std::vector<Damage> read_tagged_parts(std::string_view text, std::size_t rows,
                                      const std::function<void(const TagTable&)>& part,
                                      bool keys = true);

}  // namespace morvanel_tagged

#endif
