// Helpers shared by the R adapters: the only place, besides the adapters
// themselves and init.cpp, that knows about R.
#ifndef MORVANEL_RHOST_H
#define MORVANEL_RHOST_H

#include <Rcpp.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace morvanel_r {

// Runs `build`, which may call R's allocators, so that an R error raised
// inside it (out of memory, say) unwinds the C++ frames above it as an
// exception instead of jumping over their destructors. `build` itself must
// not own C++ resources: it should only read data owned by its caller.
template <class F>
SEXP unwind_protect(F&& build) {
  return Rcpp::unwindProtect([&]() -> SEXP { return build(); });
}

// A CHARSXP for a value handed back to R: exact length, marked UTF-8.
// Raises an R error, so call it only inside unwind_protect.
inline SEXP mk_utf8(std::string_view s) {
  // An empty view may hold a null pointer, which memchr must never get.
  if (s.empty()) return R_BlankString;
  if (s.size() > static_cast<size_t>(R_LEN_T_MAX)) {
    Rf_error("String too long for R.");
  }
  if (std::memchr(s.data(), '\0', s.size()) != nullptr) {
    Rf_error("Embedded NUL in string.");
  }
  return Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_UTF8);
}

// The bytes of one CHARSXP as stored, without encoding translation.
inline std::string_view char_view(SEXP ch) {
  return std::string_view(R_CHAR(ch), static_cast<size_t>(Rf_xlength(ch)));
}

// The elements of a character vector as views of their bytes, without
// copying; an NA element is an empty optional.
inline std::vector<std::optional<std::string_view>> line_views(SEXP strings) {
  const R_xlen_t n = Rf_xlength(strings);
  std::vector<std::optional<std::string_view>> views;
  views.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP ch = STRING_ELT(strings, i);
    if (ch == NA_STRING) {
      views.emplace_back(std::nullopt);
    } else {
      views.emplace_back(char_view(ch));
    }
  }
  return views;
}

// Throws Rcpp's interrupt exception when the user has asked to stop; the
// call entry hands it back to R as an interrupt.
inline void check_interrupt() { Rcpp::checkUserInterrupt(); }

}  // namespace morvanel_r

#endif
