// R adapters of the LaTeX converter and the name splitter: character
// vectors in, character vectors and columns out. All text is produced in
// C++ storage first; only the R objects are built inside unwind_protect.
#include <cstdint>
#include <limits>

#include "bib_core.h"
#include "bytes.h"
#include "latex_core.h"
#include "names_core.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

constexpr std::uint32_t kNA = std::numeric_limits<std::uint32_t>::max();
// A cell that is its input string as it stands (Cells::add_same()).
constexpr std::uint32_t kSame = kNA - 1;

// Cells as one byte store: cell k is bytes [start[k], start[k] + len[k]),
// or NA when len[k] is kNA.
struct Cells {
  std::string bytes;
  std::vector<std::uint64_t> start;
  std::vector<std::uint32_t> len;

  void add(std::string_view s) {
    if (s.size() >= kSame) throw std::length_error("String too long for R.");
    start.push_back(bytes.size());
    len.push_back(static_cast<std::uint32_t>(s.size()));
    bytes.append(s);
  }
  void add_na() {
    start.push_back(bytes.size());
    len.push_back(kNA);
  }
  // `s`, the result for the input string `in`: the input itself when they
  // are the same and R would make `in` of them again (spares R hashing and
  // comparing the bytes anew).
  void add_result(std::string_view s, SEXP in) {
    if (s == morvanel_r::char_view(in) && morvanel_r::is_utf8_char(in)) {
      start.push_back(bytes.size());
      len.push_back(kSame);
    } else {
      add(s);
    }
  }
  // An empty part is NA.
  void add_part(std::string_view s) {
    if (s.empty()) {
      add_na();
    } else {
      add(s);
    }
  }
};

// Cells from, from + stride, ... as a character vector; a cell that is its
// input is element r of `in`. Raises an R error: call inside
// unwind_protect only.
SEXP to_strsxp(const Cells& c, std::size_t from, std::size_t stride, SEXP in = R_NilValue) {
  const std::size_t n = c.len.size() / stride;
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(n)));
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t k = from + r * stride;
    if (c.len[k] == kNA) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(r), NA_STRING);
    } else if (c.len[k] == kSame) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(r), STRING_ELT(in, static_cast<R_xlen_t>(r)));
    } else {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(r),
                     morvanel_r::mk_utf8(std::string_view(c.bytes).substr(c.start[k], c.len[k])));
    }
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP latex_to_unicode_cpp(Rcpp::CharacterVector x, int mode) {
  const std::vector<std::optional<std::string_view>> views = morvanel_r::line_views(x);
  Cells cells;
  cells.start.reserve(views.size());
  cells.len.reserve(views.size());
  morvanel_latex::LatexOptions opt;
  opt.name_list = mode == 1;
  std::string buf;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const auto& v = views[i];
    if (!v) {
      cells.add_na();
      continue;
    }
    if (mode == 2) {
      morvanel_bib::clean_value_into(*v, buf);
    } else {
      morvanel_latex::latex_to_unicode_into(*v, opt, buf);
    }
    cells.add_result(buf, STRING_ELT(x, static_cast<R_xlen_t>(i)));
  }
  return morvanel_r::unwind_protect([&]() { return to_strsxp(cells, 0, 1, x); });
}

SEXP split_names_cpp(Rcpp::CharacterVector x) {
  const std::vector<std::optional<std::string_view>> views = morvanel_r::line_views(x);
  if (views.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("Too many elements.");
  }
  // Five parts per name, in the order of the result's text columns.
  Cells parts;
  std::vector<int> row;
  std::vector<int> position;
  std::vector<morvanel_names::Name> names;
  // The parts hold about the bytes of the lists, and most lists hold a
  // few names: reserving spares the copies of growing.
  std::size_t input_bytes = 0;
  for (const auto& v : views) input_bytes += v ? v->size() : 0;
  parts.bytes.reserve(input_bytes);
  row.reserve(views.size() * 2);
  position.reserve(views.size() * 2);
  parts.start.reserve(views.size() * 10);
  parts.len.reserve(views.size() * 10);
  for (std::size_t r = 0; r < views.size(); ++r) {
    if (!views[r]) continue;
    names.clear();
    morvanel_names::split_name_list(*views[r], names);
    int pos = 0;
    for (const auto& nm : names) {
      if (row.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("Too many names for a data frame.");
      }
      row.push_back(static_cast<int>(r) + 1);
      position.push_back(++pos);
      parts.add_part(nm.family);
      parts.add_part(nm.given);
      parts.add_part(nm.von);
      parts.add_part(nm.suffix);
      parts.add_part(nm.literal);
    }
  }
  return morvanel_r::unwind_protect([&]() {
    static const char* const col_names[] = {"row", "position", "family", "given",
                                            "von", "suffix",   "literal"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
    SEXP r = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(row.size()));
    SET_VECTOR_ELT(out, 0, r);
    std::copy(row.begin(), row.end(), INTEGER(r));
    SEXP p = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(position.size()));
    SET_VECTOR_ELT(out, 1, p);
    std::copy(position.begin(), position.end(), INTEGER(p));
    for (std::size_t c = 0; c < 5; ++c) SET_VECTOR_ELT(out, 2 + c, to_strsxp(parts, c, 5));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, 7));
    for (int c = 0; c < 7; ++c) SET_STRING_ELT(nms, c, Rf_mkChar(col_names[c]));
    Rf_setAttrib(out, R_NamesSymbol, nms);
    UNPROTECT(2);
    return out;
  });
}

SEXP brace_organisations_cpp(Rcpp::CharacterVector x) {
  const std::vector<std::optional<std::string_view>> views = morvanel_r::line_views(x);
  Cells cells;
  cells.start.reserve(views.size());
  cells.len.reserve(views.size());
  std::string buf;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const auto& v = views[i];
    if (!v) {
      cells.add_na();
    } else if (morvanel_names::is_corporate_name(*v)) {
      buf.assign(1, '{');
      buf.append(morvanel_bytes::trim_view(*v));
      buf.push_back('}');
      cells.add(buf);
    } else {
      cells.add_result(*v, STRING_ELT(x, static_cast<R_xlen_t>(i)));
    }
  }
  return morvanel_r::unwind_protect([&]() { return to_strsxp(cells, 0, 1, x); });
}
