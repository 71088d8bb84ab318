// R adapter of the table writers: character columns in as views, keys,
// entries or records out as a UTF-8 marked character vector, or entries and
// records written straight to a file.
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

// The rows' texts as a UTF-8 marked character vector when `path` is
// empty; otherwise written to the file at `path`, giving NULL when it was
// written and the reason when it could not be (the file then removed).
template <class Rows>
SEXP texts_or_file(Rows& rows, Rcpp::CharacterVector path) {
  if (path.size() == 0) {
    morvanel_r::Utf8Parts texts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows.append(i, texts.text());
      texts.ends().push_back(texts.text().size());
      if (texts.ends().size() == 4096) texts.flush();
    }
    return texts.finish();
  }
  morvanel_file::TextFile file(std::string(morvanel_r::char_view(STRING_ELT(path, 0))));
  morvanel_table::write_rows(rows, file);
  if (file.finish()) return R_NilValue;
  return Rcpp::CharacterVector::create(file.error());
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
                     Rcpp::CharacterVector names, Rcpp::IntegerVector modes,
                     Rcpp::LogicalVector escape, Rcpp::CharacterVector path) {
  std::vector<bool> plain(static_cast<std::size_t>(escape.size()));
  for (R_xlen_t i = 0; i < escape.size(); ++i) plain[static_cast<std::size_t>(i)] = escape[i] == 1;
  const morvanel_table::Column type_views = morvanel_r::line_views(types);
  const std::vector<std::string> name_strings = strings_of(names);
  std::vector<std::string_view> key_views;
  key_views.reserve(static_cast<std::size_t>(keys.size()));
  for (R_xlen_t i = 0; i < keys.size(); ++i) {
    key_views.push_back(morvanel_r::char_view(STRING_ELT(keys, i)));
  }
  const std::vector<morvanel_table::Column> views = column_views(columns);
  std::vector<morvanel_table::PlainMode> mode_codes;
  mode_codes.reserve(static_cast<std::size_t>(modes.size()));
  for (R_xlen_t c = 0; c < modes.size(); ++c) {
    mode_codes.push_back(static_cast<morvanel_table::PlainMode>(modes[c]));
  }
  morvanel_table::BibRows rows(type_views, key_views, name_strings, mode_codes, views, plain);
  return texts_or_file(rows, path);
}

SEXP ris_records_cpp(Rcpp::CharacterVector types, Rcpp::List columns, Rcpp::CharacterVector tags,
                     Rcpp::IntegerVector kinds, Rcpp::CharacterVector path) {
  const std::vector<std::string> type_strings = strings_of(types), tag_strings = strings_of(tags);
  const std::vector<int> kind_codes = Rcpp::as<std::vector<int>>(kinds);
  const std::vector<morvanel_table::Column> views = column_views(columns);
  const morvanel_table::RisRows rows(type_strings, tag_strings, kind_codes, views);
  return texts_or_file(rows, path);
}
