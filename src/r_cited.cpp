// R adapter of cited references: splits and parses the reference fields of a
// table into one row per reference, and links references and records to
// cited works.
#include "cited_link.h"
#include "cited_parse.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

using StringColumns = std::vector<std::vector<std::string>>;

// A named list of UTF-8 character columns, after `lead` numeric columns that
// the caller fills in. Nothing inside throws (see unwind_protect).
SEXP string_list(const StringColumns& cols, const std::vector<const char*>& names,
                 const std::vector<std::vector<double>>& lead) {
  for (const auto& col : cols) {
    for (const std::string& s : col) {
      if (s.size() > static_cast<std::size_t>(R_LEN_T_MAX)) Rcpp::stop("A value is too long.");
    }
  }
  return morvanel_r::unwind_protect([&] {
    const R_xlen_t k = static_cast<R_xlen_t>(lead.size() + cols.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, k));
    for (R_xlen_t j = 0; j < k; ++j) SET_STRING_ELT(nm, j, Rf_mkChar(names[j]));
    for (std::size_t j = 0; j < lead.size(); ++j) {
      SEXP v = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(lead[j].size()));
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(j), v);
      std::copy(lead[j].begin(), lead[j].end(), REAL(v));
    }
    for (std::size_t j = 0; j < cols.size(); ++j) {
      SEXP v = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(cols[j].size()));
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(lead.size() + j), v);
      for (std::size_t i = 0; i < cols[j].size(); ++i) {
        SET_STRING_ELT(v, static_cast<R_xlen_t>(i), morvanel_r::mk_utf8(cols[j][i]));
      }
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
  });
}

std::vector<std::string_view> views(Rcpp::List cols, const char* name, std::size_t n) {
  SEXP x = cols[name];
  if (TYPEOF(x) != STRSXP || static_cast<std::size_t>(Rf_xlength(x)) != n) {
    Rcpp::stop("column `%s` must be a character vector of the items' length", name);
  }
  std::vector<std::string_view> out;
  out.reserve(n);
  for (const auto& v : morvanel_r::line_views(x)) out.push_back(v.value_or(std::string_view()));
  return out;
}

}  // namespace

SEXP cited_parse_cpp(Rcpp::CharacterVector fields, Rcpp::LogicalVector bib_periods) {
  const auto field_views = morvanel_r::line_views(fields);
  if (bib_periods.size() != fields.size()) Rcpp::stop("one `bib_periods` flag per field");
  std::vector<double> row, form;
  StringColumns cols(10);
  for (std::size_t r = 0; r < field_views.size(); ++r) {
    if (r % 4096 == 0) morvanel_r::check_interrupt();
    if (!field_views[r]) continue;
    const bool periods = bib_periods[static_cast<R_xlen_t>(r)] == TRUE;
    for (std::string_view raw : morvanel_cited::splitReferences(*field_views[r], periods)) {
      morvanel_cited::CitedRef ref = morvanel_cited::parseReference(raw);
      row.push_back(static_cast<double>(r + 1));
      form.push_back(static_cast<double>(ref.form));
      std::string* dest[] = {&ref.author, &ref.year, &ref.source, &ref.volume, &ref.page,
                             &ref.doi,    &ref.doi2, &ref.title,  &ref.lens};
      for (std::size_t j = 0; j < 9; ++j) cols[j].push_back(std::move(*dest[j]));
      cols[9].emplace_back(raw);
    }
  }
  return string_list(cols,
                     {"row", "form", "author", "year", "source", "volume", "page", "doi", "doi2",
                      "title", "lens", "raw"},
                     {row, form});
}

SEXP cited_link_cpp(Rcpp::List items, Rcpp::CharacterVector abbrev_full,
                    Rcpp::CharacterVector abbrev_short) {
  SEXP first = items["author"];
  const auto n = static_cast<std::size_t>(Rf_xlength(first));
  morvanel_cited::LinkItems in;
  in.author = views(items, "author", n);
  in.year = views(items, "year", n);
  in.source = views(items, "source", n);
  in.alt_source = views(items, "alt_source", n);
  in.volume = views(items, "volume", n);
  in.page = views(items, "page", n);
  in.doi = views(items, "doi", n);
  in.doi2 = views(items, "doi2", n);
  in.lens = views(items, "lens", n);
  morvanel_cited::AbbrevTable table;
  table.full = views(Rcpp::List::create(Rcpp::Named("full") = abbrev_full), "full",
                     static_cast<std::size_t>(abbrev_full.size()));
  table.abbrev = views(Rcpp::List::create(Rcpp::Named("abbrev") = abbrev_short), "abbrev",
                       static_cast<std::size_t>(abbrev_short.size()));
  morvanel_cited::LinkResult res =
      morvanel_cited::linkCited(in, table, &morvanel_r::check_interrupt);
  std::vector<double> work(res.work.begin(), res.work.end());
  std::vector<double> rule(res.rule.begin(), res.rule.end());
  std::vector<double> partner(n);
  for (std::size_t i = 0; i < n; ++i) partner[i] = static_cast<double>(res.partner[i] + 1);
  // 1-based for R, 0 for none.
  auto ids = [](const std::vector<std::int32_t>& v) {
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<double>(v[i] + 1);
    return out;
  };
  StringColumns cols{std::move(res.author_keys), std::move(res.number_keys),
                     std::move(res.source_keys)};
  return string_list(
      cols,
      {"work", "rule", "partner", "author", "volume", "page", "source", "author_keys",
       "number_keys", "source_keys"},
      {work, rule, partner, ids(res.author), ids(res.volume), ids(res.page), ids(res.source)});
}
