// R adapter of the XML row reader (xml_rows.h): one string of XML in, the
// rows of its records out as a list of plain vectors.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "r_host.h"
#include "r_routines.h"
#include "xml_rows.h"

using morvanel_xml::Rows;
using morvanel_xml::Span;

namespace {

// The strings of a character vector, NA refused.
std::vector<std::string> strings_of(const Rcpp::CharacterVector& x, const char* what) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(x.size()));
  for (R_xlen_t i = 0; i < x.size(); ++i) {
    // NA_STRING is itself a string object with the bytes "NA", so without this test a missing
    // value would pass as that text.
    if (STRING_ELT(x, i) == NA_STRING) {
      throw std::invalid_argument(std::string("NA in the ") + what + ".");
    }
    out.emplace_back(morvanel_r::char_view(STRING_ELT(x, i)));
  }
  return out;
}

// Frees the memory of `v` without allocating.
template <class T>
void release(std::vector<T>& v) {
  // The temporary takes over the buffer and frees it at the end of the statement; clear() would
  // keep the capacity.
  std::vector<T>().swap(v);
}

// Empties `x` once it is copied, so a caller must not read it afterwards. The cast does not check
// the range, so the values must fit an int. The result comes back unprotected and has to be
// attached or protected before the next allocation.
SEXP int_vector(std::vector<std::int64_t>& x) {
  SEXP out = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) INTEGER(out)[i] = static_cast<int>(x[i]);
  release(x);
  UNPROTECT(1);
  return out;
}

SEXP int_vector(std::vector<std::int32_t>& x) {
  SEXP out = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) INTEGER(out)[i] = x[i];
  release(x);
  UNPROTECT(1);
  return out;
}

// Each span is an offset and a length into `arena`: offset 4 with length 3 reads bytes 4 to 6. A
// missing span becomes NA, while a present one of length 0 becomes an empty string. The spans are
// freed here but the arena is not, as other spans may still point into it.
SEXP span_vector(std::vector<Span>& spans, const std::string& arena) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(spans.size())));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                   s.missing() ? NA_STRING
                               : morvanel_r::mk_utf8(std::string_view(arena).substr(
                                     static_cast<std::size_t>(s.offset), s.length)));
  }
  release(spans);
  UNPROTECT(1);
  return out;
}

SEXP string_vector(const std::vector<std::string>& x) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) {
    SET_STRING_ELT(out, static_cast<R_xlen_t>(i), morvanel_r::mk_utf8(x[i]));
  }
  UNPROTECT(1);
  return out;
}

// The elements start as NULL, and the caller fills them by index in the order of `names`.
SEXP named_list(const std::vector<const char*>& names) {
  const auto n = static_cast<R_xlen_t>(names.size());
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
  Rf_setAttrib(out, R_NamesSymbol, nm);
  UNPROTECT(2);
  return out;
}

