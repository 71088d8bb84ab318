// Folding UTF-8 text to ASCII: accented Latin letters to their base letters,
// from one table, for citation keys and for comparing text.
#ifndef MORVANEL_ASCII_FOLD_H
#define MORVANEL_ASCII_FOLD_H

#include <string>
#include <string_view>

namespace morvanel_ascii {

// Accented Latin-1 letters become their base letters or conventional
// transliterations, the single quotation marks U+2018..U+201B vanish, and
// every other non-ASCII character becomes one space. The input is read as
// UTF-8 without validation: the lead byte alone decides how many bytes a
// character takes. The result is never longer than the input.
std::string asciiFold(std::string_view text);
// The same into `out`, cleared first, whose storage is reused.
void asciiFold(std::string_view text, std::string& out);

// Writes `text` into `out` (cleared first) with the accented letters of
// Latin-1 and Latin Extended-A (U+00C0..U+017F) folded to their base
// letters in the same case ("Ł" is "L", "œ" is "oe") and the single
// quotation marks U+2018..U+201B removed; every other character, a
// non-Latin letter or a symbol, stays as it is. A byte that does not start
// a whole UTF-8 character becomes one space, and the next byte is read
// afresh. The result is never longer than the input.
// For comparing text in any script: what cannot be folded is kept.
void asciiFoldLatin(std::string_view text, std::string& out);

}  // namespace morvanel_ascii

#endif
