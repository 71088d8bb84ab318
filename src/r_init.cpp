// Registration of the .Call routines and their entry functions.
//
// Written by hand, not by Rcpp::compileAttributes(): the adapters keep their
// routines in r_routines.h and the package has no generated RcppExports, so
// this small table is the one place to add a row when a routine is added.
//
// Each entry has the shape of an Rcpp-exported function: it opens R's
// random-number scope, converts its arguments from the last to the first
// (explicitly, so the order does not depend on the compiler's order of
// evaluating call arguments), calls the routine and hands its object back
// unchanged. BEGIN_RCPP/END_RCPP turn escaping exceptions into R errors and
// interrupts; the RNGScope destructor saves the generator state on every path.
#include <R_ext/Rdynload.h>

#include "r_routines.h"

extern "C" SEXP _morvanel_bib_parse_cpp(SEXP linesSEXP, SEXP clean_valuesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  bool clean_values = Rcpp::as<bool>(clean_valuesSEXP);
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = bib_parse_cpp(lines, clean_values);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_lda_gibbs_cpp(SEXP docsSEXP, SEXP vocab_sizeSEXP, SEXP n_topicsSEXP,
                                        SEXP alphaSEXP, SEXP betaSEXP, SEXP n_iterSEXP,
                                        SEXP loglik_everySEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int loglik_every = Rcpp::as<int>(loglik_everySEXP);
  int n_iter = Rcpp::as<int>(n_iterSEXP);
  double beta = Rcpp::as<double>(betaSEXP);
  double alpha = Rcpp::as<double>(alphaSEXP);
  int n_topics = Rcpp::as<int>(n_topicsSEXP);
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  Rcpp::List docs(docsSEXP);
  rcpp_result_gen = lda_gibbs_cpp(docs, vocab_size, n_topics, alpha, beta, n_iter, loglik_every);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_refworks_to_bib(SEXP linesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = refworks_to_bib(lines);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_cosine_sparse_cpp(SEXP idsSEXP, SEXP weightsSEXP, SEXP vocab_sizeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  Rcpp::List weights(weightsSEXP);
  Rcpp::List ids(idsSEXP);
  rcpp_result_gen = cosine_sparse_cpp(ids, weights, vocab_size);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_latex_to_unicode_cpp(SEXP xSEXP, SEXP modeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int mode = Rcpp::as<int>(modeSEXP);
  Rcpp::CharacterVector x(xSEXP);
  rcpp_result_gen = latex_to_unicode_cpp(x, mode);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_split_names_cpp(SEXP xSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector x(xSEXP);
  rcpp_result_gen = split_names_cpp(x);
  return rcpp_result_gen;
  END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"_morvanel_bib_parse_cpp", (DL_FUNC)&_morvanel_bib_parse_cpp, 2},
    {"_morvanel_lda_gibbs_cpp", (DL_FUNC)&_morvanel_lda_gibbs_cpp, 7},
    {"_morvanel_refworks_to_bib", (DL_FUNC)&_morvanel_refworks_to_bib, 1},
    {"_morvanel_cosine_sparse_cpp", (DL_FUNC)&_morvanel_cosine_sparse_cpp, 3},
    {"_morvanel_latex_to_unicode_cpp", (DL_FUNC)&_morvanel_latex_to_unicode_cpp, 2},
    {"_morvanel_split_names_cpp", (DL_FUNC)&_morvanel_split_names_cpp, 1},
    {nullptr, nullptr, 0}};

extern "C" void R_init_morvanel(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
