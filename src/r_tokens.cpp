// R adapter of the tokenizer: views of the R strings in, the columns of a
// dgCMatrix and the vocabulary out.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "r_host.h"
#include "r_routines.h"
#include "tokens_core.h"

namespace {

// Drops NA elements, so the result can be shorter than the input and its positions need not match:
// "a", NA, "b" gives two views. The views own no bytes, so the R strings must outlive them.
std::vector<std::string_view> present_views(SEXP strings) {
  std::vector<std::string_view> out;
  for (const auto& v : morvanel_r::line_views(strings)) {
    if (v) out.push_back(*v);
  }
  return out;
}

}  // namespace

SEXP doc_term_counts_cpp(SEXP text, SEXP stopwords, bool keep_numbers, int min_length,
                         double min_count, double max_doc_share, SEXP vocabulary, bool clean) {
  const auto docs = morvanel_r::line_views(text);
  morvanel_tokens::TokenOptions options;
  options.clean = clean;
  options.keep_numbers = keep_numbers;
  options.min_length = min_length;
  options.stopwords = present_views(stopwords);
  std::optional<std::vector<std::string_view>> vocab;
  // An R NULL leaves the optional empty and passes a null pointer below, whereas a zero-length
  // vector passes a pointer to an empty list; the two stay distinct.
  if (!Rf_isNull(vocabulary)) vocab = present_views(vocabulary);
  morvanel_tokens::DocTermCounts dtm = morvanel_tokens::doc_term_counts(
      docs, options, min_count, max_doc_share, vocab ? &*vocab : nullptr);

  // Each numeric column is held by an RObject, which keeps it protected from the garbage collector
  // while the later allocations run.
  Rcpp::RObject p(
      morvanel_r::alloc_vector(INTSXP, static_cast<std::int64_t>(dtm.col_start.size())));
  std::copy(dtm.col_start.begin(), dtm.col_start.end(), INTEGER(p));
  Rcpp::RObject i(morvanel_r::alloc_vector(INTSXP, static_cast<std::int64_t>(dtm.row.size())));
  std::copy(dtm.row.begin(), dtm.row.end(), INTEGER(i));
  Rcpp::RObject x(morvanel_r::alloc_vector(REALSXP, static_cast<std::int64_t>(dtm.count.size())));
  std::copy(dtm.count.begin(), dtm.count.end(), REAL(x));
  Rcpp::RObject unknown(
      morvanel_r::alloc_vector(REALSXP, static_cast<std::int64_t>(dtm.unknown.size())));
  std::copy(dtm.unknown.begin(), dtm.unknown.end(), REAL(unknown));

  // Making the strings can raise an R error, so it runs inside unwind_protect, with `dtm` captured
  // by reference and owned outside.
  return morvanel_r::unwind_protect([&] {
    const auto n_terms = static_cast<R_xlen_t>(dtm.terms.size());
    SEXP terms = PROTECT(Rf_allocVector(STRSXP, n_terms));
    for (R_xlen_t t = 0; t < n_terms; ++t) {
      SET_STRING_ELT(terms, t, morvanel_r::mk_utf8(dtm.terms[static_cast<std::size_t>(t)]));
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    // `parts` and `labels` are matched by position, so a new column needs an entry in both and a
    // larger count in the loop and both allocations.
    const SEXP parts[] = {terms, p, i, x, unknown};
    const char* labels[] = {"terms", "p", "i", "x", "unknown"};
    for (int k = 0; k < 5; ++k) {
      SET_VECTOR_ELT(out, k, parts[k]);
      SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(3);
    return out;
  });
}
