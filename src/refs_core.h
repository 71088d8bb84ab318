// RefWorks tagged and RIS exports to BibTeX, without R: the two readers,
// the record accessors, entry types, citation keys and entry rendering.
// Text is bytes as stored; only ASCII letters are ever case-folded and
// bytes of 0x80 and above are never whitespace, so UTF-8 is never split.
#ifndef MORVANEL_REFS_CORE_H
#define MORVANEL_REFS_CORE_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvanel_refs {

// One export line per element; an absent element (an R NA) is skipped. An
// element holding line feeds is read as the lines between them, so a whole
// file can be handed over as one string.
using Lines = std::vector<std::optional<std::string_view>>;

// One reference as read from either format. `fields` maps a two-byte
// RefWorks tag to its trimmed, non-empty values in input order; a list is
// empty only when a continuation line followed a valueless tag line, and
// consumers treat that exactly as an absent tag.
struct TaggedRecord {
  std::string ref_type;
  std::map<std::string, std::vector<std::string>> fields;
};

// The citation keys given out so far in one conversion. `resume` remembers,
// per base key already taken, how far along its suffix sequence (1..26 are
// "a".."z", 27 onwards the numbers 2, 3, ...) the last search stopped. The
// set only grows, so every earlier candidate is still taken and a new
// search can start there: n records sharing one base key cost O(n).
struct UsedKeys {
  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, std::uint64_t> resume;
};

// s without leading and trailing bytes 0x09..0x0D and 0x20.
std::string trim(std::string_view s);
std::string_view trim_view(std::string_view s);

// The 54 tags the RefWorks reader knows ("RT" included).
bool is_refworks_tag(std::string_view tag);
const std::vector<std::string>& refworks_tags();

// The RIS line syntax: two bytes ([A-Z][A-Za-z0-9]), blanks, then "-" and
// the value, or the end of the line for "ER" alone. `tag` and `value` are
// untouched when the line is not an RIS tag line.
bool parse_ris_line(std::string_view line, std::string& tag, std::string& value);

// The RefWorks reference type for an RIS type code ("Generic" when unknown).
std::string_view ris_type_name(std::string_view code);
// The RefWorks tag an RIS tag is stored under; empty when it has none.
// "BT" is not here: it depends on the record's type.
std::string_view ris_tag_target(std::string_view ris_tag);

std::vector<TaggedRecord> read_refworks_records(const Lines& lines);
std::vector<TaggedRecord> read_ris_records(const Lines& lines);

// True when some line is an RIS "TY" line.
bool is_ris(const Lines& lines);

// Record accessors. Views point into the record (or the argument).
std::string_view first_value(const TaggedRecord& rec, std::string_view tag);
std::string_view first_of(const TaggedRecord& rec, std::initializer_list<std::string_view> tags);
std::vector<std::string_view> split_semicolons(std::string_view value);
std::vector<std::string_view> name_list(const TaggedRecord& rec, std::string_view tag);
std::string_view extract_year(const TaggedRecord& rec);

// One of "article", "book", "incollection", "inproceedings", "phdthesis",
// "techreport", "misc".
std::string_view bibtex_type(const TaggedRecord& rec);

// Surname, year and first significant title word, made unique against
// `used` and added to it.
std::string make_citation_key(const TaggedRecord& rec, UsedKeys& used);

// A backslash before each of # $ % & _ not already preceded by one.
std::string escape_bibtex(std::string_view text);
// Drops closing braces without an opening partner and closes the opening
// braces left open at the end; balanced text is returned unchanged.
std::string balance_braces(std::string_view text);
// "sp--op" (or "sp"), single hyphens doubled; empty without a start page.
std::string page_range(const TaggedRecord& rec);

// The text of one BibTeX entry, ending in a line feed.
std::string bibtex_entry(const TaggedRecord& rec, UsedKeys& used);

// The whole conversion: detects the format, reads the records and writes
// one entry per record, in input order, with keys unique within the call.
std::vector<std::string> convert_lines(const Lines& lines);

}  // namespace morvanel_refs

#endif
