// R adapter of cited references: splits and parses the reference fields of a
// table into one row per reference, and links references and records to
// cited works.
#include "cited_link.h"
#include "cited_parse.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

using StringColumns = std::vector<std::vector<std::string>>;

// A named list of UTF-8 character columns, after `lead` numeric columns that
// the caller fills in. Nothing inside throws (see unwind_protect).
SEXP string_list(const StringColumns& cols, const std::vector<const char*>& names,
                 const std::vector<std::vector<double>>& lead) {
  // Rcpp::stop throws a C++ exception, which must not cross R's C frames, so over-long values are
  // refused here, before the protected block starts.
  for (const auto& col : cols) {
    for (const std::string& s : col) {
      if (s.size() > static_cast<std::size_t>(R_LEN_T_MAX)) Rcpp::stop("A value is too long.");
    }
  }
  return morvanel_r::unwind_protect([&] {
    // `names` must hold one entry per column, numeric ones first: cited_link_cpp passes three
    // numeric columns and one character column, so k is 4 and "evidence" lands at index 3.
    const R_xlen_t k = static_cast<R_xlen_t>(lead.size() + cols.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, k));
    for (R_xlen_t j = 0; j < k; ++j) SET_STRING_ELT(nm, j, Rf_mkChar(names[j]));
    for (std::size_t j = 0; j < lead.size(); ++j) {
      SEXP v = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(lead[j].size()));
      // Storing the vector in the protected `out` straight away keeps it reachable, so it needs no
      // PROTECT of its own; mk_utf8 allocates for each string in the loop further down, and a
      // loose vector could be collected there.
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(j), v);
      std::copy(lead[j].begin(), lead[j].end(), REAL(v));
    }
    for (std::size_t j = 0; j < cols.size(); ++j) {
      SEXP v = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(cols[j].size()));
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(lead.size() + j), v);
      for (std::size_t i = 0; i < cols[j].size(); ++i) {
        SET_STRING_ELT(v, static_cast<R_xlen_t>(i), morvanel_r::mk_utf8(cols[j][i]));
      }
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
  });
}

// The values of one field over the parts (the references, then the
// records), end to end; NA is empty.
std::vector<std::string_view> views(Rcpp::List parts, const char* name) {
  // The views borrow the bytes of R's strings, so the columns in `parts` must stay alive for as
  // long as the result is used.
  std::vector<std::string_view> out;
  for (R_xlen_t k = 0; k < parts.size(); ++k) {
    Rcpp::List part(parts[k]);
    SEXP x = part[name];
    if (TYPEOF(x) != STRSXP) Rcpp::stop("column `%s` must be a character vector", name);
    for (R_xlen_t i = 0; i < Rf_xlength(x); ++i) {
      SEXP ch = STRING_ELT(x, i);
      // An NA still takes a slot, as an empty view, so position i means the same item in every
      // field. NA and "" cannot be told apart afterwards.
      out.push_back(ch == NA_STRING ? std::string_view() : morvanel_r::char_view(ch));
    }
  }
  return out;
}

}  // namespace

namespace {

// Bounds both the parsed references held in C++ memory at once and the work between two interrupt
// checks: 40000 references go in chunks of 16384, 16384 and 7232.
constexpr std::size_t kParseChunk = 16384;

// The order is a contract with fill_parsed, which writes by position: 0 is the row, 1 the form, 2
// to 10 the nine parsed fields and 11 the raw text. "doi_alt" receives the member doi2.
const char* const kParseNames[] = {"row",  "form", "author",  "year",  "source", "volume",
                                   "page", "doi",  "doi_alt", "title", "lens",   "raw"};
// Must equal the number of names above, since parse_table reads that many of them.
constexpr R_xlen_t kParseColumns = 12;
// fill_parsed indexes these by the integer value of a reference's form, so their order must follow
// that enumeration.
const char* const kFormNames[] = {"wos", "scopus", "scopus_old", "lens", "other"};

// The list the references are written into: integer rows, then character
// columns; a missing value is NA.
SEXP parse_table(R_xlen_t n) {
  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, kParseColumns));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, kParseColumns));
    for (R_xlen_t j = 0; j < kParseColumns; ++j) {
      SET_STRING_ELT(nm, j, Rf_mkChar(kParseNames[j]));
      // R does not clear a new integer vector, so the row column holds arbitrary values until
      // fill_parsed has written every position.
      SET_VECTOR_ELT(out, j, Rf_allocVector(j == 0 ? INTSXP : STRSXP, n));
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
  });
}

// May allocate and may raise an R error through mk_utf8, so it belongs inside unwind_protect only.
SEXP na_or_utf8(const std::string& s) { return s.empty() ? NA_STRING : morvanel_r::mk_utf8(s); }

