// CSL-JSON reader: the items of an export as cells of text, one per item
// and variable; a name variable is the list of its persons' names joined
// by " and ". It
// streams the text through a SAX parser, so that what it holds is the
// result and one variable's value at a time.
//
// Values become text as the R side has always shown them: the leaves of an
// array or object joined (by "; " for a variable, " " for a name part, "-"
// within a date), a number as its digits, true as "TRUE". A file with a
// number that a double would change (30 digits, 1e400, 12.50) keeps every
// number exactly as written.
#ifndef MORVANEL_CSL_READ_H
#define MORVANEL_CSL_READ_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_csl {

// How a variable is read: as text, as a list of persons, as a date.
enum class Kind : std::uint8_t { kText, kNames, kDate };

// A piece of the arena, or of the input text itself (a string without
// escapes is not copied); a negative length is a missing value.
struct Span {
  std::int64_t offset = 0;
  std::int32_t length = -1;
  std::int32_t in_input = 0;
};

// One variable of one item (0-based): of a variable an item has twice, the
// last counts (a name variable given twice is one list).
struct Cell {
  std::int64_t item;
  std::int32_t key;
  Span value;
};

struct CslTable {
  std::int64_t n_items = 0;
  std::vector<std::string> keys;  // in order of first appearance
  std::vector<Kind> kinds;
  std::vector<Cell> cells;
  std::vector<std::int64_t> dropped;  // 1-based places of items not objects
  std::string arena;
  std::string_view input;  // the text read, which must outlive the table
  std::string error;       // a malformed text: what and where; nothing else is set

  std::string_view value(Span s) const {
    return (s.in_input ? input : std::string_view(arena))
        .substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length));
  }
};

// The items of `text`: a JSON array of objects, or one object. Variables
// named in `name_keys` are persons, those in `date_keys` dates.
CslTable read_csl(std::string_view text, const std::vector<std::string>& name_keys,
                  const std::vector<std::string>& date_keys);

}  // namespace morvanel_csl

#endif
