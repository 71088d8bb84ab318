// Writing BibTeX entries from TaggedRecords, and the whole conversion:
// which fields an entry gets (collect_fields), how they are escaped and
// balanced (FieldWriter), and how the entry is laid out (render_entry).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "entry_text.h"
#include "names_core.h"
#include "refs_core.h"
#include "refs_keys.h"
#include "refs_record.h"
#include "tagged_table.h"

namespace morvanel_refs {

namespace {

// The bytes that get a backslash: # $ % & _
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'#', '$', '%', '&', '_'}) t[c] = true;
  return t;
}();

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    // Specials are rare: skip eight plain bytes at a time.
    if (i + 8 <= n &&
        !(kSpecial[p[i]] | kSpecial[p[i + 1]] | kSpecial[p[i + 2]] | kSpecial[p[i + 3]] |
          kSpecial[p[i + 4]] | kSpecial[p[i + 5]] | kSpecial[p[i + 6]] | kSpecial[p[i + 7]])) {
      i += 8;
      continue;
    }
    if (kSpecial[p[i]] && (i == 0 || p[i - 1] != '\\')) {
      out.append(text.data() + run, i - run);
      out.push_back('\\');
      run = i;
    }
    ++i;
  }
  out.append(text.data() + run, n - run);
}

// Balances the braces of out[from..]: a closing brace without an opening
// partner is dropped and every brace still open at the end is closed, so a
// stray brace in a value can neither end the entry early nor swallow the next.
void balance_tail(std::string& out, std::size_t from) {
  const std::size_t n = out.size() - from;
  if (std::memchr(out.data() + from, '{', n) == nullptr &&
      std::memchr(out.data() + from, '}', n) == nullptr) {
    return;
  }
  std::size_t depth = 0;
  std::size_t w = from;
  for (std::size_t r = from; r < out.size(); ++r) {
    const char c = out[r];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) continue;
      --depth;
    }
    out[w++] = c;
  }
  out.resize(w);
  out.append(depth, '}');
}

bool year_is_bare(std::string_view year) {
  return std::all_of(year.begin(), year.end(), [](char c) {
    return morvanel_bytes::is_digit(static_cast<unsigned char>(c));
  });
}

namespace {

// Collects the field texts of one entry, one after another in `buf`, each
// with its name; the buffers are reused from one entry to the next. A
// `plain` writer keeps the values as text for the record table instead:
// no braces around them, no escapes, keywords joined by "; ", and no url
// (the table takes its links from the raw values).
struct FieldWriter {
  std::string buf;
  std::vector<FieldText> fields;
  bool plain = false;

