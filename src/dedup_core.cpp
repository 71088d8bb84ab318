// Duplicate detection: records are read (dedup_fields.cpp), put into blocks
// by shared keys, compared pair by pair within a block (dedup_rules.cpp) and
// joined into groups by a union-find.
#include "dedup_core.h"

#include "dedup_internal.h"
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <utility>

namespace morvanel_dedup {

using namespace detail;

namespace {

// A blocking key of a record, in 16 bytes: the pass that made it (in the
// order the passes run) in the top byte of `pass_row`, the record below it.
struct Key {
  std::uint64_t hash;
  std::uint64_t pass_row;

  Key() = default;
  Key(std::uint8_t pass, std::uint64_t h, std::int64_t row)
      : hash(h), pass_row(std::uint64_t{pass} << 56 | static_cast<std::uint64_t>(row)) {}
  std::uint8_t tag() const { return static_cast<std::uint8_t>(pass_row >> 56); }
  std::int64_t row() const {
    return static_cast<std::int64_t>(pass_row & ((std::uint64_t{1} << 56) - 1));
  }
};

// The blocking keys of all records, sorted by pass, hash and record.
class KeyArray {
 public:
  explicit KeyArray(std::size_t n) : keys_(new Key[n]), n_(n) {}
  std::size_t size() const { return n_; }
  Key& operator[](std::size_t k) { return keys_[k]; }
  const Key& operator[](std::size_t k) const { return keys_[k]; }
  Key* data() { return keys_.get(); }

 private:
  std::unique_ptr<Key[]> keys_;  // not value-initialised: each thread touches its own pages
  std::size_t n_;
};

constexpr std::size_t kTitleKey = 30;          // characters of a title's start or end
constexpr std::size_t kFullBlock = 40;         // blocks up to this size compare every pair
constexpr std::size_t kWindow = 12;            // larger blocks: neighbours in sorted order
constexpr std::size_t kCheckMembers = 24;      // members checked per group before a join
constexpr std::int64_t kPrepareChunk = 16384;  // records read by a thread at a time

// A union-find over the records that also keeps, per group, its first
// kCheckMembers members in the order they joined it; a record never joined
// is a group of its own and keeps no list.
class Groups {
 public:
  struct Span {
    const std::int64_t* first;
    const std::int64_t* last;
    const std::int64_t* begin() const { return first; }
    const std::int64_t* end() const { return last; }
  };

  explicit Groups(std::int64_t n) : parent_(static_cast<std::size_t>(n)), members_(parent_.size()) {
    std::iota(parent_.begin(), parent_.end(), std::int64_t{0});
  }
  std::int64_t find(std::int64_t x) {
    while (parent_[static_cast<std::size_t>(x)] != x) {
      auto& p = parent_[static_cast<std::size_t>(x)];
      p = parent_[static_cast<std::size_t>(p)];
      x = p;
    }
    return x;
  }
  // The first members of a group, in the order they joined it. A root is
  // its own parent, which stands for the list of a group of one.
  Span members(std::int64_t root) const {
    const auto& m = members_[static_cast<std::size_t>(root)];
    if (m.empty())
      return {&parent_[static_cast<std::size_t>(root)],
              &parent_[static_cast<std::size_t>(root)] + 1};
    return {m.data(), m.data() + m.size()};
  }
  void join(std::int64_t ra, std::int64_t rb) {
    auto size = [&](std::int64_t r) {
      const auto& m = members_[static_cast<std::size_t>(r)];
      return m.empty() ? std::size_t{1} : m.size();
    };
    if (size(ra) < size(rb)) std::swap(ra, rb);
    auto& big = members_[static_cast<std::size_t>(ra)];
    if (big.empty()) big.push_back(ra);
    for (std::int64_t m : members(rb)) {
      if (big.size() >= kCheckMembers) break;
      big.push_back(m);
    }
    std::vector<std::int64_t>().swap(members_[static_cast<std::size_t>(rb)]);
    parent_[static_cast<std::size_t>(rb)] = ra;
  }

