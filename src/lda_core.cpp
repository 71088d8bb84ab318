#include "fp_contract_off.h"

#include "lda_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace morvanel_lda {

namespace {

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

// An empty fit of the settings' shape; checks the sizes.
LdaFit empty_fit(int n_docs, const LdaSettings& s) {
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
  f.n_wk.assign(static_cast<size_t>(int64_t{V} * K64), 0);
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
      ++f.n_wk[static_cast<size_t>(w * K64 + k)];
    }
  }
  return c;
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

LdaFit lda_gibbs(int n_docs, const DocSource& doc, const LdaSettings& s, double (*uniform)(),
                 void (*check_interrupt)()) {
  LdaFit f = empty_fit(n_docs, s);
  Corpus c = initialise(f, doc, uniform);
  SweepState st(f);
  WordTermTable terms(f.beta);
  std::vector<int> ll_block;
  for (int it = 0; it < s.n_iter; ++it) {
    check_interrupt();
    if (s.loglik_every == 0) {
      throw std::invalid_argument("`loglik_every` must not be zero when `n_iter` is positive.");
    }
    sweep(f, c, st, uniform);
    const int i = it + 1;
    if (i % s.loglik_every == 0 || i == s.n_iter) {
      f.loglik.push_back(log_likelihood(f, st.v_beta, terms, ll_block));
      f.loglik_iter.push_back(i);
    }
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
