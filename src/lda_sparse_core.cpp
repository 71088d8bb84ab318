#include "fp_contract_off.h"

#include "lda_sparse_core.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lda_chain.h"

namespace morvanel_lda {

namespace {

// One non-zero count of a word in a topic.
struct TopicCount {
  int topic;
  int count;
};

// The non-zero topic counts of every word, each word's in falling order of
// count so that a search of the q bucket usually ends after a few entries.
// Word w holds entries [start[w], start[w] + len[w]) of a flat array whose
// room for w, min(K, tokens of w), is the most topics w can ever be in.
class WordTopics {
 public:
  // From the tokens' initial topics: the tokens are grouped by word, and
  // each word's are counted through `place`, the entry of each topic in the
  // word's row, so that the work grows with the tokens and not with V x K.
  WordTopics(const LdaFit& f, const Corpus& c) {
    const int K = f.n_topics;
    const int64_t V = f.vocab_size;
    std::vector<int64_t> tokens(static_cast<size_t>(V) + 1, 0);
    for (int w : c.word) ++tokens[static_cast<size_t>(w) + 1];
    start_.assign(static_cast<size_t>(V) + 1, 0);
    for (int64_t w = 0; w < V; ++w) {
      start_[w + 1] = start_[w] + std::min<int64_t>(K, tokens[static_cast<size_t>(w) + 1]);
      tokens[static_cast<size_t>(w) + 1] += tokens[static_cast<size_t>(w)];
    }
    // The topics of word w's tokens at [tokens[w], tokens[w + 1]).
    std::vector<int> by_word(c.word.size());
    std::vector<int64_t> next(tokens.begin(), tokens.end() - 1);
    for (size_t j = 0; j < c.word.size(); ++j) {
      by_word[static_cast<size_t>(next[static_cast<size_t>(c.word[j])]++)] = c.topic[j];
    }
    len_.assign(static_cast<size_t>(V), 0);
    entries_.resize(static_cast<size_t>(start_[V]));
    std::vector<int> place(static_cast<size_t>(K), -1);
    for (int64_t w = 0; w < V; ++w) {
      TopicCount* r = row(static_cast<int>(w));
      int n = 0;
      for (int64_t j = tokens[static_cast<size_t>(w)]; j < tokens[static_cast<size_t>(w) + 1];
           ++j) {
        const int k = by_word[static_cast<size_t>(j)];
        if (place[static_cast<size_t>(k)] < 0) {
          place[static_cast<size_t>(k)] = n;
          r[n++] = TopicCount{k, 0};
        }
        ++r[place[static_cast<size_t>(k)]].count;
      }
      for (int i = 0; i < n; ++i) place[static_cast<size_t>(r[i].topic)] = -1;
      // Falling count, ties in topic order.
      std::sort(r, r + n, [](TopicCount a, TopicCount b) {
        return a.count != b.count ? a.count > b.count : a.topic < b.topic;
      });
      len_[static_cast<size_t>(w)] = n;
    }
  }

  TopicCount* row(int w) { return &entries_[static_cast<size_t>(start_[static_cast<size_t>(w)])]; }
  int size(int w) const { return len_[static_cast<size_t>(w)]; }

  // One token of w leaves topic k, which must hold one.
  void decrement(int w, int k) {
    TopicCount* r = row(w);
    const int n = size(w);
    int i = 0;
    while (r[i].topic != k) ++i;
    --r[i].count;
    for (; i + 1 < n && r[i + 1].count > r[i].count; ++i) std::swap(r[i], r[i + 1]);
    // A count that reached zero has moved past every non-zero one.
    if (r[i].count == 0) --len_[static_cast<size_t>(w)];
  }

  // One token of w joins topic k.
  void increment(int w, int k) {
    TopicCount* r = row(w);
    const int n = size(w);
    int i = 0;
    while (i < n && r[i].topic != k) ++i;
    if (i == n) {
      r[n] = TopicCount{k, 0};
      ++len_[static_cast<size_t>(w)];
    }
    ++r[i].count;
    for (; i > 0 && r[i - 1].count < r[i].count; --i) std::swap(r[i], r[i - 1]);
  }

  // Writes the counts into the fit's dense word-major n_wk, made here.
  void write_dense(LdaFit& f) const {
    const size_t K = static_cast<size_t>(f.n_topics);
    f.n_wk.assign(len_.size() * K, 0);
    for (size_t w = 0; w < len_.size(); ++w) {
      const TopicCount* r = &entries_[static_cast<size_t>(start_[w])];
      for (int i = 0; i < len_[w]; ++i)
        f.n_wk[w * K + static_cast<size_t>(r[i].topic)] = r[i].count;
    }
  }