 private:
  std::vector<std::int64_t> parent_;
  std::vector<std::vector<std::int64_t>> members_;
};

// The records, in chunks of kPrepareChunk that the threads reading them
// build and free, so that neither is a serial pass over all of them.
class RecordTable {
 public:
  explicit RecordTable(std::int64_t n)
      : n_(n),
        chunks_(static_cast<std::size_t>((n + kPrepareChunk - 1) / kPrepareChunk)),
        arenas_(chunks_.size()) {}
  std::size_t n_chunks() const { return chunks_.size(); }
  std::int64_t size() const { return n_; }
  std::vector<Record>& chunk(std::size_t c) { return chunks_[c]; }
  Arena& arena(std::size_t c) { return arenas_[c]; }
  // Frees the records of chunk c and their titles.
  void free(std::size_t c) {
    std::vector<Record>().swap(chunks_[c]);
    arenas_[c] = Arena();
  }
  const Record& operator[](std::int64_t i) const {
    return chunks_[static_cast<std::size_t>(i / kPrepareChunk)]
                  [static_cast<std::size_t>(i % kPrepareChunk)];
  }
  template <typename F>
  void each(F&& f) {
    for (auto& c : chunks_) {
      for (Record& r : c) f(r);
    }
  }

 private:
  std::int64_t n_;
  std::vector<std::vector<Record>> chunks_;
  std::vector<Arena> arenas_;  // the titles of each chunk's records
};

}  // namespace

std::string normalise_title(std::string_view title) { return title_words(title); }

namespace {

// Up to seven blocking keys a record: DOI, PubMed id, the normalised title
// and its main title (so that a title meets the same title with a
// subtitle), the first and last characters of the title, and first author,
// year and first page. Appends the keys of record i to `keys`; `buf` is
// room for the last key's text.
void blocking_keys(const Record& r, std::int64_t i, std::vector<Key>& keys, std::string& buf) {
  if (!r.doi.empty()) keys.emplace_back(0, hash_bytes(r.doi, 2), i);
  if (!r.pmid.empty()) keys.emplace_back(1, hash_bytes(r.pmid, 3), i);
  if (!r.compact.empty()) {
    const std::string_view c(r.compact);
    keys.emplace_back(2, hash_bytes(c, 4), i);
    if (!r.main.empty()) keys.emplace_back(2, hash_bytes(r.main, 4), i);
    if (c.size() > kTitleKey) {
      keys.emplace_back(3, hash_bytes(c.substr(0, kTitleKey), 5), i);
      keys.emplace_back(4, hash_bytes(c.substr(c.size() - kTitleKey), 6), i);
    }
  }
  if (!r.authors.empty() && r.year != 0 && r.pages.first >= 0) {
    buf.assign(r.authors[0].family());
    buf += '|';
    buf += std::to_string(r.year);
    buf += '|';
    buf += r.pages.prefix.view();
    buf += std::to_string(r.pages.first);
    keys.emplace_back(5, hash_bytes(buf, 7), i);
  }
}

// Calls `consider(i, j)` for the pairs of records each block compares: all
// pairs of a block of up to kFullBlock records; in a larger one, sorted so
// that likely duplicates sit together (by title, then year, then first
// author), each record and its next kWindow neighbours, which keeps the
// work linear. `reached(k)` is told after each block that the keys before
// k are done.
template <typename F, typename G>
void for_each_candidate(const KeyArray& keys, const RecordTable& recs, F&& consider, G&& reached) {
  auto first_author = [&](std::int64_t x) -> std::string_view {
    const auto& au = recs[x].authors;
    return au.empty() ? std::string_view() : au[0].family();
  };
  std::vector<std::int64_t> block;
  for (std::size_t s = 0; s < keys.size();) {
    std::size_t e = s + 1;
    while (e < keys.size() && keys[e].tag() == keys[s].tag() && keys[e].hash == keys[s].hash) ++e;
    block.clear();
    for (std::size_t k = s; k < e && e - s > 1; ++k) block.push_back(keys[k].row());
    s = e;
    reached(s);
    if (block.size() <= kFullBlock) {
      for (std::size_t x = 0; x < block.size(); ++x) {
        for (std::size_t y = x + 1; y < block.size(); ++y) consider(block[x], block[y]);
      }
      continue;
    }
    std::sort(block.begin(), block.end(), [&](std::int64_t x, std::int64_t y) {
      const Record& a = recs[x];
      const Record& b = recs[y];
      if (a.compact != b.compact) return a.compact < b.compact;
      if (a.year != b.year) return a.year < b.year;
      const std::string_view fa = first_author(x), fb = first_author(y);
      if (fa != fb) return fa < fb;
      return x < y;
    });
    for (std::size_t x = 0; x < block.size(); ++x) {
      for (std::size_t y = x + 1; y < block.size() && y <= x + kWindow; ++y) {
        consider(block[x], block[y]);
      }
    }
  }
}

void sort_pairs(std::vector<Pair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    return x.row1 != y.row1 ? x.row1 < y.row1 : x.row2 < y.row2;
  });
}

