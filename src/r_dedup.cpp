// R adapter of duplicate detection: views the columns of a list of character
// vectors, runs the core (telling an R function of its progress, when given
// one), and hands back the groups and the joined pairs.
#include <stdexcept>
#include <string>

#include "dedup_core.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

morvanel_dedup::Column column(Rcpp::List fields, const char* name) {
  if (!fields.containsElementNamed(name)) return {};
  SEXP x = fields[name];
  if (TYPEOF(x) != STRSXP) {
    throw std::invalid_argument(std::string("Field `") + name + "` must be a character vector.");
  }
  return morvanel_r::line_views(x);
}

// Pairs as the columns row1, row2 (1-based), rule and evidence.
SEXP pair_columns(const std::vector<morvanel_dedup::Pair>& pairs) {
  const auto n = static_cast<R_xlen_t>(pairs.size());
  SEXP row1 = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP row2 = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP rule = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP evidence = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t k = 0; k < n; ++k) {
    const auto& p = pairs[static_cast<std::size_t>(k)];
    REAL(row1)[k] = static_cast<double>(p.row1 + 1);
    REAL(row2)[k] = static_cast<double>(p.row2 + 1);
    SET_STRING_ELT(rule, k, morvanel_r::mk_utf8(p.rule));
    SET_STRING_ELT(evidence, k, morvanel_r::mk_utf8(p.evidence));
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, row1);
  SET_VECTOR_ELT(out, 1, row2);
  SET_VECTOR_ELT(out, 2, rule);
  SET_VECTOR_ELT(out, 3, evidence);
  UNPROTECT(5);
  return out;
}

}  // namespace

SEXP dedup_cpp(Rcpp::List fields, double n_records, Rcpp::CharacterVector rules_off, int threads,
               SEXP progress) {
  morvanel_dedup::Records recs;
  recs.n = static_cast<std::int64_t>(n_records);
  recs.title = column(fields, "title");
  recs.author = column(fields, "author");
  recs.year = column(fields, "year");
  recs.journal = column(fields, "journal");
  recs.booktitle = column(fields, "booktitle");
  recs.volume = column(fields, "volume");
  recs.issue = column(fields, "issue");
  recs.pages = column(fields, "pages");
  recs.doi = column(fields, "doi");
  recs.pmid = column(fields, "pmid");
  recs.type = column(fields, "type");
  recs.abstract = column(fields, "abstract");
  for (const auto* c :
       {&recs.title, &recs.author, &recs.year, &recs.journal, &recs.booktitle, &recs.volume,
        &recs.issue, &recs.pages, &recs.doi, &recs.pmid, &recs.type, &recs.abstract}) {
    if (!c->empty() && static_cast<std::int64_t>(c->size()) != recs.n) {
      throw std::invalid_argument("Every field must have one value per record.");
    }
  }
  std::vector<std::string> off;
  for (R_xlen_t k = 0; k < rules_off.size(); ++k) off.emplace_back(rules_off[k]);
  const morvanel_dedup::Result res = morvanel_dedup::find_duplicates(
      recs, &morvanel_r::check_interrupt, off, threads,
      morvanel_r::progress_callback(progress, 1, morvanel_dedup::kProgressSteps));
  return morvanel_r::unwind_protect([&] {
    SEXP group = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(recs.n)));
    std::copy(res.group.begin(), res.group.end(), INTEGER(group));
    SEXP pairs = PROTECT(pair_columns(res.pairs));
    SEXP near = PROTECT(pair_columns(res.near_misses));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, group);
    SET_VECTOR_ELT(out, 1, pairs);
    SET_VECTOR_ELT(out, 2, near);
    UNPROTECT(4);
    return out;
  });
}

SEXP dedup_rule_names_cpp() {
  const std::vector<std::string> names = morvanel_dedup::rule_names();
  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names.size())));
    for (std::size_t k = 0; k < names.size(); ++k)
      SET_STRING_ELT(out, static_cast<R_xlen_t>(k), morvanel_r::mk_utf8(names[k]));
    UNPROTECT(1);
    return out;
  });
}

SEXP normalise_title_cpp(Rcpp::CharacterVector titles) {
  const auto views = morvanel_r::line_views(titles);
  std::vector<std::string> norm;
  norm.reserve(views.size());
  for (const auto& v : views)
    norm.push_back(v ? morvanel_dedup::normalise_title(*v) : std::string());
  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(norm.size())));
    for (std::size_t i = 0; i < norm.size(); ++i) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                     views[i] ? morvanel_r::mk_utf8(norm[i]) : NA_STRING);
    }
    UNPROTECT(1);
    return out;
  });
}
