#include "fp_contract_off.h"

#include "neighbors_core.h"
#include "neighbors_index.h"
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvanel_neighbors {

namespace {

using namespace detail;
using std::int64_t;
using std::size_t;

// Queries taken by a thread at a time; the calling thread checks for an
// interrupt after each of its groups.
constexpr int kQueryChunk = 32;

// Rows of a similarity matrix scanned together, so that each column is read
// in runs of whole cache lines.
constexpr int64_t kRowBlock = 64;

struct Candidate {
  double sim;
  int doc;
};

// Higher similarity first, then the lower index: a total order, so the
// neighbours kept do not depend on the order candidates arrive in.
inline bool better(const Candidate& a, const Candidate& b) {
  return a.sim > b.sim || (a.sim == b.sim && a.doc < b.doc);
}

// As a type, so that the heap algorithms inline the comparison.
struct Better {
  bool operator()(const Candidate& a, const Candidate& b) const { return better(a, b); }
};

// Puts c in place of the worst of the m candidates of the heap h (worst
// first), which c beats: one pass down instead of a pop and a push.
inline void replace_worst(Candidate* h, size_t m, const Candidate& c) {
  size_t i = 0;
  for (;;) {
    size_t w = 2 * i + 1;
    if (w >= m) break;
    if (w + 1 < m && better(h[w], h[w + 1])) ++w;
    if (!better(c, h[w])) break;
    h[i] = h[w];
    i = w;
  }
  h[i] = c;
}

// The k best candidates offered so far, the worst of them at the front.
class TopK {
 public:
  explicit TopK(int k) : k_(static_cast<size_t>(k)) { heap_.reserve(k_); }
  bool full() const { return heap_.size() == k_; }
  double worst() const { return heap_.front().sim; }
  // Returns whether c was kept.
  bool offer(const Candidate& c) {
    if (heap_.size() < k_) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), Better());
      return true;
    }
    if (k_ == 0 || !better(c, heap_.front())) return false;
    replace_worst(heap_.data(), k_, c);
    return true;
  }
  // Writes the candidates best first, returns their number and empties the set.
  int drain(int* doc, double* sim) {
    std::sort_heap(heap_.begin(), heap_.end(), Better());
    const int m = static_cast<int>(heap_.size());
    for (int i = 0; i < m; ++i) {
      doc[i] = heap_[static_cast<size_t>(i)].doc;
      sim[i] = heap_[static_cast<size_t>(i)].sim;
    }
    heap_.clear();
    return m;
  }

 private:
  size_t k_;
  std::vector<Candidate> heap_;
};

Neighbors empty_result(int n_rows, int k) {
  Neighbors out;
  out.k = k;
  out.count.assign(static_cast<size_t>(n_rows), 0);
  out.neighbor.resize(static_cast<size_t>(n_rows) * static_cast<size_t>(k));
  out.similarity.resize(out.neighbor.size());
  return out;
}

// Products at least this large, and finite, keep full precision.
constexpr double kTiny = 1e-290;

inline bool full_precision(double x) {
  return x >= kTiny && x <= std::numeric_limits<double>::max();
}

// The factor c that makes "s < c * n" a safe refusal of a dot product s
// with a document of norm n, for a neighbour list whose members need a
// similarity of at least t and whose own document has norm m: c sits just
// below t * m, by a margin that dwarfs the rounding of these products and
// of the exact quotient. A factor that would not keep full precision, or a
// negative one, refuses nothing.
inline double refusal_factor(double t, double m) {
  const double c = t * m * (1 - 1e-9);
  return full_precision(c) ? c : -std::numeric_limits<double>::infinity();
}

// Whether s < c * n is a safe refusal (see refusal_factor).
inline bool refused(double s, double c, double n) {
  const double b = c * n;
  return s < b && full_precision(b);
}

// The neighbour lists of every corpus document as one thread has found
// them, when the corpus is compared with itself: a pair the thread computes
// is offered to both of its documents. Document d's list is
// cand[d * k, d * k + size[d]), a heap with its worst member first.
class Pool {
 public:
  Pool(int n, int k, double min_sim, const double* norms)
      : k_(k),
        min_sim_(min_sim),
        norms_(norms),
        cand_(static_cast<size_t>(n) * static_cast<size_t>(k)),
        size_(static_cast<size_t>(n), 0),
        cut_(static_cast<size_t>(n)) {
    for (int d = 0; d < n; ++d) refresh(d);
  }

