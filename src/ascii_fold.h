// Folding UTF-8 text to 7-bit ASCII for citation keys.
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

}  // namespace morvanel_ascii

#endif
