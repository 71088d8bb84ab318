// The routines behind the registered .Call entries of r_init.cpp.
#ifndef MORVANEL_R_ROUTINES_H
#define MORVANEL_R_ROUTINES_H

#include <Rcpp.h>

SEXP bib_parse_cpp(Rcpp::CharacterVector lines, bool clean_values);
SEXP lda_gibbs_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                   int n_iter, int loglik_every);
SEXP refworks_to_bib(Rcpp::CharacterVector lines);
SEXP cosine_sparse_cpp(Rcpp::List ids, Rcpp::List weights, int vocab_size);
SEXP neighbors_cpp(SEXP x, SEXP y, int vocab_size, int k, double min_sim, int threads, int tile);
SEXP top_columns_cpp(SEXP sim, int k);

#endif