  const double* cuts() const { return cut_.data(); }
  double cut(int d) const { return cut_[static_cast<size_t>(d)]; }

  void offer(int d, const Candidate& c) {
    Candidate* h = &cand_[static_cast<size_t>(d) * static_cast<size_t>(k_)];
    int& m = size_[static_cast<size_t>(d)];
    if (m < k_) {
      h[m++] = c;
      std::push_heap(h, h + m, Better());
      if (m == k_) refresh(d);
    } else if (better(c, h[0])) {
      replace_worst(h, static_cast<size_t>(m), c);
      refresh(d);
    }
  }

  void collect(int d, std::vector<Candidate>& into) const {
    const Candidate* h = &cand_[static_cast<size_t>(d) * static_cast<size_t>(k_)];
    into.insert(into.end(), h, h + size_[static_cast<size_t>(d)]);
  }

 private:
  void refresh(int d) {
    const size_t i = static_cast<size_t>(d);
    const double t = size_[i] == k_ ? cand_[i * static_cast<size_t>(k_)].sim : min_sim_;
    cut_[i] = refusal_factor(t, norms_[i]);
  }

  int k_;
  double min_sim_;
  const double* norms_;
  std::vector<Candidate> cand_;
  std::vector<int> size_;
  std::vector<double> cut_;
};

struct Setup {
  const Docs* queries;  // the corpus itself in self mode
  bool self;
  const std::vector<int64_t>* q_start;
  const std::vector<double>* q_norms;
  const std::vector<double>* x_norms;
  const Index* index;
  int n_x;
  int k;
  double min_sim;
  int tile;
};

// One thread's working storage and the per-query computation. acc[j] holds
// the running dot product of the query with corpus document j, in the order
// of additions of the full similarity: words ascending and, for a word that
// both documents name more than once, the entries of the document that
// comes first in the combined order on the outside. A corpus compared with
// itself is taken one triangle at a time: query q meets only documents
// j > q, and the pair goes to the neighbour lists of both.
class Worker {
 public:
  Worker(const Setup& s, Neighbors& out)
      : s_(s), out_(out), acc_(static_cast<size_t>(s.n_x), 0.0), top_(s.self ? 0 : s.k) {
    if (s.self) {
      pool_ = std::make_unique<Pool>(s.n_x, s.k, s.min_sim, s.x_norms->data());
      ahead_.assign(s.index->word_start.begin(), s.index->word_start.end() - 1);
    }
  }

  const Pool* pool() const { return pool_.get(); }

