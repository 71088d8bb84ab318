// Entry types and citation keys (refs_keys.cpp), used by the entry writer.
#ifndef MORVANEL_REFS_KEYS_H
#define MORVANEL_REFS_KEYS_H

#include <string>
#include <string_view>

#include "refs_core.h"
#include "refs_record.h"

namespace morvanel_refs {

// One of "article", "book", "incollection", "inproceedings", "phdthesis",
// "techreport", "misc": the first rule whose text the lowered reference
// type contains.
std::string_view type_of(const std::string& ref_type);

// Surname, year and first significant title word, made unique against
// `used` and added to it.
std::string key_for(const TagIndex& ix, UsedKeys& used);

}  // namespace morvanel_refs

#endif
