#include "fp_contract_off.h"

#include "lda_core.h"

#include "lda_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace morvanel_lda {

namespace {

#if defined(__GNUC__)
#define MORVANEL_NOINLINE __attribute__((noinline))
#else
#define MORVANEL_NOINLINE
#endif

// Brings the n ints at p towards the cache, one request per cache line.
inline void prefetch_row(const int* p, int n) {
#if defined(__GNUC__)
  const char* bytes = reinterpret_cast<const char*>(p);
  for (int64_t off = 0; off < int64_t{n} * 4; off += 64) __builtin_prefetch(bytes + off);
#else
  (void)p;
  (void)n;
#endif
}

// Unnormalised conditional weights of one token, summed in topic order;
// cum[k] receives the running total after topic k, which is exactly the
// cumulative weight the topic search compares against. Kept out of line so
// that the running total stays in a register rather than being spilled
// around the generator call that follows.
MORVANEL_NOINLINE double topic_weights(const double* doc_part, const int* n_wk, const double* den,
                                       double beta, int K, double* cum) {
  double total = 0;
  for (int k = 0; k < K; ++k) {
    total += (doc_part[k] * (static_cast<double>(n_wk[k]) + beta)) / den[k];
    cum[k] = total;
  }
  return total;
}

// The topic search: the smallest k whose cumulative weight is not below t,
// or K - 1 when there is none (from rounding). Comparisons with NaN count as
// not greater, so a NaN target or weight stops the scan.
int first_not_below(const double* cum, int K, double t) {
  int k = 0;
  while (k < K - 1 && t > cum[k]) ++k;
  return k;
}

// The same search by bisection, valid when the cumulative weights are finite
// and non-decreasing (all weights non-negative) so that the scan's answer is
// the lower bound of t among the first K - 1 of them, or K - 1. Written so
// that the compiler can use conditional moves rather than branches, which
// would be mispredicted half the time.
int first_at_least(const double* cum, int K, double t) {
  const double* base = cum;
  int n = K - 1;
  while (n > 1) {
    const int half = n / 2;
    base = (base[half] < t) ? base + half : base;
    n -= half;
  }
  return static_cast<int>(base - cum) + (*base < t ? 1 : 0);
}

// Per-topic factors kept as doubles between tokens: the denominators
// n_k + V*beta, and n_dk + alpha of the current document. Each is the same
// double the weight formula would compute from the counts.
struct SweepState {
  double alpha, beta, v_beta;
  bool bisect;
  std::vector<double> den, doc_part, cum;

