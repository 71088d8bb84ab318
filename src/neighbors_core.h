// Each document's most similar documents of a corpus by cosine similarity,
// without the full similarity matrix, and the same selection over the rows
// of a similarity matrix; free of R.
#ifndef MORVANEL_NEIGHBORS_CORE_H
#define MORVANEL_NEIGHBORS_CORE_H

#include <cstdint>
#include <vector>

namespace morvanel_neighbors {

// Documents laid end to end: document d holds the entries
// [sum of lengths before d, + lengths[d]) of the parallel arrays ids
// (0-based word ids) and weights.
struct Docs {
  int n = 0;
  const int* lengths = nullptr;
  const int* ids = nullptr;
  const double* weights = nullptr;
};

// Up to k neighbours per query, best first: query q's are
// [q * k, q * k + count[q]) of neighbor (0-based) and similarity.
struct Neighbors {
  int k = 0;
  std::vector<int> count;
  std::vector<int> neighbor;
  std::vector<double> similarity;
};

// For each document of `queries` (of `corpus` itself when queries is null,
// leaving out the document itself), its k documents of `corpus` with the
// highest similarity, ties to the lower index, among those whose similarity
// is neither 0 nor NaN and at least min_sim. Each similarity equals, bit for
// bit, the cell that the full similarity of the corpus followed by the
// queries would hold. Runs on `threads` threads; `check_interrupt` is called
// on the calling thread only, between groups of queries, and may throw.
// A query that meets many documents takes `tile` of them at a time: enough
// sums to fill most of a second-level cache.
constexpr int kDefaultTile = 32768;
Neighbors nearest_neighbors(const Docs& corpus, const Docs* queries, int vocab_size, int k,
                            double min_sim, int threads, void (*check_interrupt)(),
                            int tile = kDefaultTile);

// For each row of the n x n column-major matrix S, its k columns with the
// highest values, ties to the lower column, leaving out the diagonal and NA
// and NaN cells.
Neighbors top_columns(const double* S, int n, int k);

}  // namespace morvanel_neighbors

#endif
