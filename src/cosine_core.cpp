#include "fp_contract_off.h"

#include "cosine_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "norm_scale.h"

namespace morvanel_cosine {

namespace {

using std::int64_t;
using std::size_t;

// Roughly a millisecond of accumulation between two interrupt checks.
constexpr int64_t kCheckEvery = int64_t{1} << 20;

// Rows accumulated together; a block's rows of the upper triangle fill one
// cache line per column.
constexpr int64_t kBlockRows = 8;

// A word's state after the first reading: how many documents have named it
// so far, the last of them, and whether it may be stored densely.
struct WordInfo {
  int64_t count = 0;
  int last_doc = -1;
  bool sparse_only = false;  // named twice by a document, or a weight not finite
};

// y[j] += a * x[j] for j < n, two at a time where the compiler has vectors.
void add_scaled(double* y, const double* x, double a, int64_t n) {
  int64_t j = 0;
#if defined(__GNUC__)
  typedef double v2d __attribute__((vector_size(16)));
  const v2d av = {a, a};
  for (; j + 2 <= n; j += 2) {
    v2d xv, yv;
    std::memcpy(&xv, x + j, sizeof xv);
    std::memcpy(&yv, y + j, sizeof yv);
    yv += av * xv;
    std::memcpy(y + j, &yv, sizeof yv);
  }
#endif
  for (; j < n; ++j) y[j] += a * x[j];
}

// The first reading: every document checked, its norm (squares summed in
// entry order), where its entries start among all entries, and each word's
// postings count. A document whose sum of squares leaves the normal range
// is taken scaled by 2^shift (see norm_scale.h), its norm with it.
struct Survey {
  std::vector<double> norms;
  std::vector<int> shift;
  std::vector<WordInfo> words;
  std::vector<int64_t> doc_start;  // n + 1
};

Survey read_documents(int n, int vocab_size, const DocSource& doc) {
  const int64_t N = n;
  Survey sv{std::vector<double>(static_cast<size_t>(N)), std::vector<int>(static_cast<size_t>(N)),
            std::vector<WordInfo>(static_cast<size_t>(vocab_size)),
            std::vector<int64_t>(static_cast<size_t>(N) + 1, 0)};
  for (int i = 0; i < n; ++i) {
    const SparseDoc e = doc(i);
    if (e.n_ids != e.n_weights)
      throw std::invalid_argument("Word ids and weights differ in length.");
    double s = 0;
    for (size_t j = 0; j < e.n_ids; ++j) {
      const int w = e.ids[j];
      if (w < 0 || w >= vocab_size) throw std::out_of_range("Word id out of range.");
      WordInfo& info = sv.words[static_cast<size_t>(w)];
      ++info.count;
      if (info.last_doc == i || !std::isfinite(e.weights[j])) info.sparse_only = true;
      info.last_doc = i;
      s += e.weights[j] * e.weights[j];
    }
    const int shift = morvanel_norm::scale_exponent(e.weights, e.n_ids, s);
    if (shift != 0) s = morvanel_norm::scaled_sum_squares(e.weights, e.n_ids, shift);
    sv.shift[static_cast<size_t>(i)] = shift;
    sv.norms[static_cast<size_t>(i)] = std::sqrt(s);
    sv.doc_start[static_cast<size_t>(i) + 1] =
        sv.doc_start[static_cast<size_t>(i)] + static_cast<int64_t>(e.n_ids);
  }
  return sv;
}

// The inverted index. A word named by at least two documents in three, once
// each and with finite weights, is kept as a dense column of n weights (less
// memory than its postings would take). Adding the product with an absent
// document's zero then changes no sum, since a sum of products started at +0
// is never -0, so such a word can be accumulated as a plain loop over all
// documents. Every other word keeps a posting list: [word_start[w],
// word_start[w + 1]), in document order and, within a document, in entry
// order.
struct Index {
  int64_t n_docs = 0;
  std::vector<int64_t> word_start;   // V + 1
  std::vector<int64_t> dense_slot;   // V: column in dense_weight, or -1
  std::vector<double> dense_weight;  // n_dense x N
  std::vector<int> post_doc;         // P: document
  std::vector<double> post_weight;   // P: weight
  std::vector<int64_t> doc_start;    // N + 1: each document's run in doc_words
  std::vector<int> doc_words;        // each document's words, sorted
};

// Which words are dense, and where each posting list starts. Frees `words`.
void plan_index(Index& ix, std::vector<WordInfo>& words, int64_t V) {
  const int64_t N = ix.n_docs;
  ix.word_start.assign(static_cast<size_t>(V) + 1, 0);
  ix.dense_slot.assign(static_cast<size_t>(V), -1);
  int64_t n_dense = 0;
  for (int64_t w = 0; w < V; ++w) {
    const WordInfo& info = words[static_cast<size_t>(w)];
    const bool dense = !info.sparse_only && N >= 64 && 3 * info.count >= 2 * N;
    if (dense) ix.dense_slot[static_cast<size_t>(w)] = n_dense++;
    ix.word_start[static_cast<size_t>(w) + 1] =
        ix.word_start[static_cast<size_t>(w)] + (dense ? 0 : info.count);
  }
  std::vector<WordInfo>().swap(words);
  const int64_t P = ix.word_start[static_cast<size_t>(V)];
  ix.dense_weight.assign(static_cast<size_t>(n_dense * N), 0.0);
  ix.post_doc.resize(static_cast<size_t>(P));
  ix.post_weight.resize(static_cast<size_t>(P));
  ix.doc_words.resize(static_cast<size_t>(ix.doc_start[static_cast<size_t>(N)]));
}

// The second reading: every document's weights into the index.
Index build_index(int n, int64_t V, Survey& sv, const DocSource& doc) {
  Index ix;
  ix.n_docs = n;
  ix.doc_start = std::move(sv.doc_start);
  plan_index(ix, sv.words, V);
  const int64_t N = ix.n_docs;
  std::vector<int64_t> fill(ix.word_start.begin(), ix.word_start.end() - 1);
  for (int i = 0; i < n; ++i) {
    const SparseDoc e = doc(i);
    int* dw = ix.doc_words.data() + ix.doc_start[static_cast<size_t>(i)];
    const int shift = sv.shift[static_cast<size_t>(i)];
    for (size_t j = 0; j < e.n_ids; ++j) {
      const int w = e.ids[j];
      dw[j] = w;
      const double x = shift == 0 ? e.weights[j] : std::ldexp(e.weights[j], shift);
      const int64_t slot = ix.dense_slot[static_cast<size_t>(w)];
      if (slot >= 0) {
        ix.dense_weight[static_cast<size_t>(slot * N + i)] = x;
      } else {
        const int64_t p = fill[static_cast<size_t>(w)]++;
        ix.post_doc[static_cast<size_t>(p)] = i;
        ix.post_weight[static_cast<size_t>(p)] = x;
      }
    }
    std::sort(dw, dw + e.n_ids);
  }
  return ix;
}

// The state carried from one block of rows to the next. cursor[w] is the
// first posting of word w not yet taken by an earlier row; `work` counts
// multiply-adds since the last interrupt check.
struct Sweep {
  std::vector<int64_t> cursor;
  std::vector<std::pair<int, int>> todo;  // (word, row) of the current block
  int64_t work = kCheckEvery;
};

// The (word, row) pairs of rows [i0, i1), each distinct word of a row once,
// sorted by word; the rows' cells on and below the diagonal are zeroed.
void list_block_words(const Index& ix, double* S, int64_t i0, int64_t i1, Sweep& sw) {
  const int64_t N = ix.n_docs;
  sw.todo.clear();
  for (int64_t i = i0; i < i1; ++i) {
    std::fill(S + i * N + i, S + (i + 1) * N, 0.0);
    const int64_t q0 = ix.doc_start[static_cast<size_t>(i)];
    const int64_t q1 = ix.doc_start[static_cast<size_t>(i) + 1];
    for (int64_t q = q0; q < q1; ++q) {
      const int w = ix.doc_words[static_cast<size_t>(q)];
      if (q == q0 || w != ix.doc_words[static_cast<size_t>(q - 1)]) {
        sw.todo.emplace_back(w, static_cast<int>(i));
      }
    }
  }
  std::sort(sw.todo.begin(), sw.todo.end());
}

// Row `row`'s products through the posting list of word w; returns the work.
int64_t accumulate_postings(const Index& ix, double* col, int w, int row, Sweep& sw) {
  const int* docs = ix.post_doc.data();
  const double* wts = ix.post_weight.data();
  const int64_t i = row;
  const int64_t end = ix.word_start[static_cast<size_t>(w) + 1];
  const int64_t a0 = sw.cursor[static_cast<size_t>(w)];
  int64_t a1 = a0 + 1;
  while (a1 < end && docs[a1] == row) ++a1;
  sw.cursor[static_cast<size_t>(w)] = a1;
  for (int64_t a = a0; a < a1; ++a) {
    const double xa = wts[a];
    col[i] += xa * xa;
    // A word named twice by this document pairs with itself from both
    // sides of the diagonal.
    for (int64_t b = a + 1; b < a1; ++b) {
      const double x = xa * wts[b];
      col[i] += x;
      col[i] += x;
    }
    for (int64_t b = a1; b < end; ++b) col[docs[b]] += xa * wts[b];
  }
  return (end - a0) * (a1 - a0);
}

// The pairs (i, j), j >= i, of rows [i0, i1) collect in column i below the
// diagonal (cell j + i * n): for the whole block, word by word in ascending
// order, and within a word in posting-pair order. Cell (i, j) thus receives
// the same additions, in the same order, as in a word-by-word pass over all
// pairs. Taking a word for all rows of the block at once keeps its postings
// in cache.
void accumulate_block(const Index& ix, double* S, int64_t i0, int64_t i1, Sweep& sw,
                      void (*check_interrupt)()) {
  const int64_t N = ix.n_docs;
  list_block_words(ix, S, i0, i1, sw);
  for (const auto& [w, row] : sw.todo) {
    const int64_t i = row;
    double* col = S + i * N;
    const int64_t slot = ix.dense_slot[static_cast<size_t>(w)];
    if (slot >= 0) {
      const double* dense = &ix.dense_weight[static_cast<size_t>(slot * N)];
      const double xa = dense[i];
      col[i] += xa * xa;
      add_scaled(col + i + 1, dense + i + 1, xa, N - i - 1);
      sw.work += N - i;
    } else {
      sw.work += accumulate_postings(ix, col, w, row, sw);
    }
    if (sw.work >= kCheckEvery) {
      check_interrupt();
      sw.work = 0;
    }
  }
}

// Rows [i0, i1) of the lower triangle divided by the norms, capped at 1;
// `na` where a norm is zero.
void normalise_block(double* S, int64_t N, int64_t i0, int64_t i1, const std::vector<double>& norms,
                     double na) {
  for (int64_t i = i0; i < i1; ++i) {
    double* col = S + i * N;
    const double ni = norms[static_cast<size_t>(i)];
    for (int64_t j = i; j < N; ++j) {
      const double nj = norms[static_cast<size_t>(j)];
      if (ni == 0 || nj == 0) {
        col[j] = na;
      } else {
        const double v = col[j] / (ni * nj);
        col[j] = v > 1 ? 1 : v;
      }
    }
  }
}

// The block's rows of the upper triangle: one short contiguous run per
// column, read from the block's columns while they are in cache.
void mirror_block(double* S, int64_t N, int64_t i0, int64_t i1) {
  for (int64_t j = i0 + 1; j < N; ++j) {
    double* dst = S + j * N;
    const int64_t last = std::min(i1, j);
    for (int64_t i = i0; i < last; ++i) dst[i] = S[j + i * N];
  }
}

}  // namespace

void cosine_similarity(int n, int n_weight_docs, int vocab_size, const DocSource& doc,
                       const Allocate& allocate, double na, void (*check_interrupt)()) {
  if (n != n_weight_docs) {
    throw std::invalid_argument("`ids` and `weights` must have the same length.");
  }
  if (vocab_size < 0) throw std::invalid_argument("`vocab_size` must not be negative.");
  const int64_t V = vocab_size;
  const int64_t N = n;
  Survey sv = read_documents(n, vocab_size, doc);
  double* S = allocate(N * N);
  const Index ix = build_index(n, V, sv, doc);
  Sweep sw;
  sw.cursor.assign(ix.word_start.begin(), ix.word_start.end() - 1);
  if (V > 0) {
    check_interrupt();
    sw.work = 0;
  }
  for (int64_t i0 = 0; i0 < N; i0 += kBlockRows) {
    const int64_t i1 = std::min(N, i0 + kBlockRows);
    accumulate_block(ix, S, i0, i1, sw, check_interrupt);
    normalise_block(S, N, i0, i1, sv.norms, na);
    mirror_block(S, N, i0, i1);
  }
}

}  // namespace morvanel_cosine
