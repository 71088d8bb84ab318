// R adapter of the RefWorks/RIS conversion: views over the CHARSXPs in,
// a UTF-8 marked character vector of entries out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "r_host.h"
#include "r_routines.h"
#include "refs_core.h"

SEXP refworks_to_bib(Rcpp::CharacterVector lines) {
  const morvanel_refs::Lines views = morvanel_r::line_views(lines);
  const std::vector<std::string> entries = morvanel_refs::convert_lines(views);
  // Checked here so that nothing inside the R allocation below can throw.
  for (const std::string& e : entries) {
    if (e.size() > static_cast<std::size_t>(R_LEN_T_MAX)) {
      Rcpp::stop("An entry is too long for an R string.");
    }
  }
  return morvanel_r::unwind_protect([&]() -> SEXP {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(entries.size())));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(i), morvanel_r::mk_utf8(entries[i]));
    }
    UNPROTECT(1);
    return out;
  });
}
