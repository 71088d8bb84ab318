// libFuzzer harness for the BibTeX scanner and the value cleaning.
//
// The input is split into lines at line feeds, as R would hand them over,
// joined back by the reader's own join, and scanned. Besides the absence of
// crashes (the sanitizers watch every read of a value view), it checks for
// every entry and field:
//   - the type is a lower-case ASCII letter followed by lower-case letters,
//     digits, _ or -, never one of the three directives; the key and the
//     field names are trimmed, and field names hold no upper-case ASCII letter;
//   - the cleaned value is never longer than the raw value, and equals what
//     the plain two-pass cleaning (escapes and braces, then whitespace) gives;
//   - the cleaned value has no whitespace at either end, no whitespace byte
//     other than a space, and never two spaces in a row;
//   - clean_value and clean_value_into agree;
//   - the column layout has one column per entry of `field_cols`, and the
//     column names are distinct.
// The input also drives a generator of a well-formed file of 2 to 20 entries,
// with directives between them, which must scan to exactly the entries
// written. Cut at any byte, every entry wholly before the cut must come back
// exactly, and the entry or directive the cut runs through must be reported
// cut short. With one closing brace or one closing quote deleted instead,
// every entry but the one it was in must still come back, in order, with its
// exact fields.
#include <algorithm>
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

// Choices taken from the fuzz input, zero once it is used up or when there
// is nothing to choose from.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  unsigned pick(unsigned n) { return n > 0 && at < size ? data[at++] % n : 0; }
};

struct Planned {
  std::string type, key;
  std::vector<std::pair<std::string, std::string>> fields;  // name, raw value
  std::size_t begin = 0, end = 0;                           // its bytes in the file
  std::size_t open = 0;                                     // its opening delimiter
};

// A @comment, @preamble or @string directive written between entries.
struct Directive {
  std::size_t begin = 0, open = 0, end = 0;
};

// Words of values: an at sign, escapes and line breaks, but no quote and no
// brace, which the pieces add themselves.
const char* const kWords[] = {"alpha", "Beta", "x@y.org", "10\\%", "a-b", "The", "RNA", "\n  "};

// Text with balanced inner braces; the raw value is the text itself.
std::string piece_text(Choices& c) {
  std::string t;
  const unsigned n = 1 + c.pick(4);
  for (unsigned w = 0; w < n; ++w) {
    if (w > 0) t += ' ';
    std::string word = kWords[c.pick(sizeof kWords / sizeof kWords[0])];
    if (c.pick(4) == 0) word = "{" + word + (c.pick(3) == 0 ? " {" + word + "}" : "") + "}";
    t += word;
  }
  return t;
}

// Writes one field value into `out`, noting the closing bytes that may be
// deleted: every closing brace, and the quote that ends a quoted piece.
std::string write_value(Choices& c, std::string& out, std::vector<std::size_t>& closers) {
  std::string raw;
  const unsigned pieces = 1 + (c.pick(4) == 0);
  for (unsigned p = 0; p < pieces; ++p) {
    if (p > 0) out += " # ";
    const unsigned kind = c.pick(3);
    if (kind == 2 && pieces == 1) {
      const std::string digits = std::to_string(1900 + c.pick(120));
      out += digits;
      raw += digits;
      continue;
    }
    const std::string t = piece_text(c);
    out += kind == 0 ? '"' : '{';
    out += t;
    raw += t;
    out += kind == 0 ? '"' : '}';
    if (kind == 0) closers.push_back(out.size() - 1);
  }
  return raw;
}

// Writes a directive, which no entry depends on, into `out`.
void write_directive(Choices& c, std::string& out, unsigned i, std::vector<Directive>& dirs) {
  Directive d;
  d.begin = out.size();
  const unsigned kind = c.pick(3);
  out += kind == 0 ? "@comment{" : kind == 1 ? "@preamble{\"" : "@string{s";
  d.open = d.begin + out.substr(d.begin).find('{');
  if (kind == 2) out += std::to_string(i) + " = {";
  out += piece_text(c);
  out += kind == 0 ? "}" : kind == 1 ? "\"}" : "}}";
  d.end = out.size();
  out += "\n";
  dirs.push_back(d);
}

