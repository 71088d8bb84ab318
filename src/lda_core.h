// Collapsed Gibbs sampler for Latent Dirichlet Allocation, free of R.
//
// The caller supplies the documents one at a time, the uniform generator and
// the interrupt check, so that reading a document, checking its word ids and
// drawing its initial topics interleave exactly as the caller's stream
// expects.
#ifndef MORVANEL_LDA_CORE_H
#define MORVANEL_LDA_CORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace morvanel_lda {

// A read-only view of one document's word ids (0-based), valid until the
// next call of the document source.
struct IntSpan {
  const int* data;
  std::size_t size;
};

struct LdaSettings {
  int vocab_size;    // V
  int n_topics;      // K
  double alpha;      // prior on a document's topic proportions
  double beta;       // prior on a topic's word distribution
  int n_iter;        // sweeps; none when not positive
  int loglik_every;  // recording interval in sweeps
};

// Final counts of the chain and the recorded log-likelihood trace.
struct LdaFit {
  int n_docs = 0;      // D
  int n_topics = 0;    // K
  int vocab_size = 0;  // V
  double alpha = 0;
  double beta = 0;
  std::vector<int> n_wk;  // V x K, word-major: tokens of word w in topic k
  std::vector<int> n_dk;  // D x K, document-major: tokens of doc d in topic k
  std::vector<int> n_k;   // K: tokens in topic k
  std::vector<int> n_d;   // D: tokens of document d
  std::vector<double> loglik;
  std::vector<int> loglik_iter;  // 1-based sweep of each recorded value
};

using DocSource = std::function<IntSpan(int d)>;

// Told the number of units of work done so far (sweeps, documents); may
// throw to abandon the work.
using Progress = std::function<void(std::int64_t done)>;

// Runs the sampler over n_docs documents. `uniform` is called exactly once
// per token for the initial topics and once per token per sweep;
// `check_interrupt` once before each sweep, and it may throw; `progress`,
// when set, after each sweep with the number of sweeps done. A zero
// `loglik_every` with sweeps to run is an error, raised after the initial
// topics are drawn.
LdaFit lda_gibbs(int n_docs, const DocSource& doc, const LdaSettings& settings, double (*uniform)(),
                 void (*check_interrupt)(), const Progress& progress = {});

// Throws std::invalid_argument when `loglik_every` is zero and there are
// sweeps to run.
void check_loglik_every(const LdaSettings& s);

// Smoothed topic-word estimates, K x V column-major (k + K * w).
void lda_phi(const LdaFit& fit, double* out);

// Smoothed document-topic estimates, D x K column-major (d + D * k).
void lda_theta(const LdaFit& fit, double* out);

}  // namespace morvanel_lda

#endif
