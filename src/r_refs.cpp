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
  return morvanel_r::utf8_vector(entries);
}