std::string write_file(Choices& c, std::vector<Planned>& plan, std::vector<std::size_t>& closers,
                       std::vector<Directive>& dirs) {
  static const char* const types[] = {"article", "misc", "web_page", "book-section", "online2"};
  static const char* const names[] = {"title", "author", "year", "note", "abstract"};
  std::string out;
  const unsigned n = 2 + c.pick(19);
  for (unsigned i = 0; i < n; ++i) {
    if (c.pick(3) == 0) write_directive(c, out, i, dirs);
    Planned e;
    e.type = types[c.pick(5)];
    e.key = "k" + std::to_string(i);
    const bool parens = c.pick(4) == 0;
    e.begin = out.size();
    out += "@" + e.type;
    e.open = out.size();
    out += (parens ? "(" : "{") + e.key;
    const unsigned fields = 1 + c.pick(4);
    for (unsigned f = 0; f < fields; ++f) {
      out += c.pick(2) == 0 ? ",\n  " : ", ";
      std::string name = names[c.pick(5)];
      out += name + " = ";
      e.fields.emplace_back(name, write_value(c, out, closers));
    }
    if (c.pick(2) == 0) out += ',';
    out += parens ? "\n)" : "\n}";
    e.end = out.size();
    out += c.pick(2) == 0 ? "\n" : "\n\n";
    plan.push_back(std::move(e));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '}') closers.push_back(i);
  }
  return out;
}

bool same_entry(const Planned& p, const morvanel_bib::BibEntry& e) {
  if (p.type != e.type || p.key != e.key || p.fields.size() != e.fields.size()) return false;
  for (std::size_t i = 0; i < p.fields.size(); ++i) {
    if (p.fields[i].first != e.fields[i].name || p.fields[i].second != e.fields[i].value) {
      return false;
    }
  }
  return true;
}

// The file cut at byte `cut`: every entry wholly before the cut comes back
// exactly and is not reported; the entry or directive the cut runs through,
// once its opening delimiter is read, is reported cut short; nothing else
// is read.
void check_cut(const std::string& text, const std::vector<Planned>& plan,
               const std::vector<Directive>& dirs, std::size_t cut) {
  const std::string part = text.substr(0, cut);
  morvanel_bib::BibScanner sc = morvanel_bib::make_scanner(part);
  const std::vector<morvanel_bib::BibEntry> got = morvanel_bib::scan_entries(sc);
  std::size_t r = 0;
  for (const Planned& p : plan) {
    if (p.end <= cut) {
      check(r < got.size() && same_entry(p, got[r]) && !got[r].cut_short,
            "an entry before the cut came back changed or reported");
      ++r;
    } else if (cut > p.open) {
      check(r < got.size() && got[r].cut_short && got[r].at == p.begin,
            "an entry the cut runs through is not reported");
      ++r;
    }
  }
  check(r == got.size(), "the cut file gave entries it does not hold");
  for (const Directive& d : dirs) {
    bool told = false;
    for (const auto& cd : sc.cut_directives) told = told || cd.at == d.begin;
    check(told == (cut > d.open && cut < d.end),
          "a cut directive is not reported, or a whole one is");
  }
}

