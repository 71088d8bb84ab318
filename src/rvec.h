// Conversions shared by the text-mining adapters: list elements to integer
// or double vectors, and plain result vectors allocated so that R's memory
// errors unwind the C++ frames instead of jumping over them.
#ifndef MORVANEL_RVEC_H
#define MORVANEL_RVEC_H

#include <cstdint>

#include "rhost.h"

namespace morvanel_r {

// Element `x` as an R vector of type RTYPE (INTSXP or REALSXP): used as it
// stands when it has that type, coerced by R when it is a logical, integer,
// double, complex or raw vector, and refused with the dependency's
// conversion error otherwise.
template <int RTYPE>
SEXP as_numeric_vector(SEXP x) {
  if (TYPEOF(x) == RTYPE) return x;
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return unwind_protect([&] { return Rf_coerceVector(x, RTYPE); });
    default:
      throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                                 Rf_type2char(TYPEOF(x)), Rf_type2char(RTYPE));
  }
}

// A new double vector of length n with the `dim` attribute (rows, cols).
inline SEXP alloc_matrix(int rows, int cols) {
  return unwind_protect([&] {
    SEXP m = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows) * cols));
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(m, R_DimSymbol, dim);
    UNPROTECT(2);
    return m;
  });
}

inline SEXP alloc_vector(SEXPTYPE type, std::int64_t n) {
  return unwind_protect([&] { return Rf_allocVector(type, static_cast<R_xlen_t>(n)); });
}

}  // namespace morvanel_r

#endif
