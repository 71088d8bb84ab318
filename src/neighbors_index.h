// The corpus of a nearest-neighbour search read for the search: each
// document's entry offsets and norm, and the inverted index of its words.
#ifndef MORVANEL_NEIGHBORS_INDEX_H
#define MORVANEL_NEIGHBORS_INDEX_H

#include <cstdint>
#include <vector>

#include "neighbors_core.h"

namespace morvanel_neighbors {
namespace detail {

// The corpus as an inverted index: word w's postings are
// [word_start[w], word_start[w + 1]), in document order and, within a
// document, in entry order. repeated[w]: some document names w twice.
struct Index {
  std::vector<std::int64_t> word_start;
  std::vector<int> doc;
  std::vector<double> weight;
  std::vector<char> repeated;
};

// Entry offsets of each document, with every id checked against the vocabulary.
std::vector<std::int64_t> offsets(const Docs& d, int vocab_size);

// Euclidean norms: squares summed in entry order, as the full similarity
// does. A document whose sum of squares leaves the normal range is scaled as
// the full similarity scales it (norm_scale.h): `d.weights` then points to
// a copy of all weights in `scaled`, that document's scaled.
std::vector<double> norms(Docs& d, const std::vector<std::int64_t>& start,
                          std::vector<double>& scaled);

Index build_index(const Docs& d, const std::vector<std::int64_t>& start, int vocab_size);

}  // namespace detail
}  // namespace morvanel_neighbors

#endif
