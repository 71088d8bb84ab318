// R adapter of the nearest neighbours: views of the documents the R wrapper
// has laid end to end, and the neighbours handed back as plain vectors.
#include "fp_contract_off.h"

#include "neighbors_core.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

using morvanel_neighbors::Docs;
using morvanel_neighbors::Neighbors;

// list(lengths, ids, weights) with integer, integer and double vectors.
Docs as_docs(SEXP x, const char* arg) {
  // The order of the tests matters: type and length are known to be right before VECTOR_ELT
  // reaches for an element, and the element types before INTEGER or REAL is called on them below.
  if (TYPEOF(x) != VECSXP || Rf_xlength(x) != 3 || TYPEOF(VECTOR_ELT(x, 0)) != INTSXP ||
      TYPEOF(VECTOR_ELT(x, 1)) != INTSXP || TYPEOF(VECTOR_ELT(x, 2)) != REALSXP ||
      Rf_xlength(VECTOR_ELT(x, 1)) != Rf_xlength(VECTOR_ELT(x, 2))) {
    throw std::invalid_argument(std::string("`") + arg +
                                "` must be list(lengths, ids, weights) of matching vectors.");
  }
  SEXP lengths = VECTOR_ELT(x, 0);
  Docs d;
  d.n = static_cast<int>(Rf_xlength(lengths));
  // These point straight into R's memory, so the view is valid only while x is kept from the
  // collector.
  d.lengths = INTEGER(lengths);
  d.ids = INTEGER(VECTOR_ELT(x, 1));
  d.weights = REAL(VECTOR_ELT(x, 2));
  std::int64_t total = 0;
  // The sum is 64-bit because many int lengths together can pass the int range. A negative length,
  // which includes R's missing integer, adds nothing: {2, -1, 3} totals 5.
  for (int i = 0; i < d.n; ++i) total += d.lengths[i] < 0 ? 0 : d.lengths[i];
  if (total != Rf_xlength(VECTOR_ELT(x, 1))) {
    throw std::invalid_argument(std::string("`") + arg +
                                "`: the lengths must add up to the number of entries.");
  }
  return d;
}

// list(count, neighbor, similarity): neighbours 1-based, best first, query
// after query.
SEXP as_r_list(const Neighbors& nb) {
  // Packs the results: nb gives every query k slots, used or not, while the R vectors hold only
  // the used ones. With k = 3 and counts {2, 1}, slots 0, 1 and 3 become entries 0, 1 and 2. The
  // counts are therefore what a reader needs to split the vectors by query again.
  const std::size_t n = nb.count.size();
  std::int64_t total = 0;
  for (int c : nb.count) total += c;
  Rcpp::RObject count = morvanel_r::alloc_vector(INTSXP, static_cast<std::int64_t>(n));
  Rcpp::RObject neighbor = morvanel_r::alloc_vector(INTSXP, total);
  Rcpp::RObject similarity = morvanel_r::alloc_vector(REALSXP, total);
  int* cp = INTEGER(count);
  int* np = INTEGER(neighbor);
  double* sp = REAL(similarity);
  std::int64_t o = 0;
  for (std::size_t q = 0; q < n; ++q) {
    cp[q] = nb.count[q];
    // Widened before multiplying, since q times k can exceed an int.
    const std::size_t slot = q * static_cast<std::size_t>(nb.k);
    for (int r = 0; r < nb.count[q]; ++r) {
      np[o] = nb.neighbor[slot + static_cast<std::size_t>(r)] + 1;
      sp[o] = nb.similarity[slot + static_cast<std::size_t>(r)];
      ++o;
    }
  }
  // Only R calls happen in here, as an R error leaves by a jump; the three vectors stay protected
  // by the RObjects outside.
  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_VECTOR_ELT(out, 0, count);
    SET_VECTOR_ELT(out, 1, neighbor);
    SET_VECTOR_ELT(out, 2, similarity);
    SET_STRING_ELT(names, 0, Rf_mkChar("count"));
    SET_STRING_ELT(names, 1, Rf_mkChar("neighbor"));
    SET_STRING_ELT(names, 2, Rf_mkChar("similarity"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  });
}

}  // namespace

SEXP neighbors_cpp(SEXP x, SEXP y, int vocab_size, int k, double min_sim, int threads, int tile) {
  const Docs corpus = as_docs(x, "x");
  Docs queries;
  // A NULL y leaves queries unfilled, and the core is handed a null pointer in its place, meaning
  // that no separate query set was given.
  const bool self = Rf_isNull(y);
  if (!self) queries = as_docs(y, "y");
  const Neighbors nb =
      morvanel_neighbors::nearest_neighbors(corpus, self ? nullptr : &queries, vocab_size, k,
                                            min_sim, threads, &morvanel_r::check_interrupt, tile);
  return as_r_list(nb);
}

SEXP top_columns_cpp(SEXP sim, int k) {
  SEXP dim = Rf_getAttrib(sim, R_DimSymbol);
  // A plain vector has a NULL dim, which fails the type test before INTEGER(dim) is read.
  // Requiring a square matrix is what allows a single dimension to be passed on below.
  if (TYPEOF(sim) != REALSXP || TYPEOF(dim) != INTSXP || Rf_xlength(dim) != 2 ||
      INTEGER(dim)[0] != INTEGER(dim)[1]) {
    throw std::invalid_argument("`sim` must be a square double matrix.");
  }
  return as_r_list(morvanel_neighbors::top_columns(REAL(sim), INTEGER(dim)[0], k));
}
