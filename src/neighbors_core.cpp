#include "fp_contract_off.h"

#include "neighbors_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

namespace morvanel_neighbors {

namespace {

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

// The k best candidates offered so far, the worst of them at the front.
class TopK {
 public:
  explicit TopK(int k) : k_(static_cast<size_t>(k)) { heap_.reserve(k_); }
  bool full() const { return heap_.size() == k_; }
  double worst() const { return heap_.front().sim; }
  void offer(const Candidate& c) {
    if (heap_.size() < k_) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), better);
    } else if (k_ > 0 && better(c, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), better);
      heap_.back() = c;
      std::push_heap(heap_.begin(), heap_.end(), better);
    }
  }
  // Writes the candidates best first, returns their number and empties the set.
  int drain(int* doc, double* sim) {
    std::sort_heap(heap_.begin(), heap_.end(), better);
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

// Entry offsets of each document, with every id checked against the vocabulary.
std::vector<int64_t> offsets(const Docs& d, int vocab_size) {
  std::vector<int64_t> start(static_cast<size_t>(d.n) + 1, 0);
  for (int i = 0; i < d.n; ++i) {
    if (d.lengths[i] < 0) throw std::invalid_argument("Document lengths must not be negative.");
    start[static_cast<size_t>(i) + 1] = start[static_cast<size_t>(i)] + d.lengths[i];
  }
  for (int64_t e = 0; e < start.back(); ++e) {
    if (d.ids[e] < 0 || d.ids[e] >= vocab_size) throw std::out_of_range("Word id out of range.");
  }
  return start;
}

// Euclidean norms: squares summed in entry order, as the full similarity does.
std::vector<double> norms(const Docs& d, const std::vector<int64_t>& start) {
  std::vector<double> out(static_cast<size_t>(d.n));
  for (int i = 0; i < d.n; ++i) {
    double s = 0;
    for (int64_t e = start[static_cast<size_t>(i)]; e < start[static_cast<size_t>(i) + 1]; ++e) {
      s += d.weights[e] * d.weights[e];
    }
    out[static_cast<size_t>(i)] = std::sqrt(s);
  }
  return out;
}

// The corpus as an inverted index: word w's postings are
// [word_start[w], word_start[w + 1]), in document order and, within a
// document, in entry order. repeated[w]: some document names w twice.
struct Index {
  std::vector<int64_t> word_start;
  std::vector<int> doc;
  std::vector<double> weight;
  std::vector<char> repeated;
};

Index build_index(const Docs& d, const std::vector<int64_t>& start, int vocab_size) {
  Index ix;
  const size_t V = static_cast<size_t>(vocab_size);
  ix.word_start.assign(V + 1, 0);
  ix.repeated.assign(V, 0);
  std::vector<int> last_doc(V, -1);
  const int64_t n_entries = start.back();
  for (int i = 0; i < d.n; ++i) {
    for (int64_t e = start[static_cast<size_t>(i)]; e < start[static_cast<size_t>(i) + 1]; ++e) {
      const size_t w = static_cast<size_t>(d.ids[e]);
      ++ix.word_start[w + 1];
      if (last_doc[w] == i) ix.repeated[w] = 1;
      last_doc[w] = i;
    }
  }
  for (size_t w = 0; w < V; ++w) ix.word_start[w + 1] += ix.word_start[w];
  ix.doc.resize(static_cast<size_t>(n_entries));
  ix.weight.resize(static_cast<size_t>(n_entries));
  std::vector<int64_t> fill(ix.word_start.begin(), ix.word_start.end() - 1);
  for (int i = 0; i < d.n; ++i) {
    for (int64_t e = start[static_cast<size_t>(i)]; e < start[static_cast<size_t>(i) + 1]; ++e) {
      const int64_t p = fill[static_cast<size_t>(d.ids[e])]++;
      ix.doc[static_cast<size_t>(p)] = i;
      ix.weight[static_cast<size_t>(p)] = d.weights[e];
    }
  }
  return ix;
}

// Skips a candidate whose dot product s cannot reach the similarity t once
// divided by d > 0; a candidate it lets through is decided by the exact
// quotient. The margin dwarfs the rounding of t * d and of the division.
inline bool below(double s, double d, double t) {
  const double bound = t * d;
  if (!std::isfinite(bound) || std::fabs(bound) < 1e-290) return false;
  return s < bound - std::fabs(bound) * 1e-9;
}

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
};

// One thread's working storage and the per-query computation. acc[j] holds
// the running dot product of the query with corpus document j, in the order
// of additions of the full similarity: words ascending and, for a word that
// both documents name more than once, the entries of the document that
// comes first in the combined order on the outside.
class Worker {
 public:
  Worker(const Setup& s, Neighbors& out)
      : s_(s), out_(out), acc_(static_cast<size_t>(s.n_x), 0.0), top_(s.k) {}