  void clear() {
    buf.clear();
    fields.clear();
  }
  // Records buf[begin..] as the text of field `name`.
  void close(std::string_view name, std::size_t begin) {
    fields.push_back({name, begin, buf.size()});
  }
  // "{" + escaped, balanced, trimmed text + "}"; nothing for empty text.
  void braced(std::string_view name, std::string_view text) {
    text = morvanel_bytes::trim_view(text);
    if (text.empty()) return;
    if (plain) return bare(name, text);
    const std::size_t begin = buf.size();
    buf.push_back('{');
    append_escaped(buf, text);
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    close(name, begin);
  }
  // "{" + balanced text + "}", not escaped (pages, DOI, URL).
  void verbatim(std::string_view name, std::string_view text) {
    if (plain) return bare(name, text);
    const std::size_t begin = buf.size();
    buf.push_back('{');
    buf.append(text);
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    close(name, begin);
  }
  // Names or keywords: every piece of every value, escaped and joined. An
  // organisation among names is braced whole, so that BibTeX keeps it one
  // name.
  void list(std::string_view name, const ValueList* values, std::string_view sep,
            bool names = false) {
    if (values == nullptr) return;
    const std::size_t begin = buf.size();
    if (!plain) buf.push_back('{');
    bool any = false;
    for (const std::string& v : *values) {
      for_each_piece(v, [&](std::string_view piece) {
        if (any) buf.append(sep);
        const bool whole = names && morvanel_names::is_corporate_name(piece);
        if (whole) buf.push_back('{');
        if (plain) {
          buf.append(piece);
        } else {
          append_escaped(buf, piece);
        }
        if (whole) buf.push_back('}');
        any = true;
      });
    }
    if (!any) {
      buf.resize(begin);
      return;
    }
    if (plain) return close(name, begin);
    balance_tail(buf, begin + 1);
    buf.push_back('}');
    close(name, begin);
  }
  void keywords(const ValueList* values) { list("keywords", values, plain ? "; " : ", "); }
  // The value as it stands.
  void bare(std::string_view name, std::string_view text) {
    const std::size_t begin = buf.size();
    buf.append(text);
    close(name, begin);
  }
  // The title in double braces, so that a reader keeps its capitals.
  void title(std::string_view text) {
    if (text.empty()) return;
    if (plain) return bare("title", text);
    const std::size_t begin = buf.size();
    buf += "{{";
    append_escaped(buf, text);
    balance_tail(buf, begin + 2);
    buf += "}}";
    close("title", begin);
  }
  // The year is written bare only when it is all digits. Any other bare
  // word ("n.d.", "forthcoming") is a macro to BibTeX, and an undefined one
  // loses the year in every document that cites the entry.
  void year(std::string_view text) {
    text = morvanel_bytes::trim_view(text);
    if (text.empty()) return;
    if (!plain && !year_is_bare(text)) {
      braced("year", text);
      return;
    }
    const std::size_t begin = buf.size();
    buf.append(text);
    close("year", begin);
  }
  // The DOI without a resolver or "doi:" prefix.
  void doi(std::string_view text) {
    if (text.empty()) return;
    static constexpr std::array<std::string_view, 6> kDoiPrefixes = {"https://doi.org/",
                                                                     "http://doi.org/",
                                                                     "https://dx.doi.org/",
                                                                     "http://dx.doi.org/",
                                                                     "doi:",
                                                                     "DOI:"};
    for (const std::string_view prefix : kDoiPrefixes) {
      if (text.substr(0, prefix.size()) == prefix) {
        text.remove_prefix(prefix.size());
        break;
      }
    }
    verbatim("doi", morvanel_bytes::trim_view(text));
  }
};

// Buffers reused from one entry to the next within a conversion.
struct EntryScratch {
  FieldWriter fields;
  std::string type_source;  // the ref_type whose entry type is `type`
  std::string_view type;
};

// The entry type of `rec`; exports repeat a handful of reference types, so
// the last one is kept.
std::string_view cached_type(const TaggedRecord& rec, EntryScratch& sc) {
  if (sc.type.empty() || sc.type_source != rec.ref_type) {
    sc.type = type_of(rec.ref_type);
    sc.type_source = rec.ref_type;
  }
  return sc.type;
}

// The fields of an entry of type `t`, in the order they are written. To
// write a new field, add its tag to the slots of refs_record.h and one line
// here.
void collect_fields(std::string_view t, const TagIndex& ix, FieldWriter& w) {
  w.clear();
  w.list("author", ix[kA1], " and ", true);
  w.list("editor", ix[kA2], " and ", true);
  w.title(first(ix, kT1));
  if (t == "article") {
    w.braced("journal", first_of(ix, {kJF, kJO, kT2, kJA}));
  } else if (t == "incollection" || t == "inproceedings") {
    w.braced("booktitle", first_of(ix, {kT2, kJF}));
  } else if (t == "book") {
    w.braced("series", first(ix, kT3));
  }
  w.year(year_of(ix));
  w.braced("volume", first(ix, kVO));
  w.braced("number", first_of(ix, {kIS, kIP}));
  const std::string pages = range_of(ix);
  if (!pages.empty()) w.verbatim("pages", pages);
  w.braced("edition", first(ix, kED));
  w.braced(t == "phdthesis"    ? "school"
           : t == "techreport" ? "institution"
                               : "publisher",
           first(ix, kPB));
  w.braced("address", first(ix, kPP));
  w.braced(t == "article" ? "issn" : "isbn", first(ix, kSN));
  w.doi(first(ix, kDO));
  if (!w.plain) {
    const std::string_view url = first_of(ix, {kLK, kUL});
    if (!url.empty()) w.verbatim("url", url);
  }
  w.keywords(ix[kK1]);
  w.braced("abstract", first(ix, kAB));
  w.braced("note", first(ix, kNO));
  w.braced("language", first(ix, kLA));
}

// One entry: its fields first, then its key (which joins `used`).
std::string write_entry(const TaggedRecord& rec, UsedKeys& used, EntryScratch& sc) {
  const std::string_view t = cached_type(rec, sc);
  const TagIndex ix = index_tags(rec);
  collect_fields(t, ix, sc.fields);
  const std::string key = key_for(ix, used);
  return render_entry(t, key, sc.fields.buf, sc.fields.fields);
}

}  // namespace

