#include "lda_foldin_core.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanel_lda {

namespace {

void check_words(const SparseDocs& docs, int vocab_size) {
  const std::int64_t n = docs.start[docs.n_docs];
  for (std::int64_t e = 0; e < n; ++e) {
    if (docs.word[e] < 0 || docs.word[e] >= vocab_size) {
      throw std::out_of_range("Word id out of range.");
    }
  }
}

// cum[k]: the weights of topics 0 ... k summed in topic order; returns the
// total. Kept out of line: inlined into the sweep, whose uniform draw is a
// call that clobbers every floating-point register, the running total
// lives in memory.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
double
running_weights(const double* n_dk, const double* phi_w, double alpha, int K, double* cum) {
  double s = 0;
  for (int k = 0; k < K; ++k) {
    s += (n_dk[k] + alpha) * phi_w[k];
    cum[k] = s;
  }
  return s;
}

}  // namespace

FoldinResult lda_foldin(const SparseDocs& fold, const SparseDocs* eval, const double* phi,
                        const FoldinSettings& settings, double (*uniform)(),
                        void (*check_interrupt)()) {
  const int K = settings.n_topics;
  const int D = fold.n_docs;
  const double alpha = settings.alpha;
  const double k_alpha = static_cast<double>(K) * alpha;
  check_words(fold, settings.vocab_size);
  if (eval != nullptr) check_words(*eval, settings.vocab_size);

  // Tokens of all documents in order, document d from tok_start[d].
  std::vector<std::int64_t> tok_start(static_cast<std::size_t>(D) + 1, 0);
  for (int d = 0; d < D; ++d) {
    std::int64_t n = 0;
    for (int e = fold.start[d]; e < fold.start[d + 1]; ++e) {
      n += static_cast<std::int64_t>(fold.count[e]);
    }
    tok_start[d + 1] = tok_start[d] + n;
  }
  std::vector<int> words(static_cast<std::size_t>(tok_start[D]));
  std::vector<int> topics(words.size());
  std::vector<int> n_dk(static_cast<std::size_t>(D) * K, 0);  // D x K, document-major
  for (int d = 0; d < D; ++d) {
    std::int64_t j = tok_start[d];
    for (int e = fold.start[d]; e < fold.start[d + 1]; ++e) {
      const auto c = static_cast<std::int64_t>(fold.count[e]);
      for (std::int64_t r = 0; r < c; ++r) words[j++] = fold.word[e];
    }
  }

  for (int d = 0; d < D; ++d) {
    int* nd = &n_dk[static_cast<std::size_t>(d) * K];
    for (std::int64_t j = tok_start[d]; j < tok_start[d + 1]; ++j) {
      int k = static_cast<int>(static_cast<double>(K) * uniform());
      if (k >= K) k = K - 1;
      topics[j] = k;
      ++nd[k];
    }
  }

  std::vector<double> cum(K);
  std::vector<double> nd_real(K);
  std::vector<double> sum_dk(static_cast<std::size_t>(D) * K, 0.0);  // n_dk summed over kept sweeps
  int kept = 0;
  for (int it = 0; it < settings.n_iter; ++it) {
    check_interrupt();
    for (int d = 0; d < D; ++d) {
      int* nd = &n_dk[static_cast<std::size_t>(d) * K];
      // The document's counts as doubles too, so the weights need no conversion.
      for (int k = 0; k < K; ++k) nd_real[k] = nd[k];
      for (std::int64_t j = tok_start[d]; j < tok_start[d + 1]; ++j) {
        const double* phi_w = phi + static_cast<std::int64_t>(words[j]) * K;
        --nd[topics[j]];
        --nd_real[topics[j]];
        const double total = running_weights(nd_real.data(), phi_w, alpha, K, cum.data());
        const double t = uniform() * total;
        // The first topic whose running total reaches t; the totals never
        // fall, so a bisection finds the one a linear walk would.
        const int k =
            static_cast<int>(std::lower_bound(cum.begin(), cum.end() - 1, t) - cum.begin());
        topics[j] = k;
        ++nd[k];
        ++nd_real[k];
      }
    }
    if (it + 1 > settings.burn_in) {
      for (std::size_t i = 0; i < n_dk.size(); ++i) sum_dk[i] += n_dk[i];
      ++kept;
    }
  }

  FoldinResult out;
  out.theta.resize(static_cast<std::size_t>(D) * K);
  for (int d = 0; d < D; ++d) {
    const double n_d = static_cast<double>(tok_start[d + 1] - tok_start[d]);
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(d) * K + k;
      const double n = kept > 0 ? sum_dk[i] / kept : static_cast<double>(n_dk[i]);
      out.theta[static_cast<std::size_t>(d) + static_cast<std::size_t>(D) * k] =
          (n + alpha) / (n_d + k_alpha);
    }
  }
  if (eval != nullptr) {
    out.eval_loglik.assign(D, 0.0);
    out.eval_tokens.assign(D, 0.0);
    for (int d = 0; d < D; ++d) {
      for (int e = eval->start[d]; e < eval->start[d + 1]; ++e) {
        const double* phi_w = phi + static_cast<std::int64_t>(eval->word[e]) * K;
        double p = 0;
        for (int k = 0; k < K; ++k) {
          p += out.theta[static_cast<std::size_t>(d) + static_cast<std::size_t>(D) * k] * phi_w[k];
        }
        out.eval_loglik[d] += eval->count[e] * std::log(p);
        out.eval_tokens[d] += eval->count[e];
      }
    }
  }
  return out;
}

}  // namespace morvanel_lda
