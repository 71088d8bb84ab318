// RIS and RefWorks exports straight to BibTeX entries, without R: the parts
// of read_tagged_parts() in turn, then the table writer's keys and entries,
// giving the bytes of reading the exports into one record table and writing
// that, with only one part of the table held at a time.
#ifndef MORVANEL_TAGGED_BIB_H
#define MORVANEL_TAGGED_BIB_H

#include <cstddef>
#include <string>
#include <vector>

#include "refs_core.h"
#include "tagged_core.h"

namespace morvanel_tagged {

// How the entries' fields are written: `first` are the columns every
// record table starts with, in order; `verbatim` the fields cleaned as
// identifiers and `name_lists` the name lists (the BibTeX reader's sets).
struct BibModes {
  std::vector<std::string> first;
  std::vector<std::string> verbatim;
  std::vector<std::string> name_lists;
};

// The BibTeX entries of the records of one or more exports, a part at a
// time. Fields come in the order of the table of every export bound in
// turn: the `first` columns, then each export's own in order of first
// appearance, its "file" and "format" after them; the tag columns (values
// the entries leave out) are no fields. A record's fields are all known by
// its part, and a column met later never comes between two met before, so
// each part is written in the order the whole table would have. Keys are
// made by the key rules, unique across all the exports.
class TaggedBib {
 public:
  explicit TaggedBib(BibModes how);
  // The next export begins, of `bytes` bytes: its parts follow.
  void start_export(std::size_t bytes);
  // Appends the entry of every record of `part`, the next records of the
  // export, to `out`, and the end of each in `out` to `ends`.
  void append(const TagTable& part, std::string& out, std::vector<std::size_t>& ends);

 private:
  void add_names(const TagTable& part);

  BibModes how_;
  std::vector<std::string> names_;
  std::size_t moved_at_;  // where this export's "file" and "format" start in names_
  std::size_t seen_ = 0;  // the columns of this export's parts looked at so far
  morvanel_refs::UsedKeys used_;
};

}  // namespace morvanel_tagged

#endif