// Near misses in order, one per pair, leaving out pairs that ended up in
// one group all the same.
void tidy_near_misses(std::vector<Pair>& near, const std::vector<std::int32_t>& group) {
  sort_pairs(near);
  std::vector<Pair> kept;
  for (auto& p : near) {
    if (group[static_cast<std::size_t>(p.row1)] == group[static_cast<std::size_t>(p.row2)])
      continue;
    if (!kept.empty() && kept.back().row1 == p.row1 && kept.back().row2 == p.row2) continue;
    kept.push_back(std::move(p));
  }
  near.swap(kept);
}

// An issue number is shared by every paper of an issue, so a search
// repeats it often. A column of at least 50 numbers that are nearly all
// different numbers the records of an export instead, and says nothing
// about issues: it is dropped.
void drop_record_numbers(RecordTable& recs) {
  std::vector<std::int64_t> issues;
  recs.each([&](const Record& r) {
    if (r.issue >= 0) issues.push_back(r.issue);
  });
  if (issues.size() < 50) return;
  std::sort(issues.begin(), issues.end());
  const auto distinct =
      static_cast<std::size_t>(std::unique(issues.begin(), issues.end()) - issues.begin());
  if (distinct * 10 < issues.size() * 9) return;
  recs.each([](Record& r) { r.issue = -1; });
}

// The issue numbers as evidence: a column of record numbers dropped. To
// measure what they add, `off` may name "record numbers" (the column is
// read whatever its values) or "issue" (no issue number is read at all).
void read_issue_numbers(RecordTable& recs, const std::vector<std::string>& off) {
  auto has = [&](const char* name) { return std::find(off.begin(), off.end(), name) != off.end(); };
  if (has("issue")) {
    recs.each([](Record& r) { r.issue = -1; });
  } else if (!has("record numbers")) {
    drop_record_numbers(recs);
  }
}

// Runs work(c) for every chunk c in [0, n_chunks) on `threads` threads.
// The calling thread takes part and calls interrupt() after each of its
// chunks; an exception on any thread stops the others after their current
// chunk and is rethrown once all have stopped.
template <typename F>
void run_chunks(std::size_t n_chunks, int threads, void (*interrupt)(), F&& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto run = [&](bool calling) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t c = next.fetch_add(1);
      if (c >= n_chunks) return;
      work(c);
      if (calling) interrupt();
    }
  };
  morvanel_threads::run_threads(threads, stop, [&](int t) { run(t == 0); });
}

// Keys fall into buckets by pass and the top bits of their hash, the first
// two fields of their order, so that the buckets laid end to end and each
// sorted are all the keys sorted, with no serial step over them.
constexpr int kBucketBits = 10;
constexpr std::size_t kBuckets = std::size_t{6} << kBucketBits;  // six passes
std::size_t bucket_of(const Key& k) {
  return std::size_t{k.tag()} << kBucketBits |
         static_cast<std::size_t>(k.hash >> (64 - kBucketBits));
}

