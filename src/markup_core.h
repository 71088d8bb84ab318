// HTML and XML markup inside plain-text fields: entities and tags, as
// publishers leave them in titles and abstracts ("&lt;", "<sup>2</sup>",
// "<jats:p>"). Free of R.
#ifndef MORVANEL_MARKUP_CORE_H
#define MORVANEL_MARKUP_CORE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace morvanel_markup {

// An entity starting at s[i] == '&': appends its text and returns the
// position after it, or returns i when it is not one we know. Numeric
// entities give their character; an accented letter (&eacute;, &Ouml;)
// gives its base letter.
std::size_t decode_entity(std::string_view s, std::size_t i, std::string& out);

// A tag starting at s[i] == '<': "<name>", "</name>", "<name/>" or
// "<name attr="v" ...>", where name starts with an ASCII letter, anything
// after the name holds an '=', and the tag holds no other '<' and spans at
// most `max_len` bytes. Returns the position after its '>', or i when there
// is no such tag ("p < 0.05", "a<b", "a <b and c> d" stay text).
std::size_t tag_end(std::string_view s, std::size_t i, std::size_t max_len);

// `s` with its entities decoded and each tag replaced by a space; entities
// are decoded first, so escaped tags ("&lt;sup&gt;") go as well.
std::string strip_markup(std::string_view s);

}  // namespace morvanel_markup

#endif