  void run(int q) {
    const Docs& qd = *s_.queries;
    const double nq = (*s_.q_norms)[static_cast<size_t>(q)];
    const size_t slot = static_cast<size_t>(q) * static_cast<size_t>(s_.k);
    // Every similarity of a zero, infinite or NaN norm is NA, NaN or 0.
    if (!(nq > 0) || std::isinf(nq) || s_.k == 0) {
      out_.count[static_cast<size_t>(q)] = 0;
      return;
    }
    const Index& ix = *s_.index;
    const int64_t e0 = (*s_.q_start)[static_cast<size_t>(q)];
    const int64_t e1 = (*s_.q_start)[static_cast<size_t>(q) + 1];
    entries_.clear();
    int64_t updates = 0;
    bool sorted = true;
    for (int64_t e = e0; e < e1; ++e) {
      const int w = qd.ids[e];
      if (!entries_.empty() && w < entries_.back().first) sorted = false;
      entries_.emplace_back(w, qd.weights[e]);
      updates += ix.word_start[static_cast<size_t>(w) + 1] - ix.word_start[static_cast<size_t>(w)];
    }
    if (!sorted) {
      std::stable_sort(entries_.begin(), entries_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Collect the documents met in a list while they are few; otherwise scan
    // every accumulator afterwards.
    const bool listed = updates < s_.n_x;
    if (listed && touched_.size() < static_cast<size_t>(s_.n_x)) {
      touched_.resize(static_cast<size_t>(s_.n_x));
    }
    int64_t n_touched = 0;
    double* acc = acc_.data();
    const int* pdoc = ix.doc.data();
    const double* pw = ix.weight.data();
    for (size_t g0 = 0; g0 < entries_.size();) {
      const int w = entries_[g0].first;
      size_t g1 = g0 + 1;
      while (g1 < entries_.size() && entries_[g1].first == w) ++g1;
      const int64_t p0 = ix.word_start[static_cast<size_t>(w)];
      const int64_t p1 = ix.word_start[static_cast<size_t>(w) + 1];
      if (g1 - g0 == 1 || !ix.repeated[static_cast<size_t>(w)]) {
        // One side has a single entry per document, so its order is moot.
        for (size_t g = g0; g < g1; ++g) {
          const double a = entries_[g].second;
          if (listed) {
            int* t = touched_.data();
            for (int64_t p = p0; p < p1; ++p) {
              const int j = pdoc[p];
              t[n_touched] = j;
              n_touched += acc[j] == 0;
              acc[j] += a * pw[p];
            }
          } else {
            for (int64_t p = p0; p < p1; ++p) acc[pdoc[p]] += a * pw[p];
          }
        }
      } else {
        for (int64_t b0 = p0; b0 < p1;) {
          const int j = pdoc[b0];
          int64_t b1 = b0 + 1;
          while (b1 < p1 && pdoc[b1] == j) ++b1;
          if (listed) {
            touched_[static_cast<size_t>(n_touched)] = j;
            n_touched += acc[j] == 0;
          }
          double sum = acc[j];
          if (!s_.self || j < q) {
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
      g0 = g1;
    }
    if (listed) {
      for (int64_t t = 0; t < n_touched; ++t) consider(touched_[static_cast<size_t>(t)], q, nq);
    } else {
      for (int j = 0; j < s_.n_x; ++j) {
        if (acc[j] != 0) consider(j, q, nq);
      }
    }
    out_.count[static_cast<size_t>(q)] =
        top_.drain(&out_.neighbor[slot], &out_.similarity[slot]);
  }

 private:
  // Offers corpus document j to the query's neighbours and clears its sum;
  // a document listed twice finds its sum cleared the second time.
  void consider(int j, int q, double nq) {
    const double s = acc_[static_cast<size_t>(j)];
    acc_[static_cast<size_t>(j)] = 0;
    if (s == 0 || (s_.self && j == q)) return;
    const double nj = (*s_.x_norms)[static_cast<size_t>(j)];
    if (!(nj > 0)) return;
    const double d = nq * nj;
    if (below(s, d, top_.full() ? top_.worst() : s_.min_sim)) return;
    double v = s / d;
    if (v > 1) v = 1;
    if (!(v >= s_.min_sim) || v == 0) return;
    top_.offer(Candidate{v, j});
  }

  const Setup& s_;
  Neighbors& out_;
  std::vector<double> acc_;
  std::vector<int> touched_;
  std::vector<std::pair<int, double>> entries_;
  TopK top_;
};

}  // namespace

Neighbors nearest_neighbors(const Docs& corpus, const Docs* queries, int vocab_size, int k,
                            double min_sim, int threads, void (*check_interrupt)()) {
  if (vocab_size < 0) throw std::invalid_argument("`vocab_size` must not be negative.");
  if (k < 0) throw std::invalid_argument("`k` must not be negative.");
  const bool self = queries == nullptr;
  const Docs& qd = self ? corpus : *queries;
  const int max_k = self ? std::max(corpus.n - 1, 0) : corpus.n;
  k = std::min(k, max_k);
  threads = std::max(threads, 1);

  const std::vector<int64_t> x_start = offsets(corpus, vocab_size);
  const std::vector<double> x_norms = norms(corpus, x_start);
  std::vector<int64_t> y_start;
  std::vector<double> y_norms;
  if (!self) {
    y_start = offsets(qd, vocab_size);
    y_norms = norms(qd, y_start);
  }
  const Index index = build_index(corpus, x_start, vocab_size);
  Neighbors out = empty_result(qd.n, k);
  const Setup setup{&qd,      self,      self ? &x_start : &y_start,
                    self ? &x_norms : &y_norms, &x_norms, &index, corpus.n, k, min_sim};

  std::atomic<int> next_chunk{0};
  std::atomic<bool> stop{false};
  const int n_chunks = (qd.n + kQueryChunk - 1) / kQueryChunk;
  auto work = [&](bool main_thread) {
    Worker worker(setup, out);
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const int c = next_chunk.fetch_add(1);
      if (c >= n_chunks) return;
      const int q1 = std::min(qd.n, (c + 1) * kQueryChunk);
      for (int q = c * kQueryChunk; q < q1; ++q) worker.run(q);
      if (main_thread) check_interrupt();
    }
  };

  std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  try {
    for (int t = 1; t < threads; ++t) {
      pool.emplace_back([&, t] {
        try {
          work(false);
        } catch (...) {
          errors[static_cast<size_t>(t)] = std::current_exception();
          stop = true;
        }
      });
    }
    work(true);
  } catch (...) {
    errors[0] = std::current_exception();
    stop = true;
  }
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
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
