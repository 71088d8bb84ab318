// The pieces of a BibTeX entry's text that every writer shares: escaping,
// brace balancing, the bare-year rule and the aligned layout. Defined in
// refs_write.cpp; the RIS/RefWorks conversion and the table writer both use
// them, so an entry reads the same whichever writer made it. No R here.
#ifndef MORVANEL_ENTRY_TEXT_H
#define MORVANEL_ENTRY_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_refs {

// Appends `text` with a backslash before every # $ % & _ that has none.
void append_escaped(std::string& out, std::string_view text);

// Balances the braces of out[from..]: unmatched closing braces are dropped
// and braces still open at the end are closed.
void balance_tail(std::string& out, std::size_t from);

// Whether a year is written without braces: only when it is all digits.
// Any other bare word is a macro to BibTeX, and an undefined one loses the
// year.
bool year_is_bare(std::string_view year);

// One field's text within a buffer: buf[begin, end) is written after
// "name = ".
struct FieldText {
  std::string_view name;
  std::size_t begin, end;
};

// "@type{key,\n", one aligned "  name = text" line per field, "}\n",
// appended to `out` or as a string of its own.
void append_entry(std::string& out, std::string_view type, std::string_view key,
                  const std::string& buf, const std::vector<FieldText>& fields);
std::string render_entry(std::string_view type, std::string_view key, const std::string& buf,
                         const std::vector<FieldText>& fields);

}  // namespace morvanel_refs

#endif
