// Cosine similarity of sparse weighted documents through an inverted index,
// free of R.
#ifndef MORVANEL_COSINE_CORE_H
#define MORVANEL_COSINE_CORE_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvanel_cosine {

// One document as parallel views of word ids (0-based) and weights; the
// lengths may differ (that is an error the similarity reports). Valid until
// the next call of the document source.
struct SparseDoc {
  const int* ids;
  std::size_t n_ids;
  const double* weights;
  std::size_t n_weights;
};

using DocSource = std::function<SparseDoc(int i)>;

// Receives n * n, returns storage for the n x n result; called once, after
// every document has been read and checked.
using Allocate = std::function<double*(std::int64_t)>;

// Fills the n x n similarity matrix (column-major; symmetric) of the n
// documents given by `doc`, where n_weight_docs is the number of weight
// vectors the caller holds (it must equal n). `doc` is asked for each
// document twice, in order: once to check it and take its norm, once to
// index it. Cells of a document with zero norm hold `na`. `check_interrupt`
// may throw.
void cosine_similarity(int n, int n_weight_docs, int vocab_size, const DocSource& doc,
                       const Allocate& allocate, double na, void (*check_interrupt)());

}  // namespace morvanel_cosine

#endif
