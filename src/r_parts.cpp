// R adapters of the list helpers (parts_core.h). Each gives NULL, so that
// R's own route is taken, when a string is neither ASCII nor valid UTF-8
// marked as such: R translates or refuses those strings, and what it does
// with them is kept as it is.
#include <cstring>

#include "parts_core.h"
#include "r_host.h"
#include "r_routines.h"
#include "text_read.h"

namespace {

// The bytes of `ch` when they can be taken as UTF-8 as they stand.
bool utf8_view(SEXP ch, std::string_view& out) {
  out = morvanel_r::char_view(ch);
  return Rf_getCharCE(ch) == CE_UTF8 ? morvanel_file::is_valid_utf8(out)
                                     : morvanel_r::is_ascii(out);
}

// The one ASCII string of `x`, else false.
bool ascii_string(SEXP x, std::string_view& out) {
  if (!Rf_isString(x) || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING) return false;
  out = morvanel_r::char_view(STRING_ELT(x, 0));
  return morvanel_r::is_ascii(out);
}

SEXP na_strings(R_xlen_t n) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(out, i, NA_STRING);
  UNPROTECT(1);
  return out;
}

// Marks the NA of an element among the parts.
const char kNaPart[1] = {'\0'};

}  // namespace

// list(parts, n): the parts of every string of `x` at `split`, trimmed,
// in one vector, and how many each string has; an NA string is one NA
// part. A string that is its own only part is handed back as it is.
SEXP split_trimmed_cpp(SEXP x, SEXP split) {
  std::string_view sep;
  if (!Rf_isString(x) || !ascii_string(split, sep) || sep.empty()) return R_NilValue;
  const R_xlen_t n = XLENGTH(x);
  std::vector<std::string_view> parts;
  std::vector<int> count(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP ch = STRING_ELT(x, i);
    const std::size_t before = parts.size();
    std::string_view s;
    if (ch == NA_STRING) {
      parts.emplace_back(kNaPart, 0);
    } else if (!utf8_view(ch, s)) {
      return R_NilValue;
    } else {
      morvanel_parts::split_trimmed(s, sep, parts);
    }
    count[static_cast<std::size_t>(i)] = static_cast<int>(parts.size() - before);
  }
  return morvanel_r::unwind_protect([&]() -> SEXP {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP flat = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(parts.size()));
    SET_VECTOR_ELT(out, 0, flat);
    SEXP lengths = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 1, lengths);
    std::size_t k = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
      const int c = count[static_cast<std::size_t>(i)];
      INTEGER(lengths)[i] = c;
      SEXP ch = STRING_ELT(x, i);
      for (int j = 0; j < c; ++j, ++k) {
        const std::string_view p = parts[k];
        SEXP item;
        if (p.data() == kNaPart) {
          item = NA_STRING;
        } else if (c == 1 && p.data() == CHAR(ch) &&
                   p.size() == static_cast<std::size_t>(LENGTH(ch))) {
          item = ch;
        } else {
          item = morvanel_r::mk_utf8(p);
        }
        SET_STRING_ELT(flat, static_cast<R_xlen_t>(k), item);
      }
    }
    UNPROTECT(1);
    return out;
  });
}

// The values joined per record as collapse_by() does, or NULL when a value
// holds the byte \001 (collapse_by()'s own route marks the ends of records
// with it) or the records are not numbers from 1 to `n`.
SEXP collapse_by_cpp(SEXP idx, SEXP values, SEXP sep_, SEXP n_) {
  std::string_view sep;
  if (TYPEOF(idx) != INTSXP || !Rf_isString(values) || XLENGTH(idx) != XLENGTH(values) ||
      !ascii_string(sep_, sep) || sep.find('\001') != std::string_view::npos || !Rf_isNumeric(n_) ||
      XLENGTH(n_) != 1) {
    return R_NilValue;
  }
  const int n = Rf_asInteger(n_);
  if (n == NA_INTEGER || n < 0) return R_NilValue;
  std::vector<std::int64_t> record;
  std::vector<std::string_view> kept;
  std::vector<R_xlen_t> from;
  for (R_xlen_t i = 0; i < XLENGTH(values); ++i) {
    SEXP ch = STRING_ELT(values, i);
    if (ch == NA_STRING || LENGTH(ch) == 0) continue;
    const int at = INTEGER(idx)[i];
    std::string_view s;
    if (at == NA_INTEGER || at < 1 || at > n || !utf8_view(ch, s) ||
        std::memchr(s.data(), '\001', s.size()) != nullptr) {
      return R_NilValue;
    }
    record.push_back(at);
    kept.push_back(s);
    from.push_back(i);
  }
  const morvanel_parts::Joined j = morvanel_parts::join_runs(record, kept, sep);
  return morvanel_r::unwind_protect([&]() -> SEXP {
    SEXP out = PROTECT(na_strings(n));
    std::size_t start = 0, first = 0;
    for (std::size_t k = 0; k < j.end.size(); ++k) {
      const R_xlen_t at = static_cast<R_xlen_t>(j.run_record[k] - 1);
      SEXP item =
          j.run_length[k] == 1
              ? STRING_ELT(values, from[first])
              : morvanel_r::mk_utf8(std::string_view(j.bytes).substr(start, j.end[k] - start));
      SET_STRING_ELT(out, at, item);
      start = j.end[k];
      first += j.run_length[k];
    }
    UNPROTECT(1);
    return out;
  });
}
