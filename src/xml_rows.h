// The records of an XML export as rows, without R: one pass of libxml2's
// streaming reader over the bytes, keeping only the elements of each record
// that a caller asks for by their path below the record, with their text
// and some of their attributes. Memory is the rows and their text: the
// document is never held as a tree.
//
// Parsing is libxml2's own, with no network, no external DTD or entity
// loading and no entity substitution into the tree: an entity's text is
// read from its declaration where it is referenced, and libxml2's guard
// against entities that expand far beyond the input applies: `huge` lifts
// libxml2's limits only for an input that declares no entities.
#ifndef MORVANEL_XML_ROWS_H
#define MORVANEL_XML_ROWS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_xml {

// What to read. A path is element names below the record joined by "/";
// "*" stands for any name, and a path of names wins over "*" at each step.
// Only the elements at the paths given become rows; the parent of a row is
// the nearest of its ancestors that is one, or its record.
struct RowQuery {
  std::vector<std::string> paths;
  std::vector<bool> text;                         // per path: keep its text
  std::vector<std::string> attributes;            // names of attributes kept, wherever given
  std::vector<std::vector<int>> path_attributes;  // per path: indices into `attributes`
  // A record is an element at one of these absolute paths ("/a/b/record"),
  // or, when `record_name` is not empty, any element of that name.
  std::vector<std::string> record_paths;
  std::string record_name;
  // Elements of these names without attributes read as their text in
  // parentheses ("CO<sub>2</sub>" is "CO(2)").
  std::vector<std::string> parenthesised;
  bool huge = false;  // lift libxml2's limits (10 MB in a text) if no entity is declared
};

// A piece of one of Rows' arenas; `missing` when the element had no such
// thing. (A length fits 32 bits: R's strings are shorter still.)
struct Span {
  static constexpr std::uint32_t kMissing = 0xffffffffu;
  std::uint64_t offset = 0;
  std::uint32_t length = kMissing;
  bool missing() const { return length == kMissing; }
};

// The values of one attribute: the rows that have it, and its values.
struct AttributeColumn {
  std::vector<std::int64_t> row;  // 1-based
  std::vector<Span> value;
};

// One row per record and per element read. Rows come in document order,
// an element after its parent.
struct Rows {
  std::vector<std::int64_t> record;  // 1-based record of each row
  std::vector<std::int64_t> parent;  // 1-based row of the parent; 0 for a record
  std::vector<std::int32_t> node;    // 1-based index into `node_paths`; 0 for a record
  std::vector<std::int32_t> name;    // 1-based index into `names`
  std::vector<Span> text;
  std::vector<AttributeColumn> attributes;  // per RowQuery::attributes
  std::vector<std::string> node_paths;      // the paths read, prefixes included
  std::vector<std::string> names;
  std::vector<bool> at_record_path;   // per record: at one of RowQuery::record_paths
  std::string arena;                  // the text of the rows
  std::string attribute_arena;        // the attributes' values
  std::vector<std::string> warnings;  // libxml2's warnings and recoverable errors
  std::string error;                  // a fatal parse error, else empty
  bool too_long = false;              // a text of 4 GB or more: nothing else is read
  bool nested = false;                // a record inside a record: nothing else is read

  std::string_view text_of(const Span& s) const {
    return std::string_view(arena.data() + s.offset, s.length);
  }
  std::string_view attribute_of(const Span& s) const {
    return std::string_view(attribute_arena.data() + s.offset, s.length);
  }
};

Rows read_rows(std::string_view xml, const RowQuery& query);

}  // namespace morvanel_xml

#endif
