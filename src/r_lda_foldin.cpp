// R adapter of the fold-in sampler: documents as compressed rows, phi as R
// stores it, draws from R's generator.
#include "fp_contract_off.h"

#include <R_ext/Random.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lda_foldin_core.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

// Checks one set of compressed rows and wraps it without copying: the pointers returned look into
// the R vectors, which must outlive the result. Document d owns entries p[d] up to but not
// including p[d + 1], so p = {0, 2, 2, 5} describes three documents, the second empty.
morvanel_lda::SparseDocs sparse_docs(const Rcpp::IntegerVector& p, const Rcpp::IntegerVector& i,
                                     const Rcpp::NumericVector& x) {
  const R_xlen_t n_docs = p.size() - 1;
  // An empty p makes n_docs -1 and is refused here before p[0] is read. The upper bound is the
  // largest int, which keeps the cast in the return exact.
  if (n_docs < 0 || n_docs > 2147483647 || p[0] != 0 || p[n_docs] != i.size() ||
      i.size() != x.size()) {
    throw std::invalid_argument("Inconsistent compressed rows.");
  }
  // With the first offset 0 and the last equal to the number of entries, offsets that never fall
  // must all lie within i and x.
  for (R_xlen_t d = 0; d < n_docs; ++d) {
    if (p[d + 1] < p[d]) throw std::invalid_argument("Inconsistent compressed rows.");
  }
  for (double c : x) {
    // Written as a negated comparison so that NaN, and with it R's missing value, is refused too.
    if (!(c >= 0) || c != std::floor(c)) throw std::invalid_argument("Counts must be whole.");
  }
  return {static_cast<int>(n_docs), p.begin(), i.begin(), x.begin()};
}

}  // namespace

SEXP lda_foldin_cpp(Rcpp::IntegerVector fold_p, Rcpp::IntegerVector fold_i,
                    Rcpp::NumericVector fold_x, Rcpp::IntegerVector eval_p,
                    Rcpp::IntegerVector eval_i, Rcpp::NumericVector eval_x, Rcpp::NumericMatrix phi,
                    double alpha, int n_iter, int burn_in, SEXP progress, int progress_every) {
  const morvanel_lda::SparseDocs fold = sparse_docs(fold_p, fold_i, fold_x);
  const morvanel_lda::SparseDocs eval = sparse_docs(eval_p, eval_i, eval_x);
  // The two sets are paired by position, so they must have the same number of documents, empty
  // ones included.
  if (eval.n_docs != fold.n_docs) throw std::invalid_argument("Inconsistent compressed rows.");
  const int K = phi.nrow();
  if (K < 1 || phi.ncol() < 1) throw std::invalid_argument("`phi` has no topic or no word.");
  const morvanel_lda::FoldinSettings settings{K, phi.ncol(), alpha, n_iter, burn_in};
  morvanel_lda::FoldinResult res = morvanel_lda::lda_foldin(
      fold, &eval, phi.begin(), settings, &unif_rand, &morvanel_r::check_interrupt,
      morvanel_r::progress_callback(progress, progress_every, n_iter));

  // The values are copied in the order they come, so res.theta must already be laid out by column,
  // as R stores a matrix, with one row per document.
  Rcpp::RObject theta(morvanel_r::alloc_matrix(fold.n_docs, K));
  std::copy(res.theta.begin(), res.theta.end(), REAL(theta));
  Rcpp::RObject loglik(morvanel_r::alloc_vector(REALSXP, fold.n_docs));
  std::copy(res.eval_loglik.begin(), res.eval_loglik.end(), REAL(loglik));
  Rcpp::RObject tokens(morvanel_r::alloc_vector(REALSXP, fold.n_docs));
  std::copy(res.eval_tokens.begin(), res.eval_tokens.end(), REAL(tokens));

  // An R error jumps past C++ destructors, so the list is built inside unwind_protect. The three
  // results are held by their RObjects, while the list and its names need PROTECT because
  // Rf_mkChar can trigger a collection.
  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    const SEXP parts[] = {theta, loglik, tokens};
    const char* labels[] = {"theta", "loglik", "tokens"};
    for (int k = 0; k < 3; ++k) {
      SET_VECTOR_ELT(out, k, parts[k]);
      SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  });
}
