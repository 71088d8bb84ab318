// Text files read whole, without R, when their bytes need nothing done to
// them: the quick way in for large exports, beside the R reader that
// converts encodings and line endings.
#ifndef MORVANEL_TEXT_READ_H
#define MORVANEL_TEXT_READ_H

#include <string>
#include <string_view>

namespace morvanel_file {

// Whether `bytes` are valid UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Reads the file at `path` into `out` and gives true when its bytes are
// already the text the readers take: valid UTF-8 without NUL bytes or
// carriage returns and not starting with a UTF-16 byte order mark, of two
// bytes or more. One final line feed is left out, as a reader of lines
// drops it. False (and `out` emptied) for any other file, and for one that
// cannot be opened or read: those take the long way, which says why.
bool read_plain_text(const std::string& path, std::string& out);

}  // namespace morvanel_file

#endif