  explicit SweepState(const LdaFit& f)
      : alpha(f.alpha),
        beta(f.beta),
        v_beta(static_cast<double>(f.vocab_size) * f.beta),
        // With these priors every weight is non-negative, so the cumulative
        // weights never decrease and the search may bisect whenever their
        // total is finite; with few topics the plain scan is as quick.
        bisect(f.alpha >= 0 && f.beta > 0 && f.n_topics >= 64),
        den(static_cast<size_t>(f.n_topics)),
        doc_part(static_cast<size_t>(f.n_topics)),
        cum(static_cast<size_t>(f.n_topics)) {
    for (int k = 0; k < f.n_topics; ++k) den[k] = static_cast<double>(f.n_k[k]) + v_beta;
  }
};

// One sweep: every token of every document, in order, drops its topic and
// draws a new one from its conditional weights.
void sweep(LdaFit& f, Corpus& c, SweepState& st, double (*uniform)()) {
  const int K = f.n_topics;
  const int64_t K64 = K;
  const double alpha = st.alpha;
  const double beta = st.beta;
  const double v_beta = st.v_beta;
  double* den = st.den.data();
  double* doc_part = st.doc_part.data();
  double* cum = st.cum.data();
  const int* word = c.word.data();
  const int64_t n_tokens = static_cast<int64_t>(c.word.size());
  int* topic = c.topic.data();
  int* n_k = f.n_k.data();
  for (int d = 0; d < f.n_docs; ++d) {
    int* n_dk = &f.n_dk[static_cast<size_t>(d * K64)];
    for (int k = 0; k < K; ++k) doc_part[k] = static_cast<double>(n_dk[k]) + alpha;
    const int64_t end = c.start[static_cast<size_t>(d) + 1];
    for (int64_t j = c.start[static_cast<size_t>(d)]; j < end; ++j) {
      const int w = word[j];
      int* n_wk = &f.n_wk[static_cast<size_t>(w * K64)];
      // The next token's word-topic row is far away in memory: ask for it
      // now so that it arrives while this token is sampled.
      if (j + 1 < n_tokens) prefetch_row(&f.n_wk[static_cast<size_t>(word[j + 1] * K64)], K);
      const int o = topic[j];
      --n_k[o];
      --n_dk[o];
      --n_wk[o];
      den[o] = static_cast<double>(n_k[o]) + v_beta;
      doc_part[o] = static_cast<double>(n_dk[o]) + alpha;

      const double total = topic_weights(doc_part, n_wk, den, beta, K, cum);
      const double t = uniform() * total;
      const int k = (st.bisect && std::isfinite(total)) ? first_at_least(cum, K, t)
                                                        : first_not_below(cum, K, t);

      topic[j] = k;
      ++n_k[k];
      ++n_dk[k];
      ++n_wk[k];
      den[k] = static_cast<double>(n_k[k]) + v_beta;
      doc_part[k] = static_cast<double>(n_dk[k]) + alpha;
    }
  }
}

}  // namespace

void check_loglik_every(const LdaSettings& s) {
  if (s.n_iter > 0 && s.loglik_every == 0) {
    throw std::invalid_argument("`loglik_every` must not be zero when `n_iter` is positive.");
  }
}

LdaFit lda_gibbs(int n_docs, const DocSource& doc, const LdaSettings& s, double (*uniform)(),
                 void (*check_interrupt)(), const Progress& progress) {
  LdaFit f = empty_fit(n_docs, s);
  Corpus c = initialise(f, doc, uniform);
  check_loglik_every(s);
  SweepState st(f);
  WordTermTable terms(f.beta);
  std::vector<int> ll_block;
  for (int it = 0; it < s.n_iter; ++it) {
    check_interrupt();
    sweep(f, c, st, uniform);
    const int i = it + 1;
    if (i % s.loglik_every == 0 || i == s.n_iter) {
      f.loglik.push_back(log_likelihood(f, st.v_beta, terms, ll_block));
      f.loglik_iter.push_back(i);
    }
    if (progress) progress(i);
  }
  return f;
}

void lda_phi(const LdaFit& f, double* out) {
  const int K = f.n_topics;
  const int64_t V = f.vocab_size;
  const double v_beta = static_cast<double>(f.vocab_size) * f.beta;
  for (int64_t w = 0; w < V; ++w) {
    const int* n_wk = &f.n_wk[static_cast<size_t>(w * K)];
    double* col = out + w * K;
    for (int k = 0; k < K; ++k) {
      col[k] = (static_cast<double>(n_wk[k]) + f.beta) /
               (static_cast<double>(f.n_k[static_cast<size_t>(k)]) + v_beta);
    }
  }
}

void lda_theta(const LdaFit& f, double* out) {
  const int64_t D = f.n_docs;
  const int K = f.n_topics;
  const double k_alpha = static_cast<double>(K) * f.alpha;
  for (int64_t d = 0; d < D; ++d) {
    const int* n_dk = &f.n_dk[static_cast<size_t>(d * K)];
    const double len = static_cast<double>(f.n_d[static_cast<size_t>(d)]) + k_alpha;
    for (int k = 0; k < K; ++k) {
      out[d + D * k] = (static_cast<double>(n_dk[k]) + f.alpha) / len;
    }
  }
}

}  // namespace morvanel_lda
