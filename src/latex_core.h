// LaTeX in BibTeX field values to plain Unicode text, without R.
//
// One pass over the raw value (braces still in it): accents, letter and
// symbol commands, font commands, simple math and the TeX ligatures become
// the characters a reader sees; grouping braces go; whitespace runs fold
// into single spaces. A command the tables do not know stays as "\name",
// with a space before whatever follows it.
#ifndef MORVANEL_LATEX_CORE_H
#define MORVANEL_LATEX_CORE_H

#include <string>
#include <string_view>

namespace morvanel_latex {

struct LatexOptions {
  // Name lists (author, editor): a tie is a plain space, and a brace group
  // that spans one whole name of several words keeps its braces, so that a
  // corporate name stays one name when the list is split later.
  bool name_list = false;
  // Single parts of a name: a tie is a plain space, every brace goes.
  bool tie_as_space = false;
};

// Writes the text of `raw` into `out` (cleared first), so a caller can
// reuse one buffer. Never fails on any input; linear in the size of `raw`.
void latex_to_unicode_into(std::string_view raw, const LatexOptions& opt, std::string& out);
std::string latex_to_unicode(std::string_view raw, const LatexOptions& opt = {});

// The index of the brace that closes the group opened at `open` (escaped
// braces do not count), or the size of `s` when it is never closed.
std::size_t brace_group_end(std::string_view s, std::size_t open);

}  // namespace morvanel_latex

#endif
