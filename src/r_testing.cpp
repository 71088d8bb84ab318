// A native entry for the tests only, registered but not exported: runs the
// topic model or the cosine similarity through its real adapter and entry
// shape, with an interrupt check that reports an interrupt at its n-th call.
// An interrupt can then be tested at a chosen point of the work, without a
// signal whose arrival no test controls.
#include <cstdint>
#include <string>

#include "r_host.h"
#include "r_routines.h"

namespace {

std::int64_t checks_made = 0;
std::int64_t fire_at = 0;

// Throws what Rcpp::checkUserInterrupt throws when the user has asked to
// stop, so that the entry's END_RCPP turns it into R's interrupt exactly as
// it does for a real one.
void check_fires_at_nth() {
  ++checks_made;
  if (checks_made == fire_at) throw Rcpp::internal::InterruptedException();
}

}  // namespace

// routine: "lda" (args: docs, vocab_size, n_topics, alpha, beta, n_iter,
// loglik_every) or "cosine" (args: ids, weights, vocab_size). at: the check
// that fires, counted from 1; 0 for none. When no check fires, returns
// list(value = the routine's value, checks = the number of checks made).
extern "C" SEXP _morvanel_test_interrupt_at(SEXP routineSEXP, SEXP argsSEXP, SEXP atSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  fire_at = static_cast<std::int64_t>(Rcpp::as<double>(atSEXP));
  checks_made = 0;
  Rcpp::List args(argsSEXP);
  const std::string routine = Rcpp::as<std::string>(routineSEXP);
  Rcpp::RObject value;
  if (routine == "lda" && args.size() == 7) {
    value = lda_gibbs_cpp(args[0], Rcpp::as<int>(args[1]), Rcpp::as<int>(args[2]),
                          Rcpp::as<double>(args[3]), Rcpp::as<double>(args[4]),
                          Rcpp::as<int>(args[5]), Rcpp::as<int>(args[6]), &check_fires_at_nth);
  } else if (routine == "cosine" && args.size() == 3) {
    value = cosine_sparse_cpp(args[0], args[1], Rcpp::as<int>(args[2]), &check_fires_at_nth);
  } else {
    Rcpp::stop("Unknown routine or wrong number of arguments.");
  }
  rcpp_result_gen = Rcpp::List::create(Rcpp::Named("value") = value,
                                       Rcpp::Named("checks") = static_cast<double>(checks_made));
  return rcpp_result_gen;
  END_RCPP
}
