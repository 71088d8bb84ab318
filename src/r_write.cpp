// R adapter of the table writers: character columns in as views, keys,
// entries or records out as a UTF-8 marked character vector.
#include <cstring>
#include <string>
#include <vector>

#include "r_host.h"
#include "r_routines.h"
#include "table_write.h"

namespace {

std::vector<morvanel_table::Column> column_views(Rcpp::List columns) {
  std::vector<morvanel_table::Column> out;
  out.reserve(static_cast<std::size_t>(columns.size()));
  for (R_xlen_t c = 0; c < columns.size(); ++c) {
    out.push_back(morvanel_r::line_views(columns[c]));
  }
  return out;
}

std::vector<std::string> strings_of(Rcpp::CharacterVector x) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(x.size()));
  for (R_xlen_t i = 0; i < x.size(); ++i) {
    out.emplace_back(morvanel_r::char_view(STRING_ELT(x, i)));
  }
  return out;
}

// The strings one after another with a line feed between each two, as a
// raw vector: the bytes of the file, made without an R string per entry.
SEXP joined_bytes(const std::vector<std::string>& strings) {
  std::size_t size = strings.empty() ? 0 : strings.size() - 1;
  for (const std::string& s : strings) size += s.size();
  return morvanel_r::unwind_protect([&]() -> SEXP {
    SEXP out = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size));
    unsigned char* p = RAW(out);
    for (std::size_t i = 0; i < strings.size(); ++i) {
      if (i > 0) *p++ = '\n';
      if (!strings[i].empty()) std::memcpy(p, strings[i].data(), strings[i].size());
      p += strings[i].size();
    }
    return out;
  });
}

SEXP strings_or_bytes(const std::vector<std::string>& strings, bool joined) {
  return joined ? joined_bytes(strings) : morvanel_r::utf8_vector(strings);
}

}  // namespace

SEXP table_keys_cpp(Rcpp::CharacterVector keys, Rcpp::CharacterVector author,
                    Rcpp::CharacterVector editor, Rcpp::CharacterVector year,
                    Rcpp::CharacterVector title) {
  return morvanel_r::utf8_vector(morvanel_table::table_keys(
      morvanel_r::line_views(keys), morvanel_r::line_views(author), morvanel_r::line_views(editor),
      morvanel_r::line_views(year), morvanel_r::line_views(title)));
}

SEXP bib_entries_cpp(Rcpp::CharacterVector types, Rcpp::CharacterVector keys, Rcpp::List columns,
                     Rcpp::CharacterVector names, Rcpp::LogicalVector escape, bool joined) {
  std::vector<bool> plain(static_cast<std::size_t>(escape.size()));
  for (R_xlen_t i = 0; i < escape.size(); ++i) plain[static_cast<std::size_t>(i)] = escape[i] == 1;
  return strings_or_bytes(
      morvanel_table::bib_entries(morvanel_r::line_views(types), strings_of(keys),
                                  strings_of(names), column_views(columns), plain),
      joined);
}

SEXP ris_records_cpp(Rcpp::CharacterVector types, Rcpp::List columns, Rcpp::CharacterVector tags,
                     Rcpp::IntegerVector kinds, bool joined) {
  return strings_or_bytes(
      morvanel_table::ris_records(strings_of(types), strings_of(tags),
                                  Rcpp::as<std::vector<int>>(kinds), column_views(columns)),
      joined);
}
