// R adapter of duplicate detection: views the columns of a list of character
// vectors, runs the core, and hands back the groups and the joined pairs.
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

}  // namespace

SEXP dedup_cpp(Rcpp::List fields, double n_records) {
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
  const morvanel_dedup::Result res =
      morvanel_dedup::find_duplicates(recs, &morvanel_r::check_interrupt);
  const std::int64_t n_pairs = static_cast<std::int64_t>(res.pairs.size());
  return morvanel_r::unwind_protect([&] {
    SEXP group = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(recs.n)));
    std::copy(res.group.begin(), res.group.end(), INTEGER(group));
    SEXP row1 = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n_pairs)));
    SEXP row2 = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n_pairs)));
    SEXP rule = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(n_pairs)));
    SEXP evidence = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(n_pairs)));
    for (std::int64_t k = 0; k < n_pairs; ++k) {
      const auto& p = res.pairs[static_cast<std::size_t>(k)];
      REAL(row1)[k] = static_cast<double>(p.row1 + 1);
      REAL(row2)[k] = static_cast<double>(p.row2 + 1);
      SET_STRING_ELT(rule, k, morvanel_r::mk_utf8(p.rule));
      SET_STRING_ELT(evidence, k, morvanel_r::mk_utf8(p.evidence));
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(out, 0, group);
    SET_VECTOR_ELT(out, 1, row1);
    SET_VECTOR_ELT(out, 2, row2);
    SET_VECTOR_ELT(out, 3, rule);
    SET_VECTOR_ELT(out, 4, evidence);
    UNPROTECT(6);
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