// The keys of every chunk of records, sorted, the chunks' keys freed: each
// thread counts and places the keys of a chunk at a time, then sorts a
// range of buckets at a time.
KeyArray sorted_keys(std::vector<std::vector<Key>>& chunks, int threads, void (*interrupt)()) {
  std::vector<std::vector<std::size_t>> at(chunks.size());
  run_chunks(chunks.size(), threads, interrupt, [&](std::size_t c) {
    at[c].assign(kBuckets, 0);
    for (const Key& k : chunks[c]) ++at[c][bucket_of(k)];
  });
  // Where each chunk's keys of each bucket go: buckets in order, chunks
  // within a bucket in order.
  std::vector<std::size_t> start(kBuckets + 1);
  std::size_t total = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    start[b] = total;
    for (auto& a : at) total += std::exchange(a[b], total);
  }
  start[kBuckets] = total;
  KeyArray keys(total);
  run_chunks(chunks.size(), threads, interrupt, [&](std::size_t c) {
    for (const Key& k : chunks[c]) keys[at[c][bucket_of(k)]++] = k;
    std::vector<Key>().swap(chunks[c]);
  });
  auto less = [](const Key& x, const Key& y) {
    if (x.tag() != y.tag()) return x.tag() < y.tag();
    if (x.hash != y.hash) return x.hash < y.hash;
    return x.pass_row < y.pass_row;
  };
  constexpr std::size_t kBucketsAtATime = 64;
  run_chunks(kBuckets / kBucketsAtATime, threads, interrupt, [&](std::size_t g) {
    for (std::size_t b = g * kBucketsAtATime; b < (g + 1) * kBucketsAtATime; ++b)
      std::sort(keys.data() + start[b], keys.data() + start[b + 1], less);
  });
  return keys;
}

// Candidate pairs are judged in batches: every pair of a batch on all
// threads at once (judging, and writing the evidence of a pair joined or
// close, read the records only), then the verdicts are
// applied in the order the pairs came, on the calling thread, so the groups
// and pairs are those of a single thread. A pair whose records are already
// in one group when its turn comes is passed over, as one thread would.
class Matcher {
 public:
  Matcher(const RecordTable& recs, std::vector<bool> enabled, int threads, void (*interrupt)())
      : groups(recs.size()),
        recs_(recs),
        enabled_(std::move(enabled)),
        threads_(threads),
        interrupt_(interrupt) {}

  void add(std::int64_t i, std::int64_t j) {
    if (i > j) std::swap(i, j);
    if (groups.find(i) == groups.find(j)) return;
    batch_.push_back({i, j});
    if (batch_.size() == kBatch) flush();
  }

  void flush() {
    verdicts_.assign(batch_.size(), Verdict());
    evidence_.resize(batch_.size());
    const std::size_t n_chunks = (batch_.size() + kJudgeChunk - 1) / kJudgeChunk;
    run_chunks(n_chunks, threads_, interrupt_, [&](std::size_t c) {
      const std::size_t end = std::min(batch_.size(), (c + 1) * kJudgeChunk);
      for (std::size_t k = c * kJudgeChunk; k < end; ++k) {
        verdicts_[k] = judge(rec(batch_[k].first), rec(batch_[k].second), enabled_, &evidence_[k]);
      }
    });
    for (std::size_t k = 0; k < batch_.size(); ++k)
      apply(batch_[k].first, batch_[k].second, verdicts_[k], evidence_[k]);
    batch_.clear();
    evidence_.clear();
  }

  Groups groups;
  std::vector<Pair> pairs;
  std::vector<Pair> near_misses;

 private:
  // A batch small enough that its buffers are reused rather than fresh
  // pages, and that pairs joined by an earlier batch are not judged again.
  static constexpr std::size_t kBatch = 1 << 16;
  static constexpr std::size_t kJudgeChunk = 4096;

  const Record& rec(std::int64_t x) const { return recs_[x]; }

