// The routines behind the registered .Call entries of r_init.cpp.
#ifndef MORVANEL_R_ROUTINES_H
#define MORVANEL_R_ROUTINES_H

#include <Rcpp.h>

SEXP bib_parse_cpp(Rcpp::CharacterVector lines, bool clean_values);
SEXP lda_gibbs_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                   int n_iter, int loglik_every);
SEXP refworks_to_bib(Rcpp::CharacterVector lines);
SEXP cosine_sparse_cpp(Rcpp::List ids, Rcpp::List weights, int vocab_size);
// mode: 0 text, 1 a name list, 2 braces and escapes only.
SEXP latex_to_unicode_cpp(Rcpp::CharacterVector x, int mode);
SEXP split_names_cpp(Rcpp::CharacterVector x);

#endif
