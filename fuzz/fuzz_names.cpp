// libFuzzer harness for splitting author and editor lists.
//
// Each line of the input is split as one list. Besides the absence of
// crashes it checks, for every name:
//   - it has at least one part, and a literal name has no other part;
//   - every part is trimmed and holds no line break and no tab;
//   - valid UTF-8 in gives valid UTF-8 parts;
// and that a list never gives more names than it has words, and that
// splitting the whole input again gives the same names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "fuzz_check.h"
#include "names_core.h"

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const morvanel_bytes::Utf8Char c = morvanel_bytes::decode_utf8(s, i);
    if (c.cp == morvanel_bytes::kInvalidCodePoint) return false;
    i += c.len;
  }
  return true;
}

std::size_t count_words(std::string_view s) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char c : s) {
    const bool ws = morvanel_bytes::is_ws(static_cast<unsigned char>(c));
    if (!ws && !in_word) ++n;
    in_word = !ws;
  }
  return n;
}

void check_part(const std::string& part, bool valid) {
  check(part.empty() || (!morvanel_bytes::is_ws(static_cast<unsigned char>(part.front())) &&
                         !morvanel_bytes::is_ws(static_cast<unsigned char>(part.back()))),
        "a part is not trimmed");
  check(part.find_first_of("\t\n\r") == std::string::npos, "a part holds a tab or a line break");
  if (valid) check(valid_utf8(part), "valid UTF-8 in, invalid UTF-8 out");
}

bool same(const morvanel_names::Name& a, const morvanel_names::Name& b) {
  return a.family == b.family && a.given == b.given && a.von == b.von && a.suffix == b.suffix &&
         a.literal == b.literal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view list = input.substr(start, end - start);
    const bool valid = valid_utf8(list);
    std::vector<morvanel_names::Name> names;
    morvanel_names::split_name_list(list, names);
    check(names.size() <= count_words(list), "more names than words");
    for (const morvanel_names::Name& n : names) {
      check(!(n.family.empty() && n.given.empty() && n.von.empty() && n.suffix.empty() &&
              n.literal.empty()),
            "a name has no part");
      check(n.literal.empty() ||
                (n.family.empty() && n.given.empty() && n.von.empty() && n.suffix.empty()),
            "a literal name has other parts");
      for (const std::string* p : {&n.family, &n.given, &n.von, &n.suffix, &n.literal}) {
        check_part(*p, valid);
      }
    }
    morvanel_names::is_corporate_name(list);
    start = end + 1;
  }

  std::vector<morvanel_names::Name> once, twice;
  morvanel_names::split_name_list(input, once);
  morvanel_names::split_name_list(input, twice);
  check(once.size() == twice.size(), "a second split gives another number of names");
  for (std::size_t k = 0; k < once.size(); ++k) {
    check(same(once[k], twice[k]), "a second split gives other names");
  }
  return 0;
}
