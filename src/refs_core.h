// RefWorks tagged and RIS exports to BibTeX, without R: the family's shared
// types and its entry points. The work is done in
//   refs_read.cpp   tag tables, the two readers and format detection;
//   refs_keys.cpp   entry types and citation keys (refs_keys.h);
//   refs_write.cpp  the fields of an entry, its text, and the conversion;
// with the record accessors both of the last two use in refs_record.h.
// Text is bytes as stored; only ASCII letters are ever case-folded and
// bytes of 0x80 and above are never whitespace, so UTF-8 is never split.
#ifndef MORVANEL_REFS_CORE_H
#define MORVANEL_REFS_CORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvanel_refs {

// One export line per element; an absent element (an R NA) is skipped. An
// element is always one line, whatever bytes it holds: the readers do not
// split at line feeds (the R side splits the text into lines before), and
// only drop one trailing carriage return.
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

// Receives each finished record. The readers may reuse the record's storage
// for the next one once the sink returns (see read_refworks).
using RecordSink = std::function<void(TaggedRecord&)>;

// The 54 tags the RefWorks reader knows ("RT" included).
bool is_refworks_tag(std::string_view tag);

// The two readers, handing every record to `sink` in input order. With
// `recycle` the sink only reads the record, and its map nodes and list
// capacity are kept for the next record: its lists are emptied, which the
// writer treats exactly as absent tags.
void read_refworks(const Lines& lines, const RecordSink& sink, bool recycle);
void read_ris(const Lines& lines, const RecordSink& sink, bool recycle);

// The same, collecting the records.
std::vector<TaggedRecord> read_refworks_records(const Lines& lines);
std::vector<TaggedRecord> read_ris_records(const Lines& lines);

// True when some line is an RIS "TY" line.
bool is_ris(const Lines& lines);

// The text of one BibTeX entry, ending in a line feed.
std::string bibtex_entry(const TaggedRecord& rec, UsedKeys& used);

// The whole conversion: detects the format, reads the records and writes
// one entry per record, in input order, with keys unique within the call.
std::vector<std::string> convert_lines(const Lines& lines);

}  // namespace morvanel_refs

#endif
