// BibTeX reading without R: the entry scanner, value cleaning and the
// column layout of the entry table. Text is bytes; only ASCII letters are
// case-folded and bytes of 0x80 and above pass through untouched.
#ifndef MORVANEL_BIB_CORE_H
#define MORVANEL_BIB_CORE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanel_bib {

// Values are views: into the text when a value is one piece of it, else
// into the scanner's `owned` storage. Entries must not outlive the scanner.
struct BibField {
  std::string_view name;   // trimmed, lowercased; one copy per name in the scanner
  std::string_view value;  // raw: delimiters gone, macros expanded
};

struct BibEntry {
  std::string type;  // lowercased: a letter, then letters, digits, _ or -
  std::string key;   // trimmed, case kept
  std::vector<BibField> fields;
  std::size_t at = 0;      // offset of its at sign in the text
  bool cut_short = false;  // ended before its closing delimiter
};

// A comment, preamble or string directive that ended before its closing
// delimiter: at the next entry line or at the end of the text.
struct DirectiveCut {
  std::size_t at;    // offset of its at sign in the text
  std::string kind;  // "@comment", "@preamble" or "@string"
};

// Macro expansion may add at most kExpandPerByte bytes per byte of the text,
// plus kExpandSlack, summed over every macro use in the scan. Real files use
// macros for journal names and months: a use of a few bytes, expanding to a
// few dozen, inside an entry of hundreds, which stays far below one byte per
// byte; the slack lets a small file reuse a long macro freely. Repeated
// doubling (each macro its predecessor twice) passes the bound after a few
// dozen definitions, long before memory runs short.
constexpr std::size_t kExpandPerByte = 8;
constexpr std::size_t kExpandSlack = std::size_t{4} << 20;

// Thrown when macro expansion passes the bound above; names the macro whose
// use passed it.
struct ExpansionLimit : std::length_error {
  std::string macro;
  ExpansionLimit(std::string name, std::size_t limit);
};

struct BibScanner {
  std::string_view text;  // not owned
  std::size_t pos = 0;    // next unread byte; only moves forward
  // Macro name (lowercased) to replacement text; a redefinition replaces the
  // view, while the text it pointed to stays in `owned`.
  std::map<std::string, std::string_view, std::less<>> macros;
  std::deque<std::string> owned;  // values that are not one span of the text
  // Every field name met, once: the fields' names point into it.
  std::set<std::string, std::less<>> names;
  // Set when a value was cut at an entry line; pos is then on that line.
  bool cut = false;
  // Once a braced value has run off the end: the opening braces at or after
  // `unclosed_from` that no later brace closes, one bit per byte.
  std::size_t unclosed_from = std::string_view::npos;
  std::vector<std::uint64_t> unclosed;
  std::vector<DirectiveCut> cut_directives;
  // Set when the last field value read ran to the end of the text inside
  // its quotes or braces (and so would hold a final line feed of the text).
  bool open_at_end = false;
  std::size_t expanded = 0;  // bytes of macro text used so far
  std::size_t expand_limit = 0;
  // The fields of the entry being read, copied into the entry at its end so
  // that each entry holds no spare capacity.
  std::vector<BibField> entry_fields;
};

// A scanner at the start of `text`, its macro table holding the month macros.
BibScanner make_scanner(std::string_view text);

// Scans from `pos` to the end of the text. Fails on no input except one whose
// macros expand past the bound (ExpansionLimit).
std::vector<BibEntry> scan_entries(BibScanner& sc);

// Reads one field value at `pos` (just after an equals sign) and leaves `pos`
// on the first byte that does not belong to it.
std::string read_value(BibScanner& sc);
// The same as a view that lives as long as the scanner and its text.
std::string_view read_value_view(BibScanner& sc);

// Whether an entry line starts at `line`: optional blanks, then an at sign,
// a type and an opening brace or parenthesis, all on that line.
bool is_entry_line(std::string_view text, std::size_t line);

std::string trim_ascii(std::string_view s);
std::string lower_ascii(std::string_view s);

// Drops grouping braces, unescapes the seven LaTeX specials and folds
// whitespace runs into single spaces. The result is never longer.
std::string clean_value(const std::string& raw);
// The same, written into `out` (cleared first), so a caller can reuse one buffer.
void clean_value_into(std::string_view raw, std::string& out);

// The non-NA lines, each followed by a line feed; a byte order mark at the
// start of element 0 is dropped.
std::string join_lines(const std::vector<std::optional<std::string_view>>& lines);

// Where each of `offsets` (ascending offsets into join_lines(lines)) lies:
// the 1-based index of its element in `lines` and its 1-based line within
// that element.
struct TextPlace {
  std::size_t element;
  std::size_t line;
};
std::vector<TextPlace> place_offsets(const std::vector<std::optional<std::string_view>>& lines,
                                     const std::vector<std::size_t>& offsets);

// Column layout of the entry table: "bibtype", "bibkey", then every field
// name in order of first appearance ("bibtype"/"bibkey" fields get "_field").
// `field_cols` receives, for every field of every entry in order, its column.
struct ColumnLayout {
  std::vector<std::string> names;
  std::vector<std::uint32_t> field_cols;
};
ColumnLayout collect_columns(const std::vector<BibEntry>& entries);

// A field that an entry gives more than once, not a list field: only its
// last value was kept. `entry` indexes the entries as scanned.
struct RepeatedField {
  std::size_t entry;
  std::string name;
  std::size_t field;  // where the name first appears among the entry's fields
};

// Makes every field name appear once per entry. A list field (one of
// `list_names`, sorted) keeps all its non-blank values, joined by "; " in
// input order, in the storage of `sc`; any other repeated field keeps its
// last value and is reported. The value stays where the name first appears,
// so columns keep their order of first appearance. Linear in the fields up
// to a sort of each entry's field names.
std::vector<RepeatedField> merge_repeated(std::vector<BibEntry>& entries, BibScanner& sc,
                                          const std::vector<std::string>& list_names);

}  // namespace morvanel_bib

#endif