  // The collapsed log-likelihood of the words, as log_likelihood() computes
  // it from dense counts, from the non-zero counts alone: a zero count adds
  // nothing. Topics in order, then words in order.
  double log_likelihood(const LdaFit& f, double v_beta, WordTermTable& terms) const {
    int most = 0;
    for (const TopicCount& e : entries_) most = std::max(most, e.count);
    terms.cover(most);
    const double lg_v_beta = std::lgamma(v_beta);
    double L = 0;
    for (int n_k : f.n_k) L += lg_v_beta - std::lgamma(static_cast<double>(n_k) + v_beta);
    for (size_t w = 0; w < len_.size(); ++w) {
      const TopicCount* r = &entries_[static_cast<size_t>(start_[w])];
      for (int i = 0; i < len_[w]; ++i) L += terms(r[i].count);
    }
    return L;
  }

 private:
  std::vector<int64_t> start_;  // V + 1
  std::vector<int> len_;        // V
  std::vector<TopicCount> entries_;
};

#if defined(__GNUC__)
#define MORVANEL_NOINLINE __attribute__((noinline))
#else
#define MORVANEL_NOINLINE
#endif

// The q-bucket terms coef[k] n_wk of the word's n topics into q, and their
// total. Four running sums rather than one, so that each addition need not
// wait for the last; out of line, so that they stay in registers rather than
// being spilled around the generator call that follows.
MORVANEL_NOINLINE double q_terms(const TopicCount* row, int n, const double* coef, double* q) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    q[i] = coef[row[i].topic] * static_cast<double>(row[i].count);
    q[i + 1] = coef[row[i + 1].topic] * static_cast<double>(row[i + 1].count);
    q[i + 2] = coef[row[i + 2].topic] * static_cast<double>(row[i + 2].count);
    q[i + 3] = coef[row[i + 3].topic] * static_cast<double>(row[i + 3].count);
    a0 += q[i];
    a1 += q[i + 1];
    a2 += q[i + 2];
    a3 += q[i + 3];
  }
  for (; i < n; ++i) {
    q[i] = coef[row[i].topic] * static_cast<double>(row[i].count);
    a0 += q[i];
  }
  return (a0 + a1) + (a2 + a3);
}

// The cached bucket terms of every topic, for the current document:
// s[k] = alpha beta / den_k, r[k] = n_dk beta / den_k (zero outside the
// document's topics) and coef[k] = (n_dk + alpha) / den_k, where
// den_k = n_k + V beta; with their running totals over all topics (s) and
// over the document's topics (r).
struct Buckets {
  int K;
  double alpha, beta, v_beta, alpha_beta;
  std::vector<double> s, r, coef, q;
  std::vector<int> doc_topics;  // topics with n_dk > 0, in no set order
  std::vector<int> doc_pos;     // K: place of k in doc_topics, or -1
  double s_sum = 0, r_sum = 0;

  explicit Buckets(const LdaFit& f)
      : K(f.n_topics),
        alpha(f.alpha),
        beta(f.beta),
        v_beta(static_cast<double>(f.vocab_size) * f.beta),
        alpha_beta(f.alpha * f.beta),
        s(static_cast<size_t>(K)),
        r(static_cast<size_t>(K), 0.0),
        coef(static_cast<size_t>(K)),
        q(static_cast<size_t>(K)),
        doc_pos(static_cast<size_t>(K), -1) {
    for (int k = 0; k < K; ++k) {
      const double den = static_cast<double>(f.n_k[static_cast<size_t>(k)]) + v_beta;
      s[k] = alpha_beta / den;
      coef[k] = alpha / den;
    }
  }

  // Recomputes the s total afresh, so that rounding cannot build up over
  // sweeps.
  void sum_s() {
    s_sum = 0;
    for (int k = 0; k < K; ++k) s_sum += s[k];
  }

  // Topic k of the current document now holds n_dk of its n_k tokens.
  void set_topic(int k, int n_dk, int n_k) {
    const double den = static_cast<double>(n_k) + v_beta;
    s_sum -= s[k];
    r_sum -= r[k];
    s[k] = alpha_beta / den;
    r[k] = static_cast<double>(n_dk) * beta / den;
    coef[k] = (static_cast<double>(n_dk) + alpha) / den;
    s_sum += s[k];
    r_sum += r[k];
    if (n_dk > 0 && doc_pos[k] < 0) {
      doc_pos[k] = static_cast<int>(doc_topics.size());
      doc_topics.push_back(k);
    } else if (n_dk == 0 && doc_pos[k] >= 0) {
      const int last = doc_topics.back();
      doc_topics[static_cast<size_t>(doc_pos[k])] = last;
      doc_pos[last] = doc_pos[k];
      doc_topics.pop_back();
      doc_pos[k] = -1;
    }
  }

