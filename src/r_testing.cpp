// A native entry for the tests only, registered but not exported: runs the
// topic model or the cosine similarity through its real adapter and entry
// shape, with an interrupt check that reports an interrupt at its n-th call.
// An interrupt can then be tested at a chosen point of the work, without a
// signal whose arrival no test controls.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "r_host.h"
#include "r_routines.h"
#include "text_file.h"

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
  // Plain R API rather than Rcpp's conversions: this entry should add
  // little to the size of the library.
  fire_at = static_cast<std::int64_t>(Rf_asReal(atSEXP));
  checks_made = 0;
  const std::string_view routine = morvanel_r::char_view(STRING_ELT(routineSEXP, 0));
  const R_xlen_t n_args = Rf_xlength(argsSEXP);
  const auto arg = [&](int i) { return VECTOR_ELT(argsSEXP, i); };
  Rcpp::RObject value;
  if (routine == "lda" && n_args == 7) {
    value = lda_gibbs_cpp(arg(0), Rf_asInteger(arg(1)), Rf_asInteger(arg(2)), Rf_asReal(arg(3)),
                          Rf_asReal(arg(4)), Rf_asInteger(arg(5)), Rf_asInteger(arg(6)),
                          &check_fires_at_nth);
  } else if (routine == "cosine" && n_args == 3) {
    value = cosine_sparse_cpp(arg(0), arg(1), Rf_asInteger(arg(2)), &check_fires_at_nth);
  } else {
    throw std::invalid_argument("Unknown routine or wrong number of arguments.");
  }
  rcpp_result_gen = morvanel_r::unwind_protect([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_VECTOR_ELT(out, 0, value);
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(static_cast<double>(checks_made)));
    SET_STRING_ELT(names, 0, Rf_mkChar("value"));
    SET_STRING_ELT(names, 1, Rf_mkChar("checks"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  });
  return rcpp_result_gen;
  END_RCPP
}

// bytes: how many bytes the files written from now on may take in all
// before a write fails as on a full disk; negative for no limit.
extern "C" SEXP _morvanel_test_write_budget(SEXP bytesSEXP) {
  morvanel_file::test_write_budget = static_cast<std::int64_t>(Rf_asReal(bytesSEXP));
  return R_NilValue;
}
