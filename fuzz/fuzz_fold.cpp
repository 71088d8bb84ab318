// libFuzzer harness for the ASCII folding.
//
// Checked for every input: the folded text is pure 7-bit ASCII, never longer
// than the input, equal to what the plain byte-by-byte folding gives, and
// folds to itself; ASCII input comes back unchanged. The folding that keeps
// what it cannot fold is checked too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ascii_fold.h"
#include "fuzz_check.h"

namespace {

// The folding one character at a time, as a reader of the rules would.
std::string reference_fold(std::string_view s) {
  static const char* const latin1[64] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
      "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 1;
    if (b >= 0xC0 && b <= 0xDF) len = 2;
    if (b >= 0xE0 && b <= 0xEF) len = 3;
    if (b >= 0xF0 && b <= 0xF7) len = 4;
    if (len > s.size() - i) len = s.size() - i;
    const unsigned char b1 = len > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    const unsigned char b2 = len > 2 ? static_cast<unsigned char>(s[i + 2]) : 0;
    if (b == 0xC3 && len == 2 && b1 >= 0x80 && b1 <= 0xBF) {
      out += latin1[b1 - 0x80];
    } else if (b == 0xE2 && len == 3 && b1 == 0x80 && b2 >= 0x98 && b2 <= 0x9B) {
      // nothing
    } else {
      out.push_back(' ');
    }
    i += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string folded = morvanel_ascii::asciiFold(input);
  check(folded.size() <= input.size(), "the folded text is longer than the input");
  for (const char c : folded) {
    check(static_cast<unsigned char>(c) < 0x80, "the folded text is not pure ASCII");
  }
  check(folded == reference_fold(input), "the folding differs from the plain folding");
  // Pure ASCII input comes back unchanged.
  bool ascii = true;
  for (const char c : input) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) check(folded == input, "ASCII input changed");
  // Folding is idempotent: folded text is ASCII and folds to itself.
  check(morvanel_ascii::asciiFold(folded) == folded, "folding twice changes the text");

  // The folding that keeps what it cannot fold: never longer, ASCII input
  // unchanged, idempotent, and on ASCII and Latin-1 alone it agrees with the
  // plain folding but for the two signs it keeps.
  std::string kept, again;
  morvanel_ascii::asciiFoldLatin(input, kept);
  check(kept.size() <= input.size(), "the kept folding is longer than the input");
  if (ascii) check(kept == input, "ASCII input changed by the kept folding");
  morvanel_ascii::asciiFoldLatin(kept, again);
  check(again == kept, "the kept folding twice changes the text");
  bool latin1 = true;  // only ASCII and whole Latin-1 characters
  for (std::size_t i = 0; latin1 && i < input.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(input[i]);
    if (b < 0x80) continue;
    latin1 = b == 0xC3 && i + 1 < input.size() &&
             static_cast<unsigned char>(input[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(input[i + 1]) <= 0xBF;
    ++i;
  }
  if (latin1) {
    std::string plain = kept;
    // The plain folding drops the two signs, which the other keeps.
    for (const char* sign : {"\xC3\x97", "\xC3\xB7"}) {
      for (std::size_t at; (at = plain.find(sign)) != std::string::npos;) plain.erase(at, 2);
    }
    check(plain == folded, "the two foldings differ on Latin-1 letters");
  }
  return 0;
}
