// R adapter of the cosine similarity: hands the core each document's ids and
// weights as views of R vectors (converted when they have another type) and
// lets it fill a new R matrix.
#include "fp_contract_off.h"

#include "cosine_core.h"
#include "r_host.h"
#include "r_routines.h"

SEXP cosine_sparse_cpp(Rcpp::List ids, Rcpp::List weights, int vocab_size,
                       CheckInterrupt check_interrupt) {
  using morvanel_cosine::SparseDoc;
  const int n = static_cast<int>(ids.size());
  // Hold the vectors last converted until the core has read them.
  Rcpp::RObject cur_ids;
  Rcpp::RObject cur_weights;
  const morvanel_cosine::DocSource doc = [&](int i) {
    cur_ids = morvanel_r::as_numeric_vector<INTSXP>(VECTOR_ELT(ids, i));
    cur_weights = morvanel_r::as_numeric_vector<REALSXP>(VECTOR_ELT(weights, i));
    return SparseDoc{INTEGER(cur_ids), static_cast<std::size_t>(Rf_xlength(cur_ids)),
                     REAL(cur_weights), static_cast<std::size_t>(Rf_xlength(cur_weights))};
  };
  Rcpp::RObject result;
  const morvanel_cosine::Allocate allocate = [&](std::int64_t) {
    result = morvanel_r::alloc_matrix(n, n);
    return REAL(result);
  };
  morvanel_cosine::cosine_similarity(n, static_cast<int>(weights.size()), vocab_size, doc, allocate,
                                     R_NaReal, check_interrupt);
  return result;
}
