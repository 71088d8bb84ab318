// Speed of the nearest-neighbour core alone, without R: a Zipf corpus like
// bench/neighbors.R's (100 tokens per document, word r drawn with
// probability proportional to 1 / r over 100,000 words, words in more than
// a tenth of the documents dropped, tf-idf weights), then the corpus
// against itself with k = 10. Prints elapsed and CPU seconds of each phase.
//
// Build and run from the package root:
//   g++ -std=c++17 -O2 -g -pthread -Isrc bench/neighbors_core_bench.cpp \
//       src/neighbors_core.cpp src/neighbors_index.cpp -o bench/out/neighbors_core_bench
//   bench/out/neighbors_core_bench [docs=200000] [threads=2] [k=10] [queries=0] [tile=32768]
// With queries=N > 0, the first N documents are also run as new documents
// against the corpus. perf record works on the binary as it is.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "neighbors_core.h"

namespace {

// Documents lie end to end: the first lengths[0] entries of ids and weights belong to document 0,
// the next lengths[1] to document 1. ids and weights run in parallel, and each id is in
// 0..vocab-1.
struct Corpus {
  std::vector<int> lengths;
  std::vector<int> ids;
  std::vector<double> weights;
  int vocab = 0;
};

// The generator has a fixed seed, so equal arguments give the same corpus with the same standard
// library. Document frequencies need every document drawn first, hence the second pass that
// filters and weights.
Corpus zipf_corpus(int n_docs, int vocab, int doc_len, double max_share) {
  std::vector<double> cum(static_cast<std::size_t>(vocab));
  double total = 0;
  // Running sums turn a uniform draw into a word by binary search. With three words they are 1,
  // 1.5 and 1.83, so a draw of 1.2 gives word 1.
  for (int r = 0; r < vocab; ++r) cum[static_cast<std::size_t>(r)] = total += 1.0 / (r + 1);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::vector<std::pair<int, int>>> docs(static_cast<std::size_t>(n_docs));
  std::vector<int> df(static_cast<std::size_t>(vocab), 0);
  std::vector<int> words(static_cast<std::size_t>(doc_len));
  for (auto& d : docs) {
    for (int& w : words) {
      w = static_cast<int>(std::lower_bound(cum.begin(), cum.end(), unit(rng) * total) -
                           cum.begin());
      // An index of vocab would run past df, so it is clamped to the last word.
      w = std::min(w, vocab - 1);
    }
    // Sorting puts repeats side by side: 7 7 9 becomes (7, 2), (9, 1), and df rises once per
    // document however often the word occurs.
    std::sort(words.begin(), words.end());
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0 && words[i] == words[i - 1]) {
        ++d.back().second;
      } else {
        d.emplace_back(words[i], 1);
        ++df[static_cast<std::size_t>(words[i])];
      }
    }
  }
  std::vector<int> id(static_cast<std::size_t>(vocab), -1);
  Corpus c;
  // Kept words get dense ids in ascending order, so ids also ascend within a document. With
  // 200,000 documents and a share of 0.1, a word in 20,000 documents stays and one in 20,001 goes.
  for (int w = 0; w < vocab; ++w) {
    const int f = df[static_cast<std::size_t>(w)];
    if (f > 0 && f <= max_share * n_docs) id[static_cast<std::size_t>(w)] = c.vocab++;
  }
  for (const auto& d : docs) {
    int len = 0;
    for (const auto& [w, count] : d) {
      const int j = id[static_cast<std::size_t>(w)];
      if (j < 0) continue;
      c.ids.push_back(j);
      // A word occurring twice here and found in 2,000 of 200,000 documents weighs 2 * ln(100),
      // about 9.21.
      c.weights.push_back(count *
                          std::log(static_cast<double>(n_docs) / df[static_cast<std::size_t>(w)]));
      ++len;
    }
    // A document left with no words still gets its 0, which keeps lengths at one entry per
    // document.
    c.lengths.push_back(len);
  }
  return c;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void no_interrupt() {}