  void run(int q) {
    const Docs& qd = *s_.queries;
    const double nq = (*s_.q_norms)[static_cast<size_t>(q)];
    // Every similarity of a zero, infinite or NaN norm is NA, NaN or 0.
    if (!(nq > 0) || std::isinf(nq) || s_.k == 0) return;
    const Index& ix = *s_.index;
    const int64_t e0 = (*s_.q_start)[static_cast<size_t>(q)];
    const int64_t e1 = (*s_.q_start)[static_cast<size_t>(q) + 1];
    entries_.clear();
    bool sorted = true;
    for (int64_t e = e0; e < e1; ++e) {
      const int w = qd.ids[e];
      if (!entries_.empty() && w < entries_.back().first) sorted = false;
      entries_.emplace_back(w, qd.weights[e]);
    }
    if (!sorted) {
      std::stable_sort(entries_.begin(), entries_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    groups_.clear();
    cursor_.clear();
    const int first = s_.self ? q + 1 : 0;
    const int* pdoc = ix.doc.data();
    int64_t updates = 0;
    for (size_t g = 0; g < entries_.size(); ++g) {
      if (g > 0 && entries_[g].first == entries_[g - 1].first) continue;
      const size_t w = static_cast<size_t>(entries_[g].first);
      int64_t p0 = ix.word_start[w];
      const int64_t p1 = ix.word_start[w + 1];
      if (first > 0) {
        // This thread's queries come in ascending order, so each word's
        // first posting past the query only moves forward.
        int64_t& f = ahead_[w];
        while (f < p1 && pdoc[f] < first) ++f;
        p0 = f;
      }
      groups_.push_back(g);
      cursor_.push_back(p0);
      updates += p1 - p0;
    }
    groups_.push_back(entries_.size());
    q_ = q;
    nq_ = nq;
    if (!s_.self) cq_ = refusal_factor(s_.min_sim, nq_);
    if (updates * 8 < s_.n_x - first) {
      if (s_.self) {
        run_listed<true>();
      } else {
        run_listed<false>();
      }
    } else {
      for (int lo = first; lo < s_.n_x; lo += s_.tile) {
        const int hi = static_cast<int>(std::min<int64_t>(s_.n_x, int64_t{lo} + s_.tile));
        accumulate_tile(hi);
        if (s_.self) {
          scan<true>(lo, hi);
        } else {
          scan<false>(lo, hi);
        }
      }
    }
    if (!s_.self) {
      const size_t slot = static_cast<size_t>(q) * static_cast<size_t>(s_.k);
      out_.count[static_cast<size_t>(q)] = top_.drain(&out_.neighbor[slot], &out_.similarity[slot]);
    }
  }

 private:
  // A query that meets few documents lists them as it first meets them.
  template <bool kSelf>
  void run_listed() {
    if (touched_.size() < static_cast<size_t>(s_.n_x)) touched_.resize(static_cast<size_t>(s_.n_x));
    const Index& ix = *s_.index;
    int64_t n_touched = 0;
    for (size_t gi = 0; gi + 1 < groups_.size(); ++gi) {
      const size_t w = static_cast<size_t>(entries_[groups_[gi]].first);
      accumulate<true>(groups_[gi], groups_[gi + 1], cursor_[gi], ix.word_start[w + 1], n_touched);
    }
    // A document met again after its sum had returned to zero is listed
    // twice; the second time its sum is already cleared.
    for (int64_t t = 0; t < n_touched; ++t) {
      const int j = touched_[static_cast<size_t>(t)];
      const double s = acc_[static_cast<size_t>(j)];
      acc_[static_cast<size_t>(j)] = 0;
      check<kSelf>(j, s);
    }
  }

  // Takes each word's postings up to the document hi (excluded).
  void accumulate_tile(int hi) {
    const Index& ix = *s_.index;
    const int* pdoc = ix.doc.data();
    int64_t unused = 0;
    for (size_t gi = 0; gi + 1 < groups_.size(); ++gi) {
      const size_t w = static_cast<size_t>(entries_[groups_[gi]].first);
      const int64_t p0 = cursor_[gi];
      const int64_t end = ix.word_start[w + 1];
      if (hi < s_.n_x && groups_[gi + 1] - groups_[gi] == 1) {
        cursor_[gi] = accumulate_until(entries_[groups_[gi]].second, p0, end, hi);
        continue;
      }
      int64_t p1 = p0;
      if (hi == s_.n_x) {
        p1 = end;
      } else {
        while (p1 < end && pdoc[p1] < hi) ++p1;
      }
      accumulate<false>(groups_[gi], groups_[gi + 1], p0, p1, unused);
      cursor_[gi] = p1;
    }
  }

  // Adds the products of a query's only entry of a word, of weight a, with
  // that word's postings from p on, up to the document hi (excluded);
  // returns the first posting not taken. One pass finds the end and adds.
  int64_t accumulate_until(double a, int64_t p, int64_t end, int hi) {
    double* acc = acc_.data();
    const int* pdoc = s_.index->doc.data();
    const double* pw = s_.index->weight.data();
    for (; p < end; ++p) {
      const int j = pdoc[p];
      if (j >= hi) break;
      acc[j] += a * pw[p];
    }
    return p;
  }

  // Adds the products of the query's entries [g0, g1), all of one word, with
  // that word's postings [p0, p1) to the sums.
  template <bool kList>
  void accumulate(size_t g0, size_t g1, int64_t p0, int64_t p1, int64_t& n_touched) {
    const Index& ix = *s_.index;
    double* acc = acc_.data();
    const int* pdoc = ix.doc.data();
    const double* pw = ix.weight.data();
    int* touched = touched_.data();
    if (g1 - g0 == 1 || !ix.repeated[static_cast<size_t>(entries_[g0].first)]) {
      // One side has a single entry per document, so its order is moot.
      for (size_t g = g0; g < g1; ++g) {
        const double a = entries_[g].second;
        for (int64_t p = p0; p < p1; ++p) {
          const int j = pdoc[p];
          if (kList) {
            touched[n_touched] = j;
            n_touched += acc[j] == 0;
          }
          acc[j] += a * pw[p];
        }
      }
      return;
    }
    for (int64_t b0 = p0; b0 < p1;) {
      const int j = pdoc[b0];
      int64_t b1 = b0 + 1;
      while (b1 < p1 && pdoc[b1] == j) ++b1;
      if (kList) {
        touched[n_touched] = j;
        n_touched += acc[j] == 0;
      }
      double sum = acc[j];
      if (!s_.self || j < q_) {
        for (int64_t b = b0; b < b1; ++b) {
          for (size_t g = g0; g < g1; ++g) sum += pw[b] * entries_[g].second;
        }
      } else {
        for (size_t g = g0; g < g1; ++g) {
          for (int64_t b = b0; b < b1; ++b) sum += entries_[g].second * pw[b];
        }
      }
      acc[j] = sum;
      b0 = b1;
    }
  }

  // The refusal factor of the query's own neighbour list.
  double query_cut() const { return s_.self ? pool_->cut(q_) : cq_; }

  // Offers the documents [lo, hi) whose sums may qualify, and clears the sums.
  template <bool kSelf>
  void scan(int lo, int hi) {
    double* acc = acc_.data();
    int j = lo;
#if defined(__SSE2__)
    // Eight sums at a time, most of them too small to compete (or none at
    // all): one branch, taken the same way nearly always.
    const double* norms = s_.x_norms->data();
    const double* cuts = kSelf ? pool_->cuts() : nullptr;
    const __m128d tiny = _mm_set1_pd(kTiny);
    const __m128d huge = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d nqv = _mm_set1_pd(nq_);
    const __m128d zero = _mm_setzero_pd();
    // Lanes where refused() holds: s < x, and x a product of full precision.
    auto refused2 = [&](__m128d s, __m128d x) {
      return _mm_and_pd(_mm_cmplt_pd(s, x),
                        _mm_and_pd(_mm_cmpge_pd(x, tiny), _mm_cmple_pd(x, huge)));
    };
    for (; j + 8 <= hi; j += 8) {
      const __m128d cqv = _mm_set1_pd(query_cut());
      __m128d sv[4];
      __m128d skip = _mm_cmpeq_pd(zero, zero);
      for (int u = 0; u < 4; ++u) {
        sv[u] = _mm_loadu_pd(acc + j + 2 * u);
        _mm_storeu_pd(acc + j + 2 * u, zero);
        skip = _mm_and_pd(skip, refused2(sv[u], _mm_mul_pd(cqv, _mm_loadu_pd(norms + j + 2 * u))));
        if (kSelf) {
          skip = _mm_and_pd(skip, refused2(sv[u], _mm_mul_pd(_mm_loadu_pd(cuts + j + 2 * u), nqv)));
        }
      }
      if (_mm_movemask_pd(skip) != 3) {
        double s8[8];
        for (int u = 0; u < 4; ++u) _mm_storeu_pd(s8 + 2 * u, sv[u]);
        for (int u = 0; u < 8; ++u) check<kSelf>(j + u, s8[u]);
      }
    }
#endif
    for (; j < hi; ++j) {
      const double s = acc[j];
      acc[j] = 0;
      check<kSelf>(j, s);
    }
  }

  // Offers corpus document j with the sum s unless s cannot qualify.
  template <bool kSelf>
  void check(int j, double s) {
    if (s == 0) return;
    const double nj = (*s_.x_norms)[static_cast<size_t>(j)];
    // Each list refuses on its own, so a list that cannot take the pair is
    // not read.
    const bool for_q = !refused(s, query_cut(), nj);
    const bool for_j = kSelf && !refused(s, pool_->cut(j), nq_);
    if (!for_q && !for_j) return;
    if (!(nj > 0)) return;
    double v = s / (nq_ * nj);
    if (v > 1) v = 1;
    if (!(v >= s_.min_sim) || v == 0) return;
    if (kSelf) {
      if (for_q) pool_->offer(q_, Candidate{v, j});
      if (for_j) pool_->offer(j, Candidate{v, q_});
    } else if (top_.offer(Candidate{v, j})) {
      cq_ = refusal_factor(top_.full() ? top_.worst() : s_.min_sim, nq_);
    }
  }

  const Setup& s_;
  Neighbors& out_;
  std::vector<double> acc_;
  std::vector<int> touched_;
  std::vector<std::pair<int, double>> entries_;  // the query's (word, weight), by word
  std::vector<size_t> groups_;                   // start of each word's entries, then the end
  std::vector<int64_t> cursor_;                  // each word's first posting not yet taken
  std::vector<int64_t> ahead_;                   // by word: first posting past the last query
  TopK top_;                                     // the query's neighbours, new documents only
  std::unique_ptr<Pool> pool_;                   // every document's, corpus against itself
  int q_ = 0;
  double nq_ = 0;
  double cq_ = 0;
};

}  // namespace

Neighbors nearest_neighbors(const Docs& corpus_in, const Docs* queries, int vocab_size, int k,
                            double min_sim, int threads, void (*check_interrupt)(), int tile) {
  if (vocab_size < 0) throw std::invalid_argument("`vocab_size` must not be negative.");
  if (tile < 1) throw std::invalid_argument("`tile` must be positive.");
  if (k < 0) throw std::invalid_argument("`k` must not be negative.");
  const bool self = queries == nullptr;
  // Copies whose weights may be swapped for scaled ones (see norms()).
  Docs corpus = corpus_in;
  Docs query_docs = self ? corpus_in : *queries;
  const Docs& qd = self ? corpus : query_docs;
  const int max_k = self ? std::max(corpus.n - 1, 0) : corpus.n;
  k = std::min(k, max_k);
  threads = std::max(threads, 1);

  const std::vector<int64_t> x_start = offsets(corpus, vocab_size);
  std::vector<double> x_scaled, y_scaled;
  const std::vector<double> x_norms = norms(corpus, x_start, x_scaled);
  std::vector<int64_t> y_start;
  std::vector<double> y_norms;
  if (!self) {
    y_start = offsets(query_docs, vocab_size);
    y_norms = norms(query_docs, y_start, y_scaled);
  }
  const Index index = build_index(corpus, x_start, vocab_size);
  Neighbors out = empty_result(qd.n, k);
  const Setup setup{&qd,
                    self,
                    self ? &x_start : &y_start,
                    self ? &x_norms : &y_norms,
                    &x_norms,
                    &index,
                    corpus.n,
                    k,
                    min_sim,
                    tile};

  std::atomic<int> next_chunk{0};
  std::atomic<bool> stop{false};
  const int n_chunks = (qd.n + kQueryChunk - 1) / kQueryChunk;
  std::vector<std::unique_ptr<Worker>> workers(static_cast<size_t>(threads));
  auto work = [&](int t) {
    workers[static_cast<size_t>(t)] = std::make_unique<Worker>(setup, out);
    Worker& worker = *workers[static_cast<size_t>(t)];
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const int c = next_chunk.fetch_add(1);
      if (c >= n_chunks) return;
      const int q1 = std::min(qd.n, (c + 1) * kQueryChunk);
      for (int q = c * kQueryChunk; q < q1; ++q) worker.run(q);
      if (t == 0) check_interrupt();
    }
  };