// "@t{key,\n", one aligned "  name = text" line per field, "}\n": laid out
// into space of the exact size, so at most one allocation and plain copies.
void append_entry(std::string& out, std::string_view t, std::string_view key,
                  const std::string& buf, const std::vector<FieldText>& fields) {
  std::size_t width = 0;
  std::size_t size = 1 + t.size() + 1 + key.size() + 2 + 2;  // "@t{key,\n" ... "}\n"
  for (const FieldText& f : fields) width = std::max(width, f.name.size());
  for (const FieldText& f : fields) size += 2 + width + 3 + (f.end - f.begin) + 2;
  if (!fields.empty()) size -= 1;  // no comma after the last field
  const std::size_t start = out.size();
  out.resize(start + size);
  char* p = &out[start];
  auto put = [&p](const char* data, std::size_t len) {
    std::memcpy(p, data, len);
    p += len;
  };
  *p++ = '@';
  put(t.data(), t.size());
  *p++ = '{';
  put(key.data(), key.size());
  *p++ = ',';
  *p++ = '\n';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldText& f = fields[i];
    *p++ = ' ';
    *p++ = ' ';
    put(f.name.data(), f.name.size());
    std::memset(p, ' ', width - f.name.size());
    p += width - f.name.size();
    put(" = ", 3);
    put(buf.data() + f.begin, f.end - f.begin);
    if (i + 1 < fields.size()) *p++ = ',';
    *p++ = '\n';
  }
  *p++ = '}';
  *p++ = '\n';
}

std::string render_entry(std::string_view t, std::string_view key, const std::string& buf,
                         const std::vector<FieldText>& fields) {
  std::string out;
  append_entry(out, t, key, buf, fields);
  return out;
}

void plain_fields(std::string_view t, const TagIndex& ix, std::string& buf,
                  std::vector<FieldText>& fields) {
  FieldWriter w;
  w.plain = true;
  w.buf.swap(buf);
  w.fields.swap(fields);
  collect_fields(t, ix, w);
  w.buf.swap(buf);
  w.fields.swap(fields);
}

std::string bibtex_entry(const TaggedRecord& rec, UsedKeys& used) {
  EntryScratch sc;
  return write_entry(rec, used, sc);
}

std::vector<std::string> convert_lines(const Lines& lines) {
  // Each record is written as soon as it is complete and its memory reused
  // for the next: the entries come out exactly as from the full record list,
  // without holding every record at once.
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line ? line->size() : 0;
  // Records of real exports take a few hundred bytes or more; sizing the
  // key set up front spares rehashing it while it grows.
  UsedKeys used;
  used.reserve(bytes / 256 + 16);
  EntryScratch sc;
  std::vector<std::string> entries;
  const RecordSink write = [&](TaggedRecord& rec) {
    entries.push_back(write_entry(rec, used, sc));
  };
  if (is_ris(lines)) {
    read_ris(lines, write, true);
  } else {
    read_refworks(lines, write, true);
  }
  return entries;
}

}  // namespace morvanel_refs