  void enter_document(const int* n_dk, const int* n_k, const int* topic, int64_t n_tokens) {
    for (int64_t j = 0; j < n_tokens; ++j) {
      const int k = topic[j];
      if (doc_pos[k] < 0) {
        doc_pos[k] = static_cast<int>(doc_topics.size());
        doc_topics.push_back(k);
      }
    }
    r_sum = 0;
    for (int k : doc_topics) {
      const double den = static_cast<double>(n_k[k]) + v_beta;
      r[k] = static_cast<double>(n_dk[k]) * beta / den;
      coef[k] = (static_cast<double>(n_dk[k]) + alpha) / den;
      r_sum += r[k];
    }
  }

  void leave_document(const int* n_k) {
    for (int k : doc_topics) {
      r[k] = 0;
      coef[k] = alpha / (static_cast<double>(n_k[k]) + v_beta);
      doc_pos[k] = -1;
    }
    doc_topics.clear();
  }

  // The topic of a token of a word whose non-zero counts are `row`, from
  // one uniform draw over the three buckets. A target that rounding leaves
  // past a bucket's last term takes that bucket's last topic.
  int draw(const TopicCount* row, int n, double (*uniform)()) {
    const double q_sum = q_terms(row, n, coef.data(), q.data());
    double t = uniform() * (s_sum + r_sum + q_sum);
    if (t < q_sum) {
      double acc = 0;
      for (int i = 0; i < n - 1; ++i) {
        acc += q[i];
        if (t < acc) return row[i].topic;
      }
      return row[n - 1].topic;
    }
    t -= q_sum;
    if (t < r_sum && !doc_topics.empty()) {
      double acc = 0;
      const size_t m = doc_topics.size();
      for (size_t i = 0; i + 1 < m; ++i) {
        acc += r[doc_topics[i]];
        if (t < acc) return doc_topics[i];
      }
      return doc_topics[m - 1];
    }
    t -= r_sum;
    double acc = 0;
    for (int k = 0; k < K - 1; ++k) {
      acc += s[k];
      if (t < acc) return k;
    }
    return K - 1;
  }
};

// One sweep: every token of every document, in order, leaves its topic and
// draws a new one from the bucket decomposition of its conditional.
void sparse_sweep(LdaFit& f, Corpus& c, WordTopics& words, Buckets& b, double (*uniform)()) {
  const int64_t K = f.n_topics;
  int* n_k = f.n_k.data();
  b.sum_s();
  for (int d = 0; d < f.n_docs; ++d) {
    int* n_dk = &f.n_dk[static_cast<size_t>(d * K)];
    const int64_t first = c.start[static_cast<size_t>(d)];
    const int64_t end = c.start[static_cast<size_t>(d) + 1];
    b.enter_document(n_dk, n_k, &c.topic[static_cast<size_t>(first)], end - first);
    for (int64_t j = first; j < end; ++j) {
      const int w = c.word[static_cast<size_t>(j)];
      const int o = c.topic[static_cast<size_t>(j)];
      --n_k[o];
      --n_dk[o];
      words.decrement(w, o);
      b.set_topic(o, n_dk[o], n_k[o]);

      const int k = b.draw(words.row(w), words.size(w), uniform);

      c.topic[static_cast<size_t>(j)] = k;
      ++n_k[k];
      ++n_dk[k];
      words.increment(w, k);
      b.set_topic(k, n_dk[k], n_k[k]);
    }
    b.leave_document(n_k);
  }
}

}  // namespace

LdaFit lda_gibbs_sparse(int n_docs, const DocSource& doc, const LdaSettings& s, double (*uniform)(),
                        void (*check_interrupt)(), const Progress& progress) {
  // The word-topic counts live in `words` during the sweeps; the dense
  // V x K array is made once, for the estimates, at the end.
  LdaFit f = empty_fit(n_docs, s, false);
  Corpus c = initialise(f, doc, uniform);
  check_loglik_every(s);
  WordTopics words(f, c);
  Buckets b(f);
  WordTermTable terms(f.beta);
  for (int it = 0; it < s.n_iter; ++it) {
    check_interrupt();
    sparse_sweep(f, c, words, b, uniform);
    const int i = it + 1;
    if (i % s.loglik_every == 0 || i == s.n_iter) {
      f.loglik.push_back(words.log_likelihood(f, b.v_beta, terms));
      f.loglik_iter.push_back(i);
    }
    if (progress) progress(i);
  }
  words.write_dense(f);
  return f;
}

}  // namespace morvanel_lda
