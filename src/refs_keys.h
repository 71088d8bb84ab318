// Entry types and citation keys (refs_keys.cpp), used by the entry writer.
#ifndef MORVANEL_REFS_KEYS_H
#define MORVANEL_REFS_KEYS_H

#include <optional>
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

// The key before uniqueness: the surname of `first_name` (or "anon"), the
// year as extract_year gives it, and the first significant title word.
std::string base_key(std::optional<std::string_view> first_name, std::string_view year,
                     std::string_view title);
// The same into `key`, cleared first, whose storage is reused.
void base_key(std::optional<std::string_view> first_name, std::string_view year,
              std::string_view title, std::string& key);

// `key`, or the first free candidate of its suffix sequence, added to `used`.
std::string claim_key(std::string key, UsedKeys& used);
// The same as a view of the copy `used` keeps, valid while `used` is.
std::string_view claim_key_view(std::string_view key, UsedKeys& used);

}  // namespace morvanel_refs

#endif
