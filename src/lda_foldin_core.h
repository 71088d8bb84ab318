// Topic proportions of new documents under a fitted LDA model, by Gibbs
// sampling with the topic-word distributions held fixed ("fold-in"), free
// of R.
//
// With the fitted counts fixed, the weight of topic k for a token of word w
// in document d is (n_dk + alpha) * phi[k, w]. Documents are independent,
// but the sampler visits them as the fitting sampler does: initial topics
// for all tokens in order, then each sweep over all documents, so that one
// uniform draw per token and sweep is consumed in a fixed order.
#ifndef MORVANEL_LDA_FOLDIN_CORE_H
#define MORVANEL_LDA_FOLDIN_CORE_H

#include <cstdint>
#include <vector>

#include "lda_core.h"

namespace morvanel_lda {

// Word counts of documents in compressed-row form: document d holds words
// word[start[d]] ... word[start[d + 1] - 1] (0-based), each count[e] times,
// its tokens in that order.
struct SparseDocs {
  int n_docs;
  const int* start;  // n_docs + 1
  const int* word;
  const double* count;  // whole numbers >= 0
};

struct FoldinSettings {
  int n_topics;    // K
  int vocab_size;  // V
  double alpha;
  int n_iter;   // sweeps
  int burn_in;  // sweeps before the estimates are averaged
};

struct FoldinResult {
  std::vector<double> theta;        // D x K column-major (d + D * k)
  std::vector<double> eval_loglik;  // per document: log-likelihood of the evaluation tokens
  std::vector<double> eval_tokens;  // per document: number of evaluation tokens
};

// Samples the topics of the tokens of `fold` with phi (K x V column-major,
// k + K * w) fixed. theta is the mean over sweeps burn_in + 1 ... n_iter of
// (n_dk + alpha) / (n_d + K alpha), or that of the initial assignment when
// n_iter is 0. `eval`, when not null, has the same documents: each of its
// tokens adds log(sum_k theta[d, k] phi[k, w]) to its document's
// log-likelihood. `uniform` is called once per token of `fold` for the
// initial topics and once per token per sweep; `check_interrupt` before each
// sweep; `progress`, when set, after each sweep with the sweeps done.
// Throws std::out_of_range "Word id out of range." before any draw.
FoldinResult lda_foldin(const SparseDocs& fold, const SparseDocs* eval, const double* phi,
                        const FoldinSettings& settings, double (*uniform)(),
                        void (*check_interrupt)(), const Progress& progress = {});

}  // namespace morvanel_lda

#endif
