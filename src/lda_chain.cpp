#include "fp_contract_off.h"

#include "lda_chain.h"

#include <stdexcept>

namespace morvanel_lda {

// Collapsed log-likelihood of the words given the assignments: topics in
// order, and within a topic the words in order, each bracket added to one
// running sum. With many topics the counts are gathered a block of topics at
// a time, so that the word-major array is read in whole cache lines.
double log_likelihood(const LdaFit& f, double v_beta, WordTermTable& terms,
                      std::vector<int>& block) {
  constexpr int kBlock = 16;
  const int K = f.n_topics;
  const int64_t V = f.vocab_size;
  terms.cover(*std::max_element(f.n_wk.begin(), f.n_wk.end()));
  const double lg_v_beta = std::lgamma(v_beta);
  double L = 0;
  if (K <= kBlock) {
    for (int k = 0; k < K; ++k) {
      L += lg_v_beta - std::lgamma(static_cast<double>(f.n_k[static_cast<size_t>(k)]) + v_beta);
      for (int64_t w = 0; w < V; ++w) L += terms(f.n_wk[static_cast<size_t>(w * K + k)]);
    }
    return L;
  }
  block.resize(static_cast<size_t>(kBlock * V));
  for (int k0 = 0; k0 < K; k0 += kBlock) {
    const int nb = std::min(kBlock, K - k0);
    for (int64_t w = 0; w < V; ++w) {
      const int* row = &f.n_wk[static_cast<size_t>(w * K + k0)];
      for (int b = 0; b < nb; ++b) block[static_cast<size_t>(b * V + w)] = row[b];
    }
    for (int b = 0; b < nb; ++b) {
      const int k = k0 + b;
      L += lg_v_beta - std::lgamma(static_cast<double>(f.n_k[static_cast<size_t>(k)]) + v_beta);
      const int* counts = &block[static_cast<size_t>(b * V)];
      for (int64_t w = 0; w < V; ++w) L += terms(counts[w]);
    }
  }
  return L;
}

// An empty fit of the settings' shape; checks the sizes.
LdaFit empty_fit(int n_docs, const LdaSettings& s, bool dense_words) {
  const int K = s.n_topics;
  const int V = s.vocab_size;
  const int D = n_docs;
  if (K < 1 || V < 1 || D < 1) {
    throw std::invalid_argument("LDA needs at least one topic, word and document.");
  }
  const int64_t K64 = K;
  LdaFit f;
  f.n_docs = D;
  f.n_topics = K;
  f.vocab_size = V;
  f.alpha = s.alpha;
  f.beta = s.beta;
  f.n_dk.assign(static_cast<size_t>(int64_t{D} * K64), 0);
  if (dense_words) f.n_wk.assign(static_cast<size_t>(int64_t{V} * K64), 0);
  f.n_k.assign(static_cast<size_t>(K), 0);
  f.n_d.assign(static_cast<size_t>(D), 0);
  return f;
}

// Initial topics: each document is read, then its tokens are checked and
// drawn one by one, before the next document is read.
Corpus initialise(LdaFit& f, const DocSource& doc, double (*uniform)()) {
  const int K = f.n_topics;
  const int V = f.vocab_size;
  const int D = f.n_docs;
  const int64_t K64 = K;
  int* n_wk = f.n_wk.empty() ? nullptr : f.n_wk.data();
  Corpus c;
  c.start.assign(static_cast<size_t>(D) + 1, 0);
  for (int d = 0; d < D; ++d) {
    const IntSpan ids = doc(d);
    const size_t first = c.word.size();
    c.word.insert(c.word.end(), ids.data, ids.data + ids.size);
    c.topic.resize(c.word.size());
    c.start[static_cast<size_t>(d) + 1] = static_cast<int64_t>(c.word.size());
    f.n_d[static_cast<size_t>(d)] = static_cast<int>(ids.size);
    int* n_dk = &f.n_dk[static_cast<size_t>(d * K64)];
    for (size_t j = first; j < c.word.size(); ++j) {
      const int w = c.word[j];
      if (w < 0 || w >= V) throw std::out_of_range("Word id out of range.");
      int k = static_cast<int>(static_cast<double>(K) * uniform());
      if (k >= K) k = K - 1;
      c.topic[j] = k;
      ++n_dk[k];
      ++f.n_k[static_cast<size_t>(k)];
      if (n_wk) ++n_wk[static_cast<size_t>(w * K64 + k)];
    }
  }
  return c;
}

}  // namespace morvanel_lda
