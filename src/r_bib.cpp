// R adapter of the BibTeX reader: lines in, entry table out.
#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bib_core.h"
#include "bytes.h"
#include "r_host.h"
#include "r_routines.h"

using morvanel_bib::BibEntry;

namespace {

// Builds the data frame. Reads `entries` and `layout` only, so an R error
// while allocating leaves nothing of ours behind; writes only into `buf`,
// whose capacity already holds the longest value, so nothing here throws.
// (Over 40 lines: one R allocation sequence under a single PROTECT count.)
SEXP build_table(const std::vector<BibEntry>& entries, const morvanel_bib::ColumnLayout& layout,
                 bool clean_values, std::string& buf) {
  const R_xlen_t n_rows = static_cast<R_xlen_t>(entries.size());
  const R_xlen_t n_cols = static_cast<R_xlen_t>(layout.names.size());
  SEXP table = PROTECT(Rf_allocVector(VECSXP, n_cols));
  for (R_xlen_t c = 0; c < n_cols; ++c) {
    SEXP col = Rf_allocVector(STRSXP, n_rows);
    SET_VECTOR_ELT(table, c, col);
    for (R_xlen_t r = 0; r < n_rows; ++r) SET_STRING_ELT(col, r, NA_STRING);
  }
  SEXP type_col = VECTOR_ELT(table, 0);
  SEXP key_col = VECTOR_ELT(table, 1);
  std::size_t f_index = 0;
  for (R_xlen_t r = 0; r < n_rows; ++r) {
    const BibEntry& e = entries[static_cast<std::size_t>(r)];
    SET_STRING_ELT(type_col, r, morvanel_r::mk_utf8(e.type));
    SET_STRING_ELT(key_col, r, morvanel_r::mk_utf8(e.key));
    for (const auto& f : e.fields) {
      SEXP col = VECTOR_ELT(table, layout.field_cols[f_index++]);
      if (clean_values) {
        morvanel_bib::clean_value_into(f.value, buf);
        SET_STRING_ELT(col, r, morvanel_r::mk_utf8(buf));
      } else {
        SET_STRING_ELT(col, r, morvanel_r::mk_utf8(f.value));
      }
    }
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_cols));
  for (R_xlen_t c = 0; c < n_cols; ++c) {
    SET_STRING_ELT(names, c, Rf_mkChar(layout.names[static_cast<std::size_t>(c)].c_str()));
  }
  Rf_setAttrib(table, R_NamesSymbol, names);
  Rf_setAttrib(table, R_ClassSymbol, Rf_mkString("data.frame"));
  SEXP row_names;
  if (n_rows == 0) {
    row_names = PROTECT(Rf_allocVector(INTSXP, 0));
  } else {
    row_names = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(row_names)[0] = NA_INTEGER;
    INTEGER(row_names)[1] = -static_cast<int>(n_rows);
  }
  Rf_setAttrib(table, R_RowNamesSymbol, row_names);
  UNPROTECT(3);
  return table;
}

// What ended before its closing delimiter, in text order: entries and
// directives, each with its offset and what the warning calls it (an
// entry's key, or "@string" and the like).
struct CutShort {
  std::size_t at;
  std::string_view label;
};

std::vector<CutShort> cut_short(const std::vector<BibEntry>& entries,
                                const std::vector<morvanel_bib::DirectiveCut>& directives) {
  std::vector<CutShort> cut;
  for (const BibEntry& e : entries) {
    if (e.cut_short) cut.push_back(CutShort{e.at, e.key});
  }
  const std::size_t n_entries = cut.size();
  for (const auto& d : directives) cut.push_back(CutShort{d.at, d.kind});
  std::inplace_merge(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(n_entries), cut.end(),
                     [](const CutShort& a, const CutShort& b) { return a.at < b.at; });
  return cut;
}

// Places in the text, with the labels the warnings give them: what
// attach_places() hands to R.
struct Placed {
  std::vector<morvanel_bib::TextPlace> places;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> fields;  // empty, or one per place
};

// The attribute `attr`: list(element, line, key) and, when `p` has fields,
// field; element and line 1-based, so that the R side can name the file and
// line of each.
void attach_places(SEXP table, const char* attr, const Placed& p) {
  const R_xlen_t n = static_cast<R_xlen_t>(p.places.size());
  const int n_cols = p.fields.empty() ? 3 : 4;
  SEXP info = PROTECT(Rf_allocVector(VECSXP, n_cols));
  SEXP element = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(info, 0, element);
  SEXP line = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(info, 1, line);
  SEXP key = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(info, 2, key);
  SEXP field = n_cols == 4 ? Rf_allocVector(STRSXP, n) : R_NilValue;
  if (n_cols == 4) SET_VECTOR_ELT(info, 3, field);
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    REAL(element)[i] = static_cast<double>(p.places[k].element);
    REAL(line)[i] = static_cast<double>(p.places[k].line);
    SET_STRING_ELT(key, i, morvanel_r::mk_utf8(p.keys[k]));
    if (n_cols == 4) SET_STRING_ELT(field, i, morvanel_r::mk_utf8(p.fields[k]));
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_cols));
  const char* labels[] = {"element", "line", "key", "field"};
  for (int j = 0; j < n_cols; ++j) SET_STRING_ELT(names, j, Rf_mkChar(labels[j]));
  Rf_setAttrib(info, R_NamesSymbol, names);
  Rf_setAttrib(table, Rf_install(attr), info);
  UNPROTECT(2);
}

