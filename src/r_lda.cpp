// R adapter of the topic model samplers: reads the documents from the list
// one at a time as the sampler asks for them, draws from R's generator,
// reports progress to an R function, and builds the result list.
#include "fp_contract_off.h"

#include <R_ext/Random.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "lda_core.h"
#include "lda_sparse_core.h"
#include "r_host.h"
#include "r_routines.h"

namespace {

// The fit as the routine's result list: phi, theta, loglik, loglik_iter.
SEXP fit_result(morvanel_lda::LdaFit& fit) {
  Rcpp::RObject phi(morvanel_r::alloc_matrix(fit.n_topics, fit.vocab_size));
  morvanel_lda::lda_phi(fit, REAL(phi));
  std::vector<int>().swap(fit.n_wk);
  Rcpp::RObject theta(morvanel_r::alloc_matrix(fit.n_docs, fit.n_topics));
  morvanel_lda::lda_theta(fit, REAL(theta));

  const auto n_rec = static_cast<std::int64_t>(fit.loglik.size());
  Rcpp::RObject loglik(morvanel_r::alloc_vector(REALSXP, n_rec));
  Rcpp::RObject loglik_iter(morvanel_r::alloc_vector(INTSXP, n_rec));
  std::copy(fit.loglik.begin(), fit.loglik.end(), REAL(loglik));
  std::copy(fit.loglik_iter.begin(), fit.loglik_iter.end(), INTEGER(loglik_iter));

  return morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
    const SEXP parts[] = {phi, theta, loglik, loglik_iter};
    const char* labels[] = {"phi", "theta", "loglik", "loglik_iter"};
    for (int i = 0; i < 4; ++i) {
      SET_VECTOR_ELT(out, i, parts[i]);
      SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  });
}

using Sampler = morvanel_lda::LdaFit (*)(int, const morvanel_lda::DocSource&,
                                         const morvanel_lda::LdaSettings&, double (*)(), void (*)(),
                                         const morvanel_lda::Progress&);

// Runs `sampler` over the documents of the list, reading each as the
// sampler asks for it, and builds the result list.
SEXP run_sampler(Sampler sampler, const Rcpp::List& docs, const morvanel_lda::LdaSettings& settings,
                 CheckInterrupt check_interrupt, const morvanel_lda::Progress& progress) {
  using morvanel_lda::IntSpan;
  const int D = static_cast<int>(docs.size());
  // Holds the document last converted until the sampler has copied it.
  Rcpp::RObject current;
  const morvanel_lda::DocSource doc = [&](int d) {
    current = morvanel_r::as_numeric_vector<INTSXP>(VECTOR_ELT(docs, d));
    return IntSpan{INTEGER(current), static_cast<std::size_t>(Rf_xlength(current))};
  };
  morvanel_lda::LdaFit fit = sampler(D, doc, settings, &unif_rand, check_interrupt, progress);
  current = R_NilValue;
  return fit_result(fit);
}

}  // namespace

SEXP lda_gibbs_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                   int n_iter, int loglik_every, CheckInterrupt check_interrupt) {
  const morvanel_lda::LdaSettings settings{vocab_size, n_topics, alpha, beta, n_iter, loglik_every};
  return run_sampler(&morvanel_lda::lda_gibbs, docs, settings, check_interrupt, {});
}

SEXP lda_fit_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                 int n_iter, int loglik_every, int sampler, SEXP progress, int progress_every,
                 CheckInterrupt check_interrupt) {
  if (sampler != 0 && sampler != 1) throw std::invalid_argument("Unknown sampler.");
  const morvanel_lda::LdaSettings settings{vocab_size, n_topics, alpha, beta, n_iter, loglik_every};
  return run_sampler(sampler == 0 ? &morvanel_lda::lda_gibbs : &morvanel_lda::lda_gibbs_sparse,
                     docs, settings, check_interrupt,
                     morvanel_r::progress_callback(progress, progress_every, n_iter));
}