void check_recovery(const std::uint8_t* data, std::size_t size) {
  Choices c{data, size};
  std::vector<Planned> plan;
  std::vector<std::size_t> closers;
  std::vector<Directive> dirs;
  const std::string text = write_file(c, plan, closers, dirs);

  morvanel_bib::BibScanner whole_sc = morvanel_bib::make_scanner(text);
  const std::vector<morvanel_bib::BibEntry> whole = morvanel_bib::scan_entries(whole_sc);
  check(whole.size() == plan.size(), "a well-formed file lost entries");
  for (std::size_t i = 0; i < plan.size(); ++i) {
    check(same_entry(plan[i], whole[i]), "a well-formed entry came back changed");
    check(!whole[i].cut_short, "a well-formed entry was cut short");
  }

  check(whole_sc.cut_directives.empty(), "a well-formed directive was cut short");
  const std::size_t at = (std::size_t{c.pick(256)} << 8 | c.pick(256)) % (text.size() + 1);
  check_cut(text, plan, dirs, at);

  // Entries in parentheses whose values are all bare numbers have no closing
  // byte to delete.
  if (closers.empty()) return;
  const std::size_t gone = closers[c.pick(static_cast<unsigned>(closers.size()))];
  std::string damaged = text;
  damaged.erase(gone, 1);
  morvanel_bib::BibScanner sc = morvanel_bib::make_scanner(damaged);
  const std::vector<morvanel_bib::BibEntry> got = morvanel_bib::scan_entries(sc);
  std::size_t next = 0;
  for (const Planned& p : plan) {
    if (gone >= p.begin && gone < p.end) continue;
    while (next < got.size() && !same_entry(p, got[next])) ++next;
    check(next < got.size(), "deleting one closing byte lost or changed another entry");
    ++next;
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
  std::vector<morvanel_bib::BibEntry> entries;
  try {
    entries = morvanel_bib::scan_entries(sc);
  } catch (const morvanel_bib::ExpansionLimit& e) {
    // Refused before its macro text outgrew the bound.
    check(sc.expanded <= sc.expand_limit, "macro text grew past the bound");
    check(!e.macro.empty() || sc.macros.count("") > 0, "the refused macro has no name");
    return 0;
  }
  check(sc.pos == text.size(), "the scan stopped before the end of the text");
  check(sc.expanded <= sc.expand_limit, "macro text grew past the bound");

  std::size_t n_fields = 0;
  for (const auto& e : entries) {
    check(!e.type.empty(), "an entry has an empty type");
    check(e.type[0] >= 'a' && e.type[0] <= 'z', "a type does not start with a lower-case letter");
    for (const char c : e.type) {
      check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-',
            "a type holds a byte other than lower-case letters, digits, _ and -");
    }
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

  // Repeated fields merged: every name once per entry, in order of first
  // appearance; a list field holds each of its non-blank values; any other
  // field its last value, and a report when it had several.
  std::vector<morvanel_bib::BibEntry> merged = entries;
  const std::vector<std::string> list_names = {"keywords"};
  const auto repeated = morvanel_bib::merge_repeated(merged, sc, list_names);
  std::size_t n_reports = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string_view> first_seen;
    for (const auto& f : entries[i].fields) {
      if (std::find(first_seen.begin(), first_seen.end(), f.name) == first_seen.end()) {
        first_seen.push_back(f.name);
      }
    }
    check(merged[i].fields.size() == first_seen.size(), "a merged entry repeats a name");
    for (std::size_t k = 0; k < first_seen.size(); ++k) {
      const auto& m = merged[i].fields[k];
      check(m.name == first_seen[k], "merging moved a field");
      std::size_t count = 0;
      std::string_view last;
      for (const auto& f : entries[i].fields) {
        if (f.name != m.name) continue;
        ++count;
        last = f.value;
        if (m.name == "keywords" && count > 1) {
          const std::string_view want = morvanel_bytes::trim_view(f.value);
          check(m.value.find(want) != std::string_view::npos, "a keyword was lost");
        }
      }
      if (m.name != "keywords") check(m.value == last, "a repeated field lost its last value");
      if (m.name != "keywords" && count > 1) ++n_reports;
    }
  }
  check(repeated.size() == n_reports, "repeated fields are not reported once each");

  // read_value alone, from the start of the input.
  morvanel_bib::BibScanner vs = morvanel_bib::make_scanner(input);
  const std::string value = morvanel_bib::read_value(vs);
  check(vs.pos <= input.size(), "read_value moved past the end");
  check_cleaned(value);

  check_recovery(data, size);
  return 0;
}
