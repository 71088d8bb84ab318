// Author and editor lists split into names, without R.
//
// BibTeX's name grammar ("First von Last", "von Last, First",
// "von Last, Jr, First"; " and " at brace depth 0 separates names; braces
// protect) together with the "Family, Given" and "Family GI" forms of RIS,
// MEDLINE and Web of Science. Parts come back as plain text: LaTeX is
// converted and braces are gone.
#ifndef MORVANEL_NAMES_CORE_H
#define MORVANEL_NAMES_CORE_H

#include <string>
#include <string_view>
#include <vector>

namespace morvanel_names {

// One name; an empty part is absent. A name braced whole in the source (a
// corporate name) and BibTeX's "others" have only `literal`.
struct Name {
  std::string family, given, von, suffix, literal;
};

// Appends the names of one list to `out`, in order. Never fails on any
// input; linear in the size of `list`.
void split_name_list(std::string_view list, std::vector<Name>& out);

// True for a name written without a comma that reads as an organisation
// ("World Health Organization", "Centers for Disease Control and
// Prevention"): it has an "and", a word that names a body, or a lower-case
// word that is no name particle. Such a name must be braced whole in
// BibTeX; "Jan van der Berg", "C. Munteanu" and "Benton MJ" need not be.
bool is_corporate_name(std::string_view name);

}  // namespace morvanel_names

#endif