  morvanel_threads::run_threads(threads, stop, work);

  if (self && k > 0) {
    // Each thread kept the best of the pairs it saw; the best of those is
    // the best of all, whichever thread saw which pair.
    std::vector<Candidate> all;
    TopK top(k);
    for (int d = 0; d < corpus.n; ++d) {
      all.clear();
      for (const auto& w : workers) w->pool()->collect(d, all);
      for (const Candidate& c : all) top.offer(c);
      const size_t slot = static_cast<size_t>(d) * static_cast<size_t>(k);
      out.count[static_cast<size_t>(d)] = top.drain(&out.neighbor[slot], &out.similarity[slot]);
    }
  }
  return out;
}

Neighbors top_columns(const double* S, int n, int k) {
  if (k < 0) throw std::invalid_argument("`k` must not be negative.");
  k = std::min(k, std::max(n - 1, 0));
  Neighbors out = empty_result(n, k);
  if (k == 0) return out;
  const int64_t N = n;
  std::vector<TopK> rows(static_cast<size_t>(std::min<int64_t>(N, kRowBlock)), TopK(k));
  for (int64_t i0 = 0; i0 < N; i0 += kRowBlock) {
    const int64_t i1 = std::min(N, i0 + kRowBlock);
    for (int64_t j = 0; j < N; ++j) {
      const double* col = S + j * N;
      for (int64_t i = i0; i < i1; ++i) {
        const double v = col[i];
        if (i == j || std::isnan(v)) continue;
        TopK& top = rows[static_cast<size_t>(i - i0)];
        if (top.full() && v < top.worst()) continue;
        top.offer(Candidate{v, static_cast<int>(j)});
      }
    }
    for (int64_t i = i0; i < i1; ++i) {
      const size_t slot = static_cast<size_t>(i) * static_cast<size_t>(k);
      out.count[static_cast<size_t>(i)] = rows[static_cast<size_t>(i - i0)].drain(
          out.neighbor.data() + slot, out.similarity.data() + slot);
    }
  }
  return out;
}

}  // namespace morvanel_neighbors
