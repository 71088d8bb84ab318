#include "cited_link.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace morvanel_cited {
namespace {

// Candidates kept per block: a block larger than this (everyone's
// "ANONYMOUS 2020") is not searched further, which bounds the work.
constexpr std::size_t kMaxCandidates = 32;

// Sources interned once: the distinct sources of a reference list are few
// against the references, and each pair of them is compared once.
class SourceMatcher {
 public:
  explicit SourceMatcher(const AbbrevTable& table) {
    for (std::size_t i = 0; i < table.full.size() && i < table.abbrev.size(); ++i) {
      std::string full = sourceKey(table.full[i]);
      if (!full.empty()) abbrev_.emplace(std::move(full), sourceKey(table.abbrev[i]));
    }
  }

  // The id of a source by its key; -1 for none.
  std::int32_t intern(const std::string& key) {
    if (key.empty()) return -1;
    auto hit = ids_.find(key);
    if (hit != ids_.end()) return hit->second;
    const auto id = static_cast<std::int32_t>(forms_.size());
    ids_.emplace(key, id);
    std::vector<std::string> forms{key};
    auto abbrev = abbrev_.find(key);
    if (abbrev != abbrev_.end() && abbrev->second != key) forms.push_back(abbrev->second);
    forms_.push_back(std::move(forms));
    placeholder_.push_back(isPlaceholder(key));
    return id;
  }

  // Web of Science writes a word in place of the source of a thesis, an
  // unpublished or personal communication or a work in press ("THESIS",
  // "UNPUB", "IN PRESS"): it names no source and agrees with any.
  static bool isPlaceholder(std::string_view key) {
    for (std::string_view w : {"THESIS", "UNPUB", "UNPUBLISHED", "PRESS", "COMMUNICATION",
                               "PERSONAL COMMUNICATION", "PERS COMM"}) {
      if (key == w) return true;
    }
    return key.substr(0, 7) == "THESIS ";
  }

  bool placeholder(std::int32_t id) const {
    return id >= 0 && placeholder_[static_cast<std::size_t>(id)];
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(forms_.size());
    for (const auto& f : forms_) out.push_back(f[0]);
    return out;
  }

  bool compatible(std::int32_t a, std::int32_t b) {
    if (a < 0 || b < 0 || a == b || placeholder(a) || placeholder(b)) return true;
    const std::uint64_t pair = (static_cast<std::uint64_t>(std::min(a, b)) << 32) |
                               static_cast<std::uint32_t>(std::max(a, b));
    auto hit = cache_.find(pair);
    if (hit != cache_.end()) return hit->second;
    bool ok = false;
    for (const std::string& x : forms_[a]) {
      for (const std::string& y : forms_[b]) {
        ok = ok || x == y || abbreviates(x, y) || abbreviates(y, x);
      }
    }
    cache_.emplace(pair, ok);
    return ok;
  }

 private:
  std::unordered_map<std::string, std::string> abbrev_;
  std::unordered_map<std::string, std::int32_t> ids_;
  std::vector<std::vector<std::string>> forms_;  // the key, then its abbreviation
  std::vector<char> placeholder_;
  std::unordered_map<std::uint64_t, bool> cache_;
};

// Union-find over items whose roots remember whether their work has an
// identifier, so that two works with different DOIs are never joined.
struct Works {
  std::vector<std::int64_t> parent;
  std::vector<char> has_id;

