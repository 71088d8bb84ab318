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

// The tokens of all documents in order, document d from start[d], with
// their current topics and the document-major D x K topic counts.
struct FoldinChain {
  std::vector<std::int64_t> start;  // D + 1
  std::vector<int> words;
  std::vector<int> topics;
  std::vector<int> n_dk;
};

// Each document's words repeated by their counts, in order.
FoldinChain lay_out_tokens(const SparseDocs& fold, int K) {
  const int D = fold.n_docs;
  FoldinChain c;
  c.start.assign(static_cast<std::size_t>(D) + 1, 0);
  for (int d = 0; d < D; ++d) {
    std::int64_t n = 0;
    for (int e = fold.start[d]; e < fold.start[d + 1]; ++e) {
      n += static_cast<std::int64_t>(fold.count[e]);
    }
    c.start[d + 1] = c.start[d] + n;
  }
  c.words.resize(static_cast<std::size_t>(c.start[D]));
  c.topics.resize(c.words.size());
  c.n_dk.assign(static_cast<std::size_t>(D) * K, 0);
  for (int d = 0; d < D; ++d) {
    std::int64_t j = c.start[d];
    for (int e = fold.start[d]; e < fold.start[d + 1]; ++e) {
      const auto n = static_cast<std::int64_t>(fold.count[e]);
      for (std::int64_t r = 0; r < n; ++r) c.words[j++] = fold.word[e];
    }
  }
  return c;
}

// One uniform draw per token, in document and token order.
void draw_initial_topics(FoldinChain& c, int K, double (*uniform)()) {
  const int D = static_cast<int>(c.start.size()) - 1;
  for (int d = 0; d < D; ++d) {
    int* nd = &c.n_dk[static_cast<std::size_t>(d) * K];
    for (std::int64_t j = c.start[d]; j < c.start[d + 1]; ++j) {
      int k = static_cast<int>(static_cast<double>(K) * uniform());
      if (k >= K) k = K - 1;
      c.topics[j] = k;
      ++nd[k];
    }
  }
}

// One sweep over every token of every document with phi held fixed.
void foldin_sweep(FoldinChain& c, const double* phi, double alpha, int K, double (*uniform)(),
                  std::vector<double>& nd_real, std::vector<double>& cum) {
  const int D = static_cast<int>(c.start.size()) - 1;
  for (int d = 0; d < D; ++d) {
    int* nd = &c.n_dk[static_cast<std::size_t>(d) * K];
    // The document's counts as doubles too, so the weights need no conversion.
    for (int k = 0; k < K; ++k) nd_real[k] = nd[k];
    for (std::int64_t j = c.start[d]; j < c.start[d + 1]; ++j) {
      const double* phi_w = phi + static_cast<std::int64_t>(c.words[j]) * K;
      --nd[c.topics[j]];
      --nd_real[c.topics[j]];
      const double total = running_weights(nd_real.data(), phi_w, alpha, K, cum.data());
      const double t = uniform() * total;
      // The first topic whose running total reaches t; the totals never
      // fall, so a bisection finds the one a linear walk would.
      const int k = static_cast<int>(std::lower_bound(cum.begin(), cum.end() - 1, t) - cum.begin());
      c.topics[j] = k;
      ++nd[k];
      ++nd_real[k];
    }
  }
}

// theta, D x K column-major: the smoothed mean of the kept sweeps' counts
// `sum_dk` over `kept` sweeps, or of the current counts when none was kept.
std::vector<double> theta_estimates(const FoldinChain& c, const std::vector<double>& sum_dk,
                                    int kept, double alpha, int K) {
  const int D = static_cast<int>(c.start.size()) - 1;
  const double k_alpha = static_cast<double>(K) * alpha;
  std::vector<double> theta(static_cast<std::size_t>(D) * K);
  for (int d = 0; d < D; ++d) {
    const double n_d = static_cast<double>(c.start[d + 1] - c.start[d]);
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(d) * K + k;
      const double n = kept > 0 ? sum_dk[i] / kept : static_cast<double>(c.n_dk[i]);
      theta[static_cast<std::size_t>(d) + static_cast<std::size_t>(D) * k] =
          (n + alpha) / (n_d + k_alpha);
    }
  }
  return theta;
}

// Per document: the log-likelihood of its evaluation tokens under theta
// and phi, and their number.
void score_held_out(const SparseDocs& eval, const double* phi, int K, FoldinResult& out) {
  const int D = eval.n_docs;
  out.eval_loglik.assign(D, 0.0);
  out.eval_tokens.assign(D, 0.0);
  for (int d = 0; d < D; ++d) {
    for (int e = eval.start[d]; e < eval.start[d + 1]; ++e) {
      const double* phi_w = phi + static_cast<std::int64_t>(eval.word[e]) * K;
      double p = 0;
      for (int k = 0; k < K; ++k) {
        p += out.theta[static_cast<std::size_t>(d) + static_cast<std::size_t>(D) * k] * phi_w[k];
      }
      out.eval_loglik[d] += eval.count[e] * std::log(p);
      out.eval_tokens[d] += eval.count[e];
    }
  }
}

}  // namespace

FoldinResult lda_foldin(const SparseDocs& fold, const SparseDocs* eval, const double* phi,
                        const FoldinSettings& settings, double (*uniform)(),
                        void (*check_interrupt)(), const Progress& progress) {
  const int K = settings.n_topics;
  check_words(fold, settings.vocab_size);
  if (eval != nullptr) check_words(*eval, settings.vocab_size);
  FoldinChain c = lay_out_tokens(fold, K);
  draw_initial_topics(c, K, uniform);

  std::vector<double> cum(K);
  std::vector<double> nd_real(K);
  std::vector<double> sum_dk(c.n_dk.size(), 0.0);  // n_dk summed over kept sweeps
  int kept = 0;
  for (int it = 0; it < settings.n_iter; ++it) {
    check_interrupt();
    foldin_sweep(c, phi, settings.alpha, K, uniform, nd_real, cum);
    if (it + 1 > settings.burn_in) {
      for (std::size_t i = 0; i < c.n_dk.size(); ++i) sum_dk[i] += c.n_dk[i];
      ++kept;
    }
    if (progress) progress(it + 1);
  }

  FoldinResult out;
  out.theta = theta_estimates(c, sum_dk, kept, settings.alpha, K);
  if (eval != nullptr) score_held_out(*eval, phi, K, out);
  return out;
}

}  // namespace morvanel_lda
