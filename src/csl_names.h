// The name of one person of a CSL-JSON name variable, from its parts, as
// the record table writes a name list's members: "particle Family, Suffix,
// Given dropping", a literal name or a name that must not be split again
// in braces.
#ifndef MORVANEL_CSL_NAMES_H
#define MORVANEL_CSL_NAMES_H

#include <optional>
#include <string>

namespace morvanel_csl {

// The parts of a person; a part absent, null or empty is nullopt.
struct PersonParts {
  std::optional<std::string> family, given, literal, particle, dropping, suffix;
};

// The person's name, or nullopt when there is none.
std::optional<std::string> person_name(const PersonParts& p);

}  // namespace morvanel_csl

#endif