// The rows as R vectors; each part of `r` is freed once copied, so that
// the rows are not held twice. Each attribute is a list of the rows that
// have it and its values there.
SEXP rows_to_r(Rows& r, const std::vector<std::string>& attribute_names) {
  // The order of these names fixes the indexes 0 to 11 used below, so inserting a name shifts
  // every later index.
  SEXP out =
      PROTECT(named_list({"record", "parent", "node", "name", "text", "attributes", "node_paths",
                          "names", "at_record_path", "warnings", "error", "nested"}));
  SET_VECTOR_ELT(out, 0, int_vector(r.record));
  SET_VECTOR_ELT(out, 1, int_vector(r.parent));
  SET_VECTOR_ELT(out, 2, int_vector(r.node));
  SET_VECTOR_ELT(out, 3, int_vector(r.name));
  SET_VECTOR_ELT(out, 4, span_vector(r.text, r.arena));
  // The text spans were the last use of this arena, so it can go before the attributes are built;
  // those read from `attribute_arena`.
  std::string().swap(r.arena);
  SEXP attrs = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(r.attributes.size())));
  for (std::size_t a = 0; a < r.attributes.size(); ++a) {
    // Protected only until it is attached to `attrs`, which then keeps it alive, so the protect
    // stack does not grow with the number of attributes.
    SEXP column = PROTECT(named_list({"row", "value"}));
    SET_VECTOR_ELT(column, 0, int_vector(r.attributes[a].row));
    SET_VECTOR_ELT(column, 1, span_vector(r.attributes[a].value, r.attribute_arena));
    SET_VECTOR_ELT(attrs, static_cast<R_xlen_t>(a), column);
    UNPROTECT(1);
  }
  Rf_setAttrib(attrs, R_NamesSymbol, string_vector(attribute_names));
  SET_VECTOR_ELT(out, 5, attrs);
  SET_VECTOR_ELT(out, 6, string_vector(r.node_paths));
  SET_VECTOR_ELT(out, 7, string_vector(r.names));
  SEXP at = PROTECT(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(r.at_record_path.size())));
  for (std::size_t i = 0; i < r.at_record_path.size(); ++i) {
    LOGICAL(at)[i] = r.at_record_path[i] ? TRUE : FALSE;
  }
  SET_VECTOR_ELT(out, 8, at);
  SET_VECTOR_ELT(out, 9, string_vector(r.warnings));
  // An empty error text is reported as NA.
  SET_VECTOR_ELT(
      out, 10,
      r.error.empty() ? Rf_ScalarString(NA_STRING) : Rf_ScalarString(morvanel_r::mk_utf8(r.error)));
  SET_VECTOR_ELT(out, 11, Rf_ScalarLogical(r.nested ? TRUE : FALSE));
  // Balances `out`, `attrs` and `at`; each `column` was already released in the loop.
  UNPROTECT(3);
  return out;
}

}  // namespace

SEXP xml_rows_cpp(Rcpp::CharacterVector text, Rcpp::CharacterVector paths,
                  Rcpp::LogicalVector keep_text, Rcpp::CharacterVector path_attributes,
                  Rcpp::CharacterVector record_paths, Rcpp::CharacterVector record_name,
                  Rcpp::CharacterVector parenthesised, bool huge) {
  if (text.size() != 1 || STRING_ELT(text, 0) == NA_STRING) {
    throw std::invalid_argument("The XML text must be one string.");
  }
  // The three vectors are parallel, one text flag and one attribute string per path. The single
  // record name is what makes the [0] below valid.
  if (keep_text.size() != paths.size() || path_attributes.size() != paths.size() ||
      record_name.size() != 1) {
    throw std::invalid_argument("The paths, their text flags and attributes must match.");
  }
  morvanel_xml::RowQuery query;
  query.paths = strings_of(paths, "paths");
  // Comparing with TRUE makes an NA flag count as false.
  for (R_xlen_t i = 0; i < keep_text.size(); ++i) query.text.push_back(keep_text[i] == TRUE);
  // The attributes of a path are named in one string, separated by spaces.
  for (const std::string& names : strings_of(path_attributes, "attributes")) {
    // Each distinct attribute name gets the index of its first appearance, shared by all paths.
    // The strings "id lang" and "lang type" give the attributes id, lang, type and the ids {0, 1}
    // and {1, 2}. An empty string adds an empty list, which keeps `path_attributes` aligned with
    // `paths`.
    std::vector<int> ids;
    std::istringstream words(names);
    for (std::string w; words >> w;) {
      std::size_t k = 0;
      while (k < query.attributes.size() && query.attributes[k] != w) ++k;
      if (k == query.attributes.size()) query.attributes.push_back(w);
      ids.push_back(static_cast<int>(k));
    }
    query.path_attributes.push_back(std::move(ids));
  }
  query.record_paths = strings_of(record_paths, "record paths");
  query.record_name = strings_of(record_name, "record name")[0];
  query.parenthesised = strings_of(parenthesised, "parenthesised names");
  query.huge = huge;
  Rows rows = morvanel_xml::read_rows(morvanel_r::char_view(STRING_ELT(text, 0)), query);
  // Checked before any R object is built, since the row vectors are integer vectors filled by an
  // unchecked cast.
  if (rows.record.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("Too many elements for R.");
  }
  if (rows.too_long) throw std::length_error("A value is too long for an R string.");
  // `rows` is captured by reference because the conversion empties it as it goes; it cannot be
  // used again afterwards.
  return morvanel_r::unwind_protect([&]() { return rows_to_r(rows, query.attributes); });
}
