// Helpers shared by the R adapters (the r_*.cpp files): the only header,
// besides r_routines.h, that knows about R. Every file that touches R is
// named r_*; every other file under src/ compiles without R's headers.
//
// Errors are standard exceptions whose type says what kind of fault it is:
// std::invalid_argument or std::out_of_range for input the routine refuses,
// std::length_error for a result too large for R. Rcpp puts the type first in
// the R condition's class, and the R side (native_errors()) turns it into the
// package's condition class, keeping the message as it stands.
#ifndef MORVANEL_R_HOST_H
#define MORVANEL_R_HOST_H

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_r {

// Runs `build`, which may call R's allocators, so that an R error raised
// inside it (out of memory, say) unwinds the C++ frames above it as an
// exception instead of jumping over their destructors.
//
// The rule: `build` must not throw. R_UnwindProtect runs it below R's C
// frames, and a C++ exception crossing those is undefined behaviour, not an
// R error. So `build` must not allocate C++ memory (no growing of strings or
// vectors), call anything that may throw, or own C++ resources: do every
// allocation and every check that can fail before it, and let `build` only
// read data owned by its caller and call R's API.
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

// The strings as a new UTF-8 marked character vector. The lengths are
// checked before anything is allocated, so nothing inside can throw.
inline SEXP utf8_vector(const std::vector<std::string>& strings) {
  for (const std::string& s : strings) {
    if (s.size() > static_cast<std::size_t>(R_LEN_T_MAX)) {
      throw std::length_error("An entry is too long for an R string.");
    }
  }
  return unwind_protect([&]() -> SEXP {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(strings.size())));
    for (std::size_t i = 0; i < strings.size(); ++i) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(i), mk_utf8(strings[i]));
    }
    UNPROTECT(1);
    return out;
  });
}

// A UTF-8 marked character vector made a part at a time. The strings of a
// part are appended in C++, outside R, to text() with the end of each in
// ends(); flush() makes them R strings at once, so that only one part's
// bytes are held beside the R strings, in memory still warm. Nothing is
// handed to R before finish().
class Utf8Parts {
 public:
  Utf8Parts() = default;
  Utf8Parts(const Utf8Parts&) = delete;
  Utf8Parts& operator=(const Utf8Parts&) = delete;
  ~Utf8Parts() {
    for (SEXP part : parts_) R_ReleaseObject(part);
  }

  // The strings text()[0, ends()[0]), text()[ends()[0], ends()[1]), ...
  std::string& text() { return text_; }
  std::vector<std::size_t>& ends() { return ends_; }

  // The strings of text() become R strings, and text() and ends() empty.
  void flush() {
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      if (end - start > static_cast<std::size_t>(R_LEN_T_MAX)) {
        throw std::length_error("An entry is too long for an R string.");
      }
      start = end;
    }
    if (ends_.size() > static_cast<std::size_t>(R_XLEN_T_MAX) - size_) {
      throw std::length_error("Too many strings for R.");
    }
    parts_.reserve(parts_.size() + 1);
    parts_.push_back(unwind_protect([&]() -> SEXP {
      SEXP part = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ends_.size())));
      std::size_t from = 0;
      for (std::size_t k = 0; k < ends_.size(); ++k) {
        SET_STRING_ELT(part, static_cast<R_xlen_t>(k),
                       mk_utf8(std::string_view(text_).substr(from, ends_[k] - from)));
        from = ends_[k];
      }
      R_PreserveObject(part);
      UNPROTECT(1);
      return part;
    }));
    size_ += ends_.size();
    text_.clear();
    ends_.clear();
  }

  // Every string, in turn, as one vector.
  SEXP finish() {
    flush();
    return unwind_protect([&]() -> SEXP {
      SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(size_)));
      R_xlen_t at = 0;
      for (SEXP part : parts_) {
        for (R_xlen_t k = 0; k < Rf_xlength(part); ++k)
          SET_STRING_ELT(out, at++, STRING_ELT(part, k));
      }
      UNPROTECT(1);
      return out;
    });
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<SEXP> parts_;
  std::size_t size_ = 0;
};

// The bytes of one CHARSXP as stored, without encoding translation.
inline std::string_view char_view(SEXP ch) {
  return std::string_view(R_CHAR(ch), static_cast<size_t>(Rf_xlength(ch)));
}

// Whether every byte is ASCII.
inline bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Whether mk_utf8() of the bytes of the CHARSXP `ch` gives `ch` itself: it
// is marked UTF-8, or ASCII (which R never marks). A value that comes out
// of a routine as it went in can then be handed back as it is.
inline bool is_utf8_char(SEXP ch) { return Rf_getCharCE(ch) == CE_UTF8 || is_ascii(char_view(ch)); }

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

// A progress callback for a core: calls the R function `fn` with the units
// of work done, at every `every`-th unit and at the last, `total`; an empty
// callback when `fn` is not a function. Rcpp::Function evaluates the call
// under R's unwind protection, so an R error or interrupt raised inside
// `fn` comes back as a C++ exception that unwinds the core's frames, and the
// call entry hands it on to R. `fn` must not draw random numbers: the entry
// holds R's generator state for the duration of the call.
inline std::function<void(std::int64_t)> progress_callback(SEXP fn, std::int64_t every,
                                                           std::int64_t total) {
  if (!Rf_isFunction(fn)) return {};
  const std::int64_t step = every < 1 ? 1 : every;
  Rcpp::Function f(fn);
  return [f, step, total](std::int64_t done) {
    if (done % step == 0 || done == total) f(static_cast<double>(done));
  };
}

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