int arg(int argc, char** argv, const char* name, int fallback) {
  const std::size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    // The equals sign must follow the name directly, so "k" does not match "kind=3". The first
    // match wins, and text that is not a number reads as 0.
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int n_docs = arg(argc, argv, "docs", 200000);
  const int threads = arg(argc, argv, "threads", 2);
  const int k = arg(argc, argv, "k", 10);
  const int n_queries = arg(argc, argv, "queries", 0);
  const int tile = arg(argc, argv, "tile", morvanel_neighbors::kDefaultTile);
  const Corpus c = zipf_corpus(n_docs, 100000, 100, 0.1);
  std::vector<double> df(static_cast<std::size_t>(c.vocab), 0);
  for (int w : c.ids) ++df[static_cast<std::size_t>(w)];
  double pairs = 0;
  // A word in 4 documents adds 4 * 3 / 2 = 6 pairs.
  for (double f : df) pairs += f * (f - 1) / 2;
  std::printf("corpus: %d documents, %d words kept, %zu postings, %.3g posting pairs\n", n_docs,
              c.vocab, c.ids.size(), pairs);
  morvanel_neighbors::Docs d;
  // d only points into the vectors of c, which must outlive it.
  d.n = n_docs;
  d.lengths = c.lengths.data();
  d.ids = c.ids.data();
  d.weights = c.weights.data();

  double w0 = wall_seconds(), c0 = cpu_seconds();
  const auto nb = morvanel_neighbors::nearest_neighbors(d, nullptr, c.vocab, k, 0, threads,
                                                        &no_interrupt, tile);
  double w1 = wall_seconds(), c1 = cpu_seconds();
  double checksum = 0;
  long found = 0;
  for (int q = 0; q < n_docs; ++q) {
    found += nb.count[static_cast<std::size_t>(q)];
    for (int r = 0; r < nb.count[static_cast<std::size_t>(q)]; ++r) {
      // Each document owns k slots, of which the first count[q] are read: with k = 10, rank 3 of
      // document 2 is slot 23. Weighting by rank makes the checksum depend on order too.
      const std::size_t s =
          static_cast<std::size_t>(q) * static_cast<std::size_t>(k) + static_cast<std::size_t>(r);
      checksum += nb.similarity[s] * (r + 1) + nb.neighbor[s] * 1e-9;
    }
  }
  {
    std::vector<double> kth;
    for (int q = 0; q < n_docs; ++q) {
      const int m = nb.count[static_cast<std::size_t>(q)];
      // Documents with fewer than k neighbours enter the quantiles as 0.
      kth.push_back(m == k ? nb.similarity[static_cast<std::size_t>(q) * k + k - 1] : 0);
    }
    std::sort(kth.begin(), kth.end());
    std::printf("k-th similarity quantiles: 1%% %.3f 10%% %.3f 50%% %.3f 90%% %.3f\n",
                kth[kth.size() / 100], kth[kth.size() / 10], kth[kth.size() / 2],
                kth[kth.size() * 9 / 10]);
  }
  std::printf("self, %d threads: %.2f s elapsed, %.2f s CPU; %ld neighbours, checksum %.17g\n",
              threads, w1 - w0, c1 - c0, found, checksum);

  if (n_queries > 0) {
    // The copy shares the corpus arrays, and lowering n alone selects the first documents because
    // they are stored from the front.
    morvanel_neighbors::Docs q = d;
    q.n = std::min(n_queries, n_docs);
    w0 = wall_seconds();
    c0 = cpu_seconds();
    const auto nq =
        morvanel_neighbors::nearest_neighbors(d, &q, c.vocab, k, 0, threads, &no_interrupt, tile);
    w1 = wall_seconds();
    c1 = cpu_seconds();
    checksum = 0;
    for (std::size_t i = 0; i < nq.similarity.size(); ++i) checksum += nq.similarity[i];
    std::printf("%d new documents: %.2f s elapsed, %.2f s CPU; checksum %.17g\n", q.n, w1 - w0,
                c1 - c0, checksum);
  }
  return 0;
}
