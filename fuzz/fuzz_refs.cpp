// libFuzzer harness for the RefWorks and RIS readers and the entry writer.
//
// The input is split into lines at line feeds, as the R adapter splits an
// element; a line holding the single byte 0x01 stands for an NA element.
// Checked for every input:
//   - every record holds only known RefWorks tags (never "RT") with trimmed,
//     non-empty values;
//   - the conversion gives one entry per record, and exactly the entries
//     that the record list and the entry writer give one record at a time;
//   - every entry starts with "@" and one of the seven entry types, ends with
//     "}" and a line feed, and reads back with our own scanner as exactly one
//     entry with the same type, the same key and the same fields, each raw
//     value equal to the written text without its outer braces;
//   - the keys of one conversion are distinct and hold no byte that would
//     end a key early in a BibTeX reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bib_core.h"
#include "bytes.h"
#include "fuzz_check.h"
#include "fuzz_lines.h"
#include "refs_core.h"

namespace {

bool is_entry_type(std::string_view t) {
  return t == "article" || t == "book" || t == "incollection" || t == "inproceedings" ||
         t == "phdthesis" || t == "techreport" || t == "misc";
}

void check_records(const std::vector<morvanel_refs::TaggedRecord>& records) {
  for (const auto& rec : records) {
    for (const auto& [tag, values] : rec.fields) {
      check(tag != "RT" && morvanel_refs::is_refworks_tag(tag), "a record holds an unknown tag");
      for (const std::string& v : values) {
        check(!v.empty(), "a record holds an empty value");
        check(morvanel_bytes::trim(v) == v, "a record holds an untrimmed value");
      }
    }
  }
}

// Checks one entry and returns its key.
std::string check_entry(const std::string& entry) {
  check(entry.size() >= 4 && entry.front() == '@', "an entry does not start with @");
  check(entry.compare(entry.size() - 2, 2, "}\n") == 0,
        "an entry does not end with a closing brace and a line feed");

  // Head line: "@type{key,".
  const std::size_t head_end = entry.find('\n');
  const std::string_view head(entry.data(), head_end);
  const std::size_t brace = head.find('{');
  check(brace != std::string_view::npos && head.back() == ',', "a malformed head line");
  const std::string_view type = head.substr(1, brace - 1);
  const std::string key(head.substr(brace + 1, head.size() - brace - 2));
  check(is_entry_type(type), "an unknown entry type");
  check(!key.empty(), "an empty key");
  for (const char c : key) {
    const unsigned char b = static_cast<unsigned char>(c);
    check(b > 0x20 && b < 0x7F && c != ',' && c != '{' && c != '}' && c != '(' && c != ')' &&
              c != '"' && c != '#' && c != '%' && c != '=' && c != '\\',
          "a key holds a byte that breaks it");
  }

  // Field lines: "  name<padding> = text" with a comma on all but the last.
  std::vector<std::pair<std::string, std::string>> written;
  std::size_t at = head_end + 1;
  while (at < entry.size() - 2) {
    const std::size_t eol = entry.find('\n', at);
    check(eol != std::string::npos, "a field line without a line feed");
    std::string_view line(entry.data() + at, eol - at);
    check(line.substr(0, 2) == "  ", "a field line without its indent");
    const std::size_t eq = line.find(" = ");
    check(eq != std::string_view::npos, "a field line without ' = '");
    std::string name(morvanel_bytes::trim(line.substr(2, eq - 2)));
    std::string_view text = line.substr(eq + 3);
    const bool last = eol + 1 == entry.size() - 2;
    if (!last) {
      check(!text.empty() && text.back() == ',', "a field line without its comma");
      text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '{') {
      check(text.size() >= 2 && text.back() == '}', "a braced field text is not closed");
      text = text.substr(1, text.size() - 2);
    }
    written.emplace_back(std::move(name), std::string(text));
    at = eol + 1;
  }
  check(entry.substr(at) == "}\n", "an entry ends with more than its closing line");

  morvanel_bib::BibScanner sc = morvanel_bib::make_scanner(entry);
  const std::vector<morvanel_bib::BibEntry> back = morvanel_bib::scan_entries(sc);
  check(back.size() == 1, "an entry does not read back as exactly one entry");
  check(back[0].type == type, "an entry reads back with another type");
  check(back[0].key == key, "an entry reads back with another key");
  check(back[0].fields.size() == written.size(), "an entry reads back with other fields");
  for (std::size_t i = 0; i < written.size(); ++i) {
    check(back[0].fields[i].name == written[i].first, "a field reads back with another name");
    check(back[0].fields[i].value == written[i].second, "a field reads back with another value");
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const morvanel_refs::Lines lines = fuzz_lines(input);

  const std::vector<std::string> entries = morvanel_refs::convert_lines(lines);

  const std::vector<morvanel_refs::TaggedRecord> records =
      morvanel_refs::is_ris(lines) ? morvanel_refs::read_ris_records(lines)
                                   : morvanel_refs::read_refworks_records(lines);
  check_records(records);
  // Both readers run on every input, whatever the format.
  check_records(morvanel_refs::read_ris_records(lines));
  check_records(morvanel_refs::read_refworks_records(lines));

  check(entries.size() == records.size(), "not one entry per record");
  morvanel_refs::UsedKeys used;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < records.size(); ++i) {
    check(morvanel_refs::bibtex_entry(records[i], used) == entries[i],
          "the conversion and the entry writer differ");
    check(keys.insert(check_entry(entries[i])).second, "two entries share a key");
  }
  return 0;
}