  void apply(std::int64_t i, std::int64_t j, const Verdict& v, std::string& ev) {
    const std::int64_t ri = groups.find(i), rj = groups.find(j);
    if (ri == rj) return;
    if (v.rule == nullptr) {
      if (v.reason != nullptr) near_misses.push_back({i, j, v.reason, std::move(ev)});
      return;
    }
    // Joining must not put two contradicting records in one group.
    for (std::int64_t x : groups.members(ri)) {
      for (std::int64_t y : groups.members(rj)) {
        if (const char* why = contradiction(rec(x), rec(y))) {
          near_misses.push_back({i, j, std::string("in the other group: ") + why, std::move(ev)});
          return;
        }
      }
    }
    groups.join(ri, rj);
    pairs.push_back({i, j, v.rule, std::move(ev)});
  }

  const RecordTable& recs_;
  std::vector<bool> enabled_;
  int threads_;
  void (*interrupt_)();
  std::vector<std::pair<std::int64_t, std::int64_t>> batch_;
  std::vector<Verdict> verdicts_;
  std::vector<std::string> evidence_;  // of each pair with a verdict, made with it
};

// Group numbers, 1-based, in order of first appearance.
std::vector<std::int32_t> number_groups(Groups& groups, std::int64_t n) {
  std::vector<std::int32_t> group(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> id_of_root(static_cast<std::size_t>(n), 0);
  std::int32_t next = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    auto& id = id_of_root[static_cast<std::size_t>(groups.find(i))];
    if (id == 0) id = ++next;
    group[static_cast<std::size_t>(i)] = id;
  }
  return group;
}

}  // namespace

Result find_duplicates(const Records& records, void (*interrupt)(),
                       const std::vector<std::string>& rules_off, int threads,
                       const Progress& progress) {
  threads = std::max(threads, 1);
  std::int64_t shown = 0;
  auto report = [&](std::int64_t done) {
    if (progress && done > shown) progress(shown = done);
  };
  const std::int64_t n = records.n;
  RecordTable recs(n);
  const VenueTable venues = read_venues(records);
  const std::size_t n_chunks = recs.n_chunks();
  std::vector<std::vector<Key>> chunk_keys(n_chunks);
  run_chunks(n_chunks, threads, interrupt, [&](std::size_t c) {
    const auto begin = static_cast<std::int64_t>(c) * kPrepareChunk;
    const std::int64_t end = std::min(n, begin + kPrepareChunk);
    Scratch scratch;
    std::vector<Record>& chunk = recs.chunk(c);
    chunk.reserve(static_cast<std::size_t>(end - begin));
    // Room for every key a record can have: pages are only touched when used.
    chunk_keys[c].reserve(static_cast<std::size_t>(end - begin) * 7);
    std::string key_text;
    for (std::int64_t i = begin; i < end; ++i) {
      chunk.push_back(prepare(records, i, scratch, recs.arena(c)));
      Record& r = chunk.back();
      const std::int32_t v = venues.of[static_cast<std::size_t>(i)];
      if (v >= 0) r.venue = &venues.venues[static_cast<std::size_t>(v)];
      blocking_keys(r, i, chunk_keys[c], key_text);
    }
  });
  read_issue_numbers(recs, rules_off);
  report(kProgressSteps / 10);
  Matcher m(recs, enabled_rules(rules_off), threads, interrupt);
  {
    const KeyArray keys = sorted_keys(chunk_keys, threads, interrupt);
    report(kProgressSteps / 5);
    const double per_key = 0.7 * static_cast<double>(kProgressSteps) /
                           static_cast<double>(std::max<std::size_t>(keys.size(), 1));
    for_each_candidate(
        keys, recs, [&](std::int64_t i, std::int64_t j) { m.add(i, j); },
        [&](std::size_t k) {
          report(kProgressSteps / 5 + static_cast<std::int64_t>(per_key * static_cast<double>(k)));
        });
  }
  m.flush();
  // The records are freed by the threads, as they were made.
  run_chunks(n_chunks, threads, interrupt, [&](std::size_t c) { recs.free(c); });
  report(kProgressSteps * 9 / 10);
  Result result;
  result.pairs = std::move(m.pairs);
  result.near_misses = std::move(m.near_misses);
  sort_pairs(result.pairs);
  result.group = number_groups(m.groups, n);
  tidy_near_misses(result.near_misses, result.group);
  report(kProgressSteps);
  return result;
}

}  // namespace morvanel_dedup
