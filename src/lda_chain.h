// The state a collapsed Gibbs chain over a corpus shares between samplers:
// the tokens with their current topics, the empty fit, the random initial
// topics and the collapsed log-likelihood. Free of R.
#ifndef MORVANEL_LDA_CHAIN_H
#define MORVANEL_LDA_CHAIN_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lda_core.h"

namespace morvanel_lda {

using std::int64_t;
using std::size_t;

// Tokens of all documents back to back; document d holds the tokens
// [start[d], start[d + 1]).
struct Corpus {
  std::vector<int> word;       // T: word id of each token
  std::vector<int> topic;      // T: current topic of each token
  std::vector<int64_t> start;  // D + 1
};

// Log-gamma brackets of the integer counts, lgamma(n + beta) - lgamma(beta),
// tabulated for the counts met so far; larger counts are computed directly.
class WordTermTable {
 public:
  explicit WordTermTable(double beta) : beta_(beta), lg_beta_(std::lgamma(beta)) {}

  void cover(int max_count) {
    const int64_t want = std::min<int64_t>(int64_t{max_count} + 1, kMaxSize);
    for (int64_t n = static_cast<int64_t>(table_.size()); n < want; ++n) {
      table_.push_back(direct(static_cast<int>(n)));
    }
  }

  double operator()(int n) const {
    return static_cast<size_t>(n) < table_.size() ? table_[static_cast<size_t>(n)] : direct(n);
  }

 private:
  static constexpr int64_t kMaxSize = int64_t{1} << 22;
  double direct(int n) const { return std::lgamma(static_cast<double>(n) + beta_) - lg_beta_; }
  double beta_;
  double lg_beta_;
  std::vector<double> table_;
};

// Collapsed log-likelihood of the words given the assignments in the
// counts of `f` (n_wk and n_k); `block` is scratch space kept between calls.
double log_likelihood(const LdaFit& f, double v_beta, WordTermTable& terms,
                      std::vector<int>& block);

// An empty fit of the settings' shape; throws when a size is below 1. A
// sampler that keeps the word-topic counts in its own form passes
// `dense_words` false and is left an empty n_wk to fill at the end.
LdaFit empty_fit(int n_docs, const LdaSettings& s, bool dense_words = true);

// Reads every document and draws the initial topic of each token, one
// uniform draw per token in document and token order, filling the counts
// (n_wk only when the fit holds it).
Corpus initialise(LdaFit& f, const DocSource& doc, double (*uniform)());

}  // namespace morvanel_lda

#endif