// Writes parsed references from position `at` on. Only R's API is called.
void fill_parsed(SEXP out, SEXP forms, R_xlen_t at, const std::vector<int>& rows,
                 const std::vector<std::string_view>& raws,
                 const std::vector<morvanel_cited::CitedRef>& refs) {
  morvanel_r::unwind_protect([&] {
    int* row = INTEGER(VECTOR_ELT(out, 0));
    for (std::size_t k = 0; k < refs.size(); ++k) {
      // `k` counts within the chunk and `i` within the whole table: with `at` 16384, k = 5 writes
      // row 16389. `refs` is indexed by k, but `rows` and `raws` by i.
      const R_xlen_t i = at + static_cast<R_xlen_t>(k);
      const morvanel_cited::CitedRef& ref = refs[k];
      row[i] = rows[static_cast<std::size_t>(i)];
      SET_STRING_ELT(VECTOR_ELT(out, 1), i, STRING_ELT(forms, static_cast<int>(ref.form)));
      // A plain array of pointers needs no heap memory, as the protected block requires. Its order
      // must match columns 2 to 10.
      const std::string* field[] = {&ref.author, &ref.year, &ref.source, &ref.volume, &ref.page,
                                    &ref.doi,    &ref.doi2, &ref.title,  &ref.lens};
      for (R_xlen_t j = 0; j < 9; ++j)
        SET_STRING_ELT(VECTOR_ELT(out, j + 2), i, na_or_utf8(*field[j]));
      // The raw text bypasses na_or_utf8, so an empty one would be stored as "" and not as NA.
      SET_STRING_ELT(VECTOR_ELT(out, 11), i,
                     morvanel_r::mk_utf8(raws[static_cast<std::size_t>(i)]));
    }
    return R_NilValue;
  });
}

}  // namespace

// One row per reference of the fields: the citing row (1-based), its form
// and fields, and the reference as written. The references are parsed a
// chunk at a time and written straight into R's vectors.
SEXP cited_parse_cpp(Rcpp::CharacterVector fields) {
  const auto field_views = morvanel_r::line_views(fields);
  std::vector<std::string_view> raws;
  std::vector<int> rows;
  for (std::size_t r = 0; r < field_views.size(); ++r) {
    if (r % 4096 == 0) morvanel_r::check_interrupt();
    // An NA field adds no rows, yet `r` still advances: fields holding two references, NA and one
    // reference give the rows 1, 1, 3.
    if (!field_views[r]) continue;
    const bool periods = morvanel_cited::periodSeparated(*field_views[r]);
    for (std::string_view raw : morvanel_cited::splitReferences(*field_views[r], periods)) {
      raws.push_back(raw);
      rows.push_back(static_cast<int>(r + 1));
    }
  }
  // Splitting everything first gives the exact row count, so R's vectors are allocated once and
  // never grown.
  const auto n = static_cast<R_xlen_t>(raws.size());
  Rcpp::RObject out(parse_table(n));
  Rcpp::CharacterVector forms(std::begin(kFormNames), std::end(kFormNames));
  std::vector<morvanel_cited::CitedRef> refs;
  for (std::size_t at = 0; at < raws.size(); at += kParseChunk) {
    morvanel_r::check_interrupt();
    refs.clear();
    for (std::size_t k = at; k < raws.size() && k < at + kParseChunk; ++k) {
      // Parsing fills C++ strings and may throw, so it happens here and not inside fill_parsed's
      // protected block.
      refs.push_back(morvanel_cited::parseReference(raws[k]));
    }
    fill_parsed(out, forms, static_cast<R_xlen_t>(at), rows, raws, refs);
  }
  return out;
}

SEXP cited_link_cpp(Rcpp::List items, Rcpp::CharacterVector abbrev_full,
                    Rcpp::CharacterVector abbrev_short) {
  morvanel_cited::LinkItems in;
  // `fields` and `names` run in parallel: entry j of one is filled from the column named by entry
  // j of the other.
  std::vector<std::string_view>* fields[] = {&in.author,     &in.year,   &in.source,
                                             &in.alt_source, &in.volume, &in.page,
                                             &in.doi,        &in.doi2,   &in.lens};
  const char* names[] = {"author", "year", "source", "alt_source", "volume",
                         "page",   "doi",  "doi2",   "lens"};
  for (std::size_t j = 0; j < 9; ++j) *fields[j] = views(items, names[j]);
  const std::size_t n = in.author.size();
  for (std::size_t j = 1; j < 9; ++j) {
    if (fields[j]->size() != n) Rcpp::stop("column `%s` must have the items' length", names[j]);
  }
  morvanel_cited::AbbrevTable table;
  // Wrapping the two vectors as a list with a single part lets views() read the abbreviation table
  // the same way as the items.
  Rcpp::List abbrev = Rcpp::List::create(
      Rcpp::List::create(Rcpp::Named("full") = abbrev_full, Rcpp::Named("abbrev") = abbrev_short));
  table.full = views(abbrev, "full");
  table.abbrev = views(abbrev, "abbrev");
  morvanel_cited::LinkResult res =
      morvanel_cited::linkCited(in, table, &morvanel_r::check_interrupt);
  std::vector<double> work(res.work.begin(), res.work.end());
  std::vector<double> rule(res.rule.begin(), res.rule.end());
  std::vector<double> partner(n);
  // Adding 1 turns a C++ position into an R row number, so 4 becomes 5.
  for (std::size_t i = 0; i < n; ++i) partner[i] = static_cast<double>(res.partner[i] + 1);
  std::vector<std::string> evidence(n);
  // The evidence strings are built before string_list is called, because its protected block may
  // only read finished data.
  for (std::size_t i = 0; i < n; ++i) evidence[i] = morvanel_cited::linkEvidence(in, res, i);
  StringColumns cols{std::move(evidence)};
  return string_list(cols, {"work", "rule", "partner", "evidence"}, {work, rule, partner});
}
