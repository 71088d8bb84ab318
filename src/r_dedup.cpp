// R adapter of duplicate detection: views the columns of a list of character
// vectors, runs the core (telling an R function of its progress, when given
// one), and hands back the groups and the joined pairs.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dedup_core.h"
#include "r_host.h"
#include "r_routines.h"
#include "thread_pool.h"

namespace {

constexpr const char* kFields[] = {"title", "author", "year", "journal", "booktitle", "volume",
                                   "issue", "pages",  "doi",  "pmid",    "type",      "abstract"};

// The bytes of a character vector's elements, NA as an empty optional, as
// line_views() gives them, from the vector's pointer to its elements: reads
// memory only, so that threads can build the columns side by side.
morvanel_dedup::Column views_of(const SEXP* strings, R_xlen_t n) {
  morvanel_dedup::Column views;
  views.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP ch = strings[i];
    if (ch == NA_STRING) {
      views.emplace_back(std::nullopt);
    } else {
      views.emplace_back(morvanel_r::char_view(ch));
    }
  }
  return views;
}

// The named fields as columns, `out[k]` for kFields[k]; an absent field is
// an empty column. A vector R stores in its own way (ALTREP) is read
// through R on this thread; the others are read on `threads` threads, a
// column each at a time.
std::vector<morvanel_dedup::Column> columns(Rcpp::List fields, int threads) {
  constexpr std::size_t n_fields = std::size(kFields);
  std::vector<morvanel_dedup::Column> out(n_fields);
  // The elements of the vectors read on the threads, and their lengths.
  std::vector<std::pair<const SEXP*, R_xlen_t>> plain(n_fields, {nullptr, 0});
  for (std::size_t k = 0; k < n_fields; ++k) {
    if (!fields.containsElementNamed(kFields[k])) continue;
    SEXP x = fields[kFields[k]];
    if (TYPEOF(x) != STRSXP) {
      throw std::invalid_argument(std::string("Field `") + kFields[k] +
                                  "` must be a character vector.");
    }
    if (ALTREP(x)) {
      out[k] = morvanel_r::line_views(x);
    } else {
      plain[k] = {STRING_PTR_RO(x), XLENGTH(x)};
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  morvanel_threads::run_threads(std::max(threads, 1), stop, [&](int) {
    for (std::size_t k; !stop && (k = next.fetch_add(1)) < n_fields;) {
      if (plain[k].first != nullptr) out[k] = views_of(plain[k].first, plain[k].second);
    }
  });
  return out;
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
  std::vector<morvanel_dedup::Column> cols = columns(fields, threads);
  morvanel_dedup::Column* const dest[] = {
      &recs.title, &recs.author, &recs.year, &recs.journal, &recs.booktitle, &recs.volume,
      &recs.issue, &recs.pages,  &recs.doi,  &recs.pmid,    &recs.type,      &recs.abstract};
  static_assert(std::size(dest) == std::size(kFields));
  for (std::size_t k = 0; k < cols.size(); ++k) *dest[k] = std::move(cols[k]);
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