  std::int64_t find(std::int64_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  // Joins the works of a and b unless both carry an identifier.
  bool join(std::int64_t a, std::int64_t b) {
    a = find(a);
    b = find(b);
    if (a == b || (has_id[a] && has_id[b])) return false;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    has_id[a] = has_id[a] || has_id[b];
    return true;
  }
};

// Strings numbered in order of first appearance, so that blocks are keyed
// by small integers instead of built strings.
struct Interner {
  std::unordered_map<std::string, std::int32_t> ids;
  std::vector<std::string> keys;
  // The id of `key`; -1 for an empty one.
  std::int32_t operator()(std::string key) {
    if (key.empty()) return -1;
    auto [hit, fresh] = ids.emplace(std::move(key), static_cast<std::int32_t>(keys.size()));
    if (fresh) keys.push_back(hit->first);
    return hit->second;
  }
};

// The raw values read once each: raw text to the id `read` gives it. A
// caller that stores each distinct value once (as R does) hands the same
// view again and again: a small table by address finds those without
// hashing the text.
template <class F>
struct RawCache {
  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    std::int32_t id = -1;
  };
  static constexpr std::size_t kSlots = std::size_t{1} << 15;
  F read;
  std::unordered_map<std::string_view, std::int32_t> ids{};
  std::vector<Slot> slots = std::vector<Slot>(kSlots);
  std::int32_t operator()(std::string_view raw) {
    if (raw.empty()) return -1;
    const auto address = reinterpret_cast<std::uintptr_t>(raw.data());
    Slot& slot = slots[((address >> 3) ^ (address >> 18) ^ raw.size()) & (kSlots - 1)];
    if (slot.data == raw.data() && slot.size == raw.size()) return slot.id;
    auto hit = ids.find(raw);
    const std::int32_t id = hit != ids.end() ? hit->second : read(raw);
    if (hit == ids.end()) ids.emplace(raw, id);
    slot = Slot{raw.data(), raw.size(), id};
    return id;
  }
};

template <class F>
RawCache<F> rawCache(F read) {
  return RawCache<F>{std::move(read)};
}

struct BlockKey {
  std::int32_t a, b, c, d, e = -1;
  bool operator==(const BlockKey& o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e;
  }
};

struct BlockHash {
  std::size_t operator()(const BlockKey& k) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const std::int32_t v : {k.a, k.b, k.c, k.d, k.e}) {
      h ^= static_cast<std::uint32_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

template <class V>
using Blocks = std::unordered_map<BlockKey, V, BlockHash>;

// Per item the ids of its normalised fields, -1 where missing.
struct Prepared {
  std::vector<std::int32_t> source, alt_source, volume, page, author, year;
  Interner authors, years, numbers;
};

struct Linker {
  const LinkItems& items;
  SourceMatcher matcher;
  Works works;
  Prepared p;
  LinkResult result;
  void (*interrupt)();

  bool sourcesAgree(std::int64_t a, std::int64_t b) {
    if (matcher.compatible(p.source[a], p.source[b])) return true;
    if (p.alt_source[a] >= 0 && matcher.compatible(p.alt_source[a], p.source[b])) return true;
    return p.alt_source[b] >= 0 && matcher.compatible(p.source[a], p.alt_source[b]);
  }

  void record(std::int64_t item, std::int64_t partner, Rule rule) {
    if (result.partner[item] >= 0) return;
    result.partner[item] = partner;
    result.rule[item] = static_cast<std::int32_t>(rule);
  }

  void prepare();
  void joinIdentifiers();
  void joinFullCitations();
  void joinAdjacentYears();
  void joinSameCitations();
  void joinPartialCitations();
  void number();
};

void Linker::prepare() {
  const std::size_t n = items.author.size();
  works.parent.resize(n);
  works.has_id.assign(n, 0);
  result.rule.assign(n, 0);
  result.partner.assign(n, -1);
  p.source.resize(n);
  p.alt_source.resize(n);
  p.volume.resize(n);
  p.page.resize(n);
  p.author.resize(n);
  p.year.resize(n);
  // Authors, years, volumes, pages and sources repeat across references:
  // each is read once.
  auto author = rawCache([this](std::string_view raw) { return p.authors(authorKey(raw)); });
  auto year = rawCache([this](std::string_view raw) { return p.years(std::string(raw)); });
  auto number = rawCache([this](std::string_view raw) { return p.numbers(numberKey(raw)); });
  auto source_id =
      rawCache([this](std::string_view raw) { return matcher.intern(sourceKey(raw)); });
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 65536 == 0) interrupt();
    works.parent[i] = static_cast<std::int64_t>(i);
    works.has_id[i] = !items.doi[i].empty() || !items.lens[i].empty();
    p.author[i] = author(items.author[i]);
    p.year[i] = year(items.year[i]);
    p.volume[i] = number(items.volume[i]);
    p.page[i] = number(items.page[i]);
    p.source[i] = source_id(items.source[i]);
    p.alt_source[i] = source_id(items.alt_source[i]);
  }
}

void Linker::joinIdentifiers() {
  std::unordered_map<std::string_view, std::int64_t> first;
  auto link = [&](std::string_view id, std::int64_t i, Rule rule) {
    if (id.empty()) return;
    auto [hit, fresh] = first.emplace(id, i);
    if (fresh) return;
    const std::int64_t a = works.find(hit->second), b = works.find(i);
    if (a == b) return;
    works.parent[std::max(a, b)] = std::min(a, b);
    record(i, hit->second, rule);
  };
  for (std::size_t i = 0; i < items.doi.size(); ++i) {
    if (i % 65536 == 0) interrupt();
    const auto k = static_cast<std::int64_t>(i);
    link(items.doi[i], k, Rule::kDoi);
    link(items.doi2[i], k, Rule::kDoi);
    link(items.lens[i], k, Rule::kLens);
  }
}

