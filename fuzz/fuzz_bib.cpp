// libFuzzer harness for the BibTeX scanner and the value cleaning.
//
// The input is split into lines at line feeds, as R would hand them over,
// joined back by the reader's own join, and scanned. Besides the absence of
// crashes (the sanitizers watch every read of a value view), it checks for
// every entry and field:
//   - the type is a non-empty run of lower-case ASCII letters, never one of
//     the three directives; the key and the field names are trimmed, and
//     field names hold no upper-case ASCII letter;
//   - the cleaned value is never longer than the raw value, and equals what
//     the plain two-pass cleaning (escapes and braces, then whitespace) gives;
//   - the cleaned value has no whitespace at either end, no whitespace byte
//     other than a space, and never two spaces in a row;
//   - clean_value and clean_value_into agree;
//   - the column layout has one column per entry of `field_cols`, and the
//     column names are distinct.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bib_core.h"
#include "bytes.h"
#include "fuzz_check.h"
#include "fuzz_lines.h"

namespace {

using morvanel_bytes::is_ws;

// The cleaning as two plain passes, byte by byte.
std::string reference_clean(std::string_view raw) {
  std::string pass1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\') {
      if (i + 1 < raw.size()) {
        const char next = raw[i + 1];
        if (next == '#' || next == '$' || next == '%' || next == '&' || next == '_' ||
            next == '{' || next == '}') {
          pass1.push_back(next);
          ++i;
          continue;
        }
      }
      pass1.push_back(c);
    } else if (c != '{' && c != '}') {
      pass1.push_back(c);
    }
  }
  std::string out;
  bool pending = false;
  for (const char c : pass1) {
    if (is_ws(static_cast<unsigned char>(c))) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out.push_back(' ');
    out.push_back(c);
    pending = false;
  }
  return out;
}

bool is_trimmed(std::string_view s) {
  return s.empty() || (!is_ws(static_cast<unsigned char>(s.front())) &&
                       !is_ws(static_cast<unsigned char>(s.back())));
}

void check_cleaned(std::string_view raw) {
  std::string into;
  morvanel_bib::clean_value_into(raw, into);
  check(into.size() <= raw.size(), "a cleaned value is longer than the raw value");
  check(into == reference_clean(raw), "the cleaning differs from the two-pass cleaning");
  check(into == morvanel_bib::clean_value(std::string(raw)),
        "clean_value and clean_value_into differ");
  check(is_trimmed(into), "a cleaned value starts or ends with whitespace");
  for (std::size_t i = 0; i < into.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(into[i]);
    check(!is_ws(b) || b == ' ', "a cleaned value holds whitespace other than a space");
    check(!(b == ' ' && i > 0 && into[i - 1] == ' '), "a cleaned value holds two spaces");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input is also cleaned as a value in its own right.
  check_cleaned(input);

  const std::vector<std::optional<std::string_view>> lines = fuzz_lines(input);
  const std::string text = morvanel_bib::join_lines(lines);

  morvanel_bib::BibScanner sc = morvanel_bib::make_scanner(text);
  const std::vector<morvanel_bib::BibEntry> entries = morvanel_bib::scan_entries(sc);
  check(sc.pos == text.size(), "the scan stopped before the end of the text");

  std::size_t n_fields = 0;
  for (const auto& e : entries) {
    check(!e.type.empty(), "an entry has an empty type");
    for (const char c : e.type) check(c >= 'a' && c <= 'z', "a type is not lower-case letters");
    check(e.type != "comment" && e.type != "preamble" && e.type != "string",
          "a directive came out as an entry");
    check(is_trimmed(e.key), "a key is not trimmed");
    for (const auto& f : e.fields) {
      check(is_trimmed(f.name), "a field name is not trimmed");
      for (const char c : f.name) check(!(c >= 'A' && c <= 'Z'), "a field name is not lowered");
      check_cleaned(f.value);
      ++n_fields;
    }
  }

  const morvanel_bib::ColumnLayout layout = morvanel_bib::collect_columns(entries);
  check(layout.field_cols.size() == n_fields, "the layout lost fields");
  check(layout.names.size() >= 2 && layout.names[0] == "bibtype" && layout.names[1] == "bibkey",
        "the layout does not start with bibtype and bibkey");
  const std::set<std::string> distinct(layout.names.begin(), layout.names.end());
  check(distinct.size() == layout.names.size(), "two columns share a name");
  for (const std::uint32_t col : layout.field_cols) {
    check(col >= 2 && col < layout.names.size(), "a field maps outside the columns");
  }

  // read_value alone, from the start of the input.
  morvanel_bib::BibScanner vs = morvanel_bib::make_scanner(input);
  const std::string value = morvanel_bib::read_value(vs);
  check(vs.pos <= input.size(), "read_value moved past the end");
  check_cleaned(value);
  return 0;
}
