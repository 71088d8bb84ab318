// Reading the corpus of a nearest-neighbour search: offsets, norms and the
// inverted index (neighbors_index.h).
#include "fp_contract_off.h"

#include "neighbors_index.h"

#include <cmath>
#include <stdexcept>

#include "norm_scale.h"

namespace morvanel_neighbors {
namespace detail {

using std::int64_t;
using std::size_t;

// Returns n + 1 offsets, the last being the total entry count: lengths 2, 0, 3 give 0, 2, 2, 5.
// The sums are 64-bit, so many int lengths cannot overflow them. build_index() indexes by word id
// without checking, relying on the range check here.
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

std::vector<double> norms(Docs& d, const std::vector<int64_t>& start, std::vector<double>& scaled) {
  std::vector<double> out(static_cast<size_t>(d.n));
  for (int i = 0; i < d.n; ++i) {
    const int64_t e0 = start[static_cast<size_t>(i)];
    const size_t len = static_cast<size_t>(start[static_cast<size_t>(i) + 1] - e0);
    double s = morvanel_norm::sum_squares(d.weights + e0, len);
    const int shift = morvanel_norm::scale_exponent(d.weights + e0, len, s);
    if (shift != 0) {
      // The copy is made once, at the first document that needs scaling, and later documents are
      // read from it too. `scaled` must outlive `d`, which now points into it. For a single weight
      // of 2^600 the square overflows, shift is -601, and the weight and norm both become 0.5.
      if (scaled.empty()) {
        scaled.assign(d.weights, d.weights + start.back());
        d.weights = scaled.data();
      }
      for (size_t j = 0; j < len; ++j) scaled[e0 + j] = std::ldexp(scaled[e0 + j], shift);
      s = morvanel_norm::sum_squares(d.weights + e0, len);
    }
    out[static_cast<size_t>(i)] = std::sqrt(s);
  }
  return out;
}

// Copies d.weights into the postings, so norms() must run on `d` first for them to hold the scaled
// values.
Index build_index(const Docs& d, const std::vector<int64_t>& start, int vocab_size) {
  Index ix;
  const size_t V = static_cast<size_t>(vocab_size);
  ix.word_start.assign(V + 1, 0);
  ix.repeated.assign(V, 0);
  // -1 matches no document, so a word's first occurrence is not taken for a repeat.
  std::vector<int> last_doc(V, -1);
  const int64_t n_entries = start.back();
  for (int i = 0; i < d.n; ++i) {
    for (int64_t e = start[static_cast<size_t>(i)]; e < start[static_cast<size_t>(i) + 1]; ++e) {
      const size_t w = static_cast<size_t>(d.ids[e]);
      // Counts go one slot up so that the running sum below turns them into start positions.
      ++ix.word_start[w + 1];
      if (last_doc[w] == i) ix.repeated[w] = 1;
      last_doc[w] = i;
    }
  }
  for (size_t w = 0; w < V; ++w) ix.word_start[w + 1] += ix.word_start[w];
  ix.doc.resize(static_cast<size_t>(n_entries));
  ix.weight.resize(static_cast<size_t>(n_entries));
  // Next free slot of each word, kept apart so word_start stays intact. With ids {1, 0} and {1},
  // word_start is 0, 1, 3 and word 1 fills slots 1 and 2.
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

}  // namespace detail
}  // namespace morvanel_neighbors