// Items that agree on first author, year, volume and page join the work of
// the first of them whose source agrees. The block keeps one candidate per
// distinct source, at most kMaxCandidates of them.
void Linker::joinFullCitations() {
  Blocks<std::vector<std::int64_t>> blocks;
  const std::size_t n = p.author.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 65536 == 0) interrupt();
    if (p.author[i] < 0 || p.year[i] < 0 || p.volume[i] < 0 || p.page[i] < 0) continue;
    const auto k = static_cast<std::int64_t>(i);
    std::vector<std::int64_t>& cands = blocks[{p.author[i], p.year[i], p.volume[i], p.page[i]}];
    bool placed = false;
    for (const std::int64_t c : cands) {
      if (!sourcesAgree(c, k)) continue;
      if (works.find(c) == works.find(k)) {
        placed = true;
        break;
      }
      if (works.join(c, k)) {
        record(k, c, Rule::kFullCitation);
        placed = true;
        break;
      }
    }
    if (!placed && cands.size() < kMaxCandidates) cands.push_back(k);
  }
}

// Items that agree on first author, volume and page but whose years are one
// apart cite one work when both name agreeing sources: an article online in
// one year and in an issue the next is cited with either year. A work's
// years never spread over more than two, so that 2005, 2006 and 2007 do not
// chain into one.
void Linker::joinAdjacentYears() {
  std::vector<int> year_of(p.years.keys.size());
  for (std::size_t y = 0; y < year_of.size(); ++y) year_of[y] = std::atoi(p.years.keys[y].c_str());
  const std::size_t n = p.author.size();
  std::vector<int> lo(n, 1 << 30), hi(n, -(1 << 30));  // per root
  for (std::size_t i = 0; i < n; ++i) {
    if (p.year[i] < 0) continue;
    const std::int64_t r = works.find(static_cast<std::int64_t>(i));
    lo[r] = std::min(lo[r], year_of[p.year[i]]);
    hi[r] = std::max(hi[r], year_of[p.year[i]]);
  }
  Blocks<std::vector<std::int64_t>> blocks;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 65536 == 0) interrupt();
    if (p.author[i] < 0 || p.year[i] < 0 || p.volume[i] < 0 || p.page[i] < 0 || p.source[i] < 0) {
      continue;
    }
    const auto k = static_cast<std::int64_t>(i);
    std::vector<std::int64_t>& cands = blocks[{p.author[i], p.volume[i], p.page[i], -1}];
    bool known = false;  // a candidate of the same work and year stands for this one
    for (const std::int64_t c : cands) {
      if (p.year[c] == p.year[i] && works.find(c) == works.find(k)) known = true;
      if (std::abs(year_of[p.year[c]] - year_of[p.year[i]]) != 1 || !sourcesAgree(c, k)) continue;
      const std::int64_t a = works.find(c), b = works.find(k);
      const int low = std::min(lo[a], lo[b]), high = std::max(hi[a], hi[b]);
      if (a == b || high - low > 1 || !works.join(a, b)) continue;
      record(k, c, Rule::kAdjacentYear);
      const std::int64_t root = works.find(k);
      lo[root] = low;
      hi[root] = high;
    }
    if (!known && cands.size() < kMaxCandidates) cands.push_back(k);
  }
}

// Items without a volume or a page that cite alike (the same author, year,
// source, volume and page, the missing ones missing alike) are one work, so
// that the many copies of one book or page-less article stand as one
// candidate below.
void Linker::joinSameCitations() {
  Blocks<std::int64_t> first;
  const std::size_t n = p.author.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 65536 == 0) interrupt();
    if (p.author[i] < 0 || p.year[i] < 0 || p.source[i] < 0) continue;
    if (p.volume[i] >= 0 && p.page[i] >= 0) continue;
    const auto k = static_cast<std::int64_t>(i);
    const BlockKey key{p.author[i], p.year[i], p.source[i], p.volume[i], p.page[i]};
    auto [hit, fresh] = first.emplace(key, k);
    if (!fresh && works.join(hit->second, k)) record(k, hit->second, Rule::kSameCitation);
  }
}

