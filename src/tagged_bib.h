// RIS and RefWorks exports straight to BibTeX entries, without R: the
// tables of read_tagged_table() bound in turn, then the table writer's keys
// and entries, giving the bytes of reading them into one record table and
// writing that.
#ifndef MORVANEL_TAGGED_BIB_H
#define MORVANEL_TAGGED_BIB_H

#include <string>
#include <vector>

#include "table_write.h"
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

// The BibTeX entry of every record of `tables`, in turn. Fields come in
// the order of the bound table: the `first` columns, then each table's own
// in order of first appearance, its "file" and "format" after them; the
// tag columns (values the entries leave out) are no fields. Keys are made
// by the key rules, unique across all the tables. The tables must outlive
// the object.
class TaggedBib {
 public:
  TaggedBib(const std::vector<TagTable>& tables, const BibModes& how);
  TaggedBib(const TaggedBib&) = delete;
  TaggedBib& operator=(const TaggedBib&) = delete;
  std::size_t size() const { return rows_.size(); }
  // Appends the entry of record `i` to `out`.
  void append(std::size_t i, std::string& out) { rows_.append(i, out); }

 private:
  std::vector<std::string> names_;
  std::vector<morvanel_table::Column> columns_;
  morvanel_table::Column types_;
  std::vector<morvanel_table::PlainMode> modes_;
  std::vector<std::string> keys_;
  std::vector<bool> escape_;
  morvanel_table::BibRows rows_;
};

// Every entry of TaggedBib(tables, how), one string each.
std::vector<std::string> tagged_bib_entries(const std::vector<TagTable>& tables,
                                            const BibModes& how);

}  // namespace morvanel_tagged

#endif
