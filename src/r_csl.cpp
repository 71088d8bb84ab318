// R adapter of the CSL-JSON reader: the text in; out a list of the item
// count, the places of items left out, and the variables in order of first
// appearance with one character column each. A malformed text gives
// list(error = message) instead.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "csl_read.h"
#include "csl_write.h"
#include "r_host.h"
#include "r_routines.h"

using morvanel_csl::CslTable;
using morvanel_csl::Span;

namespace {

SEXP span_utf8(const CslTable& t, Span s) {
  return s.length < 0 ? NA_STRING : morvanel_r::mk_utf8(t.value(s));
}

SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> items) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(items.size())));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(items.size())));
  R_xlen_t i = 0;
  for (const auto& [name, value] : items) {
    SET_VECTOR_ELT(out, i, value);
    SET_STRING_ELT(names, i++, Rf_mkChar(name));
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

// One character column per text or date variable, the cells written in
// document order so that the last of a repeated variable stays.
SEXP columns(const CslTable& t) {
  const auto n_keys = static_cast<R_xlen_t>(t.keys.size());
  const auto n = static_cast<R_xlen_t>(t.n_items);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n_keys));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_keys));
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    SET_STRING_ELT(names, k, morvanel_r::mk_utf8(t.keys[static_cast<std::size_t>(k)]));
    SEXP col = Rf_allocVector(STRSXP, n);
    SET_VECTOR_ELT(out, k, col);
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(col, i, NA_STRING);
  }
  for (const auto& cell : t.cells) {
    SET_STRING_ELT(VECTOR_ELT(out, cell.key), static_cast<R_xlen_t>(cell.item),
                   span_utf8(t, cell.value));
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

SEXP table_to_r(const CslTable& t) {
  SEXP n = PROTECT(Rf_ScalarReal(static_cast<double>(t.n_items)));
  SEXP dropped = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(t.dropped.size())));
  for (std::size_t i = 0; i < t.dropped.size(); ++i) {
    REAL(dropped)[i] = static_cast<double>(t.dropped[i]);
  }
  SEXP cols = PROTECT(columns(t));
  SEXP out = named_list({{"n", n}, {"dropped", dropped}, {"columns", cols}});
  UNPROTECT(3);
  return out;
}

}  // namespace

SEXP csl_read_cpp(Rcpp::CharacterVector text, std::vector<std::string> name_keys,
                  std::vector<std::string> date_keys) {
  if (text.size() != 1 || STRING_ELT(text, 0) == NA_STRING) {
    throw std::invalid_argument("The text of an export must be one string.");
  }
  const CslTable table =
      morvanel_csl::read_csl(morvanel_r::char_view(STRING_ELT(text, 0)), name_keys, date_keys);
  if (table.n_items > static_cast<std::int64_t>(R_XLEN_T_MAX)) {
    throw std::length_error("Too many items for R.");
  }
  for (const auto& s : table.keys) {
    if (s.size() > static_cast<std::size_t>(R_LEN_T_MAX)) {
      throw std::length_error("A variable name is too long for an R string.");
    }
  }
  return morvanel_r::unwind_protect([&]() {
    if (!table.error.empty()) {
      SEXP msg = PROTECT(Rf_mkString(table.error.c_str()));
      SEXP out = named_list({{"error", msg}});
      UNPROTECT(1);
      return out;
    }
    return table_to_r(table);
  });
}

namespace {

// The named character columns of `list` as columns to write.
void add_columns(SEXP list, bool raw, std::vector<morvanel_csl::WriteColumn>& out, std::int64_t n) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i) {
    SEXP col = VECTOR_ELT(list, i);
    if (TYPEOF(col) != STRSXP || Rf_xlength(col) != n || names == R_NilValue) {
      throw std::invalid_argument("Columns to write must be named character vectors of n rows.");
    }
    morvanel_csl::WriteColumn c;
    c.name = morvanel_r::char_view(STRING_ELT(names, i));
    c.raw = raw;
    c.values = morvanel_r::line_views(col);
    out.push_back(std::move(c));
  }
}

}  // namespace

SEXP csl_write_cpp(SEXP columns, SEXP raw, double n, bool whole) {
  if (TYPEOF(columns) != VECSXP || TYPEOF(raw) != VECSXP || !(n >= 0)) {
    throw std::invalid_argument("Columns to write must be lists.");
  }
  const auto rows = static_cast<std::int64_t>(n);
  std::vector<morvanel_csl::WriteColumn> cols;
  add_columns(columns, false, cols, rows);
  add_columns(raw, true, cols, rows);
  if (!whole) return morvanel_r::utf8_vector(morvanel_csl::csl_objects(cols, rows));
  // The file's bytes as a raw vector: no string of that size for R's cache.
  const std::string text = morvanel_csl::csl_file(cols, rows);
  return morvanel_r::unwind_protect([&]() {
    SEXP out = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(text.size()));
    if (!text.empty()) std::memcpy(RAW(out), text.data(), text.size());
    return out;
  });
}