// An item without a page (or without a volume) joins the one work among the
// items of the same author, year and volume (or author and year) whose
// source, volume and page do not disagree with it; with two such works it
// stays apart.
void Linker::joinPartialCitations() {
  Blocks<std::vector<std::int64_t>> by_volume, by_year;
  const std::size_t n = p.author.size();
  const auto partial = [this](std::size_t i) {
    return p.author[i] >= 0 && p.year[i] >= 0 && p.source[i] >= 0 &&
           (p.volume[i] < 0 || p.page[i] < 0);
  };
  // Only the blocks that an item without a page or volume looks in are
  // filled, with one candidate per work.
  for (std::size_t i = 0; i < n; ++i) {
    if (!partial(i)) continue;
    if (p.volume[i] >= 0) {
      by_volume[{p.author[i], p.year[i], p.volume[i], -1}];
    } else {
      by_year[{p.author[i], p.year[i], -1, -1}];
    }
  }
  const auto add = [this](std::vector<std::int64_t>& cands, std::int64_t k) {
    if (cands.size() >= kMaxCandidates) return;
    const std::int64_t root = works.find(k);
    for (const std::int64_t c : cands) {
      if (works.find(c) == root) return;
    }
    cands.push_back(k);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (p.author[i] < 0 || p.year[i] < 0) continue;
    const auto k = static_cast<std::int64_t>(i);
    auto y = by_year.find({p.author[i], p.year[i], -1, -1});
    if (y != by_year.end()) add(y->second, k);
    if (p.volume[i] < 0) continue;
    auto v = by_volume.find({p.author[i], p.year[i], p.volume[i], -1});
    if (v != by_volume.end()) add(v->second, k);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 65536 == 0) interrupt();
    const auto k = static_cast<std::int64_t>(i);
    if (!partial(i)) continue;
    const bool has_volume = p.volume[i] >= 0;
    const auto& cands = has_volume ? by_volume[{p.author[i], p.year[i], p.volume[i], -1}]
                                   : by_year[{p.author[i], p.year[i], -1, -1}];
    const std::int64_t own = works.find(k);
    std::int64_t target = -1, partner = -1;
    bool ambiguous = false;
    for (const std::int64_t c : cands) {
      if (c == k || !sourcesAgree(c, k)) continue;
      // A placeholder source stands only for a work cited without volume and
      // page: a thesis is not the article of the same author and year.
      const bool stand_in = matcher.placeholder(p.source[c]) || matcher.placeholder(p.source[i]);
      if (stand_in && (has_volume || p.volume[c] >= 0 || p.page[c] >= 0 || p.page[i] >= 0)) {
        continue;
      }
      if (p.page[c] >= 0 && p.page[i] >= 0 && p.page[c] != p.page[i]) continue;
      if (p.volume[c] >= 0 && has_volume && p.volume[c] != p.volume[i]) continue;
      const std::int64_t root = works.find(c);
      if (root == own) continue;
      if (target >= 0 && root != target) ambiguous = true;
      target = root;
      partner = c;
    }
    if (target < 0 || ambiguous) continue;
    if (works.join(partner, k)) {
      record(k, partner, has_volume ? Rule::kAuthorYearVolume : Rule::kAuthorYearSource);
    }
  }
}

void Linker::number() {
  const std::size_t n = p.author.size();
  std::vector<std::int32_t> id(n, 0);
  std::int32_t next = 0;
  result.work.resize(n);
  result.author = std::move(p.author);
  result.volume = std::move(p.volume);
  result.page = std::move(p.page);
  result.source = std::move(p.source);
  result.author_keys = std::move(p.authors.keys);
  result.number_keys = std::move(p.numbers.keys);
  result.source_keys = matcher.keys();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t root = works.find(static_cast<std::int64_t>(i));
    if (id[root] == 0) id[root] = ++next;
    result.work[i] = id[root];
  }
}

}  // namespace

std::string linkEvidence(const LinkItems& items, const LinkResult& result, std::size_t item) {
  const std::int64_t partner = result.partner[item];
  if (partner < 0) return std::string();
  const auto j = static_cast<std::size_t>(partner);
  const auto rule = static_cast<Rule>(result.rule[item]);
  if (rule == Rule::kDoi) {
    const std::string_view d = items.doi[item];
    const bool first = !d.empty() && (d == items.doi[j] || d == items.doi2[j]);
    return "doi=" + std::string(first ? d : items.doi2[item]);
  }
  if (rule == Rule::kLens) return "lens=" + std::string(items.lens[item]);
  const auto key = [](const std::vector<std::string>& keys, std::int32_t id) {
    return id < 0 ? std::string_view() : std::string_view(keys[static_cast<std::size_t>(id)]);
  };
  std::string out = "author=";
  out.append(key(result.author_keys, result.author[item])).append("; year=");
  out.append(items.year[item]);
  if (items.year[item] != items.year[j]) out.append("|").append(items.year[j]);
  const auto pair = [&](const char* name, const std::vector<std::int32_t>& ids,
                        const std::vector<std::string>& keys, const char* sep) {
    out.append(name).append(key(keys, ids[item])).append(sep).append(key(keys, ids[j]));
  };
  pair("; volume=", result.volume, result.number_keys, "|");
  pair("; page=", result.page, result.number_keys, "|");
  pair("; source=", result.source, result.source_keys, "~");
  return out;
}

LinkResult linkCited(const LinkItems& items, const AbbrevTable& table, void (*interrupt)()) {
  Linker linker{items, SourceMatcher(table), Works(), Prepared(), LinkResult(), interrupt};
  linker.prepare();
  linker.joinIdentifiers();
  linker.joinFullCitations();
  linker.joinAdjacentYears();
  linker.joinSameCitations();
  linker.joinPartialCitations();
  linker.number();
  return std::move(linker.result);
}

}  // namespace morvanel_cited