// Where each of `offsets` lies in `lines`, as element and line.
std::vector<morvanel_bib::TextPlace> places_of(SEXP lines,
                                               const std::vector<std::size_t>& offsets) {
  if (offsets.empty()) return {};
  return morvanel_bib::place_offsets(morvanel_r::line_views(lines), offsets);
}

// The entry table of `lines`. With `list_names` (sorted), repeated fields
// are merged as merge_repeated() does and the attribute "repeated" names
// those that kept their last value; without, a repeated field silently
// keeps its last value.
SEXP parse_table(SEXP lines, bool clean_values, const std::vector<std::string>* list_names) {
  std::vector<std::optional<std::string_view>> views = morvanel_r::line_views(lines);
  // One whole text (what read_refs() and read_bib() of one file give) is
  // scanned where R holds it rather than copied with a line feed added; the
  // one value that could see that line feed gets it below.
  const bool in_place = list_names != nullptr && views.size() == 1 && views[0].has_value();
  const std::string joined = in_place ? std::string() : morvanel_bib::join_lines(views);
  const std::string_view text = in_place ? morvanel_bytes::strip_bom(*views[0]) : joined;
  views = {};
  morvanel_bib::BibScanner sc = morvanel_bib::make_scanner(text);
  // The macro bound as the joined text, one line feed longer, would have it.
  if (in_place) sc.expand_limit += morvanel_bib::kExpandPerByte;
  // The entries' values are views into `text` and the scanner's storage,
  // so both stay alive until the table is built.
  std::vector<BibEntry> entries = morvanel_bib::scan_entries(sc);
  if (in_place && sc.open_at_end && !entries.empty() && !entries.back().fields.empty()) {
    std::string& value = sc.owned.emplace_back(entries.back().fields.back().value);
    value.push_back('\n');
    entries.back().fields.back().value = value;
  }
  std::vector<morvanel_bib::RepeatedField> repeated;
  if (list_names != nullptr) repeated = morvanel_bib::merge_repeated(entries, sc, *list_names);
  const morvanel_bib::ColumnLayout layout = morvanel_bib::collect_columns(entries);
  if (entries.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("Too many entries for a data frame.");
  }
  // What was cut short or repeated, placed by element and line before
  // anything is allocated in R.
  Placed cut;
  std::vector<std::size_t> offsets;
  for (const CutShort& c : cut_short(entries, sc.cut_directives)) {
    offsets.push_back(c.at);
    cut.keys.push_back(c.label);
  }
  cut.places = places_of(lines, offsets);
  Placed rep;
  offsets.clear();
  for (const auto& r : repeated) {
    offsets.push_back(entries[r.entry].at);
    rep.keys.push_back(entries[r.entry].key);
    rep.fields.push_back(r.name);
  }
  rep.places = places_of(lines, offsets);
  // Nothing may throw inside unwind_protect (see r_host.h), so the cleaning
  // buffer gets its full size here: a cleaned value is never longer than the
  // raw one, so the longest raw value bounds every cleaned value.
  std::string buf;
  if (clean_values) {
    std::size_t longest = 0;
    for (const BibEntry& e : entries) {
      for (const auto& f : e.fields) longest = std::max(longest, f.value.size());
    }
    buf.reserve(longest);
  }
  return morvanel_r::unwind_protect([&]() {
    SEXP table = PROTECT(build_table(entries, layout, clean_values, buf));
    if (!cut.places.empty()) attach_places(table, "cut_short", cut);
    if (!rep.places.empty()) attach_places(table, "repeated", rep);
    UNPROTECT(1);
    return table;
  });
}

}  // namespace

SEXP bib_parse_cpp(Rcpp::CharacterVector lines, bool clean_values) {
  return parse_table(lines, clean_values, nullptr);
}

SEXP bib_read_cpp(Rcpp::CharacterVector lines, bool clean_values,
                  std::vector<std::string> list_fields) {
  std::sort(list_fields.begin(), list_fields.end());
  SEXP table = parse_table(lines, clean_values, &list_fields);
#if defined(__GLIBC__)
  R_xlen_t bytes = 0;
  for (R_xlen_t i = 0; i < lines.size(); ++i) {
    if (STRING_ELT(lines, i) != NA_STRING) bytes += Rf_xlength(STRING_ELT(lines, i));
  }
  // The scanner's entries, freed by now, lie among R's own allocations,
  // where the C library keeps them from the system; handing them back keeps
  // them from adding to the peak of what the table's cleaning allocates.
  // Worth it for a large text only. (Nothing here allocates in R: `table`
  // needs no protection.)
  if (bytes > (R_xlen_t{4} << 20)) malloc_trim(0);
#endif
  return table;
}
