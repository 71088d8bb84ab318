#include "tokens_core.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bytes.h"

namespace morvanel_tokens {

namespace {

constexpr char32_t kInvalid = morvanel_bytes::kInvalidCodePoint;
using Decoded = morvanel_bytes::Utf8Char;
using morvanel_bytes::append_utf8;

Decoded decode(std::string_view text, std::size_t pos) {
  return morvanel_bytes::decode_utf8(text, pos);
}

std::uint64_t hash_bytes(std::string_view s) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    h = (h ^ chunk) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0x9E3779B97F4A7C15ULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// Distinct strings numbered 0, 1, ... in order of insertion, in an
// open-addressing table whose slots hold the first bytes of their string, so
// that finding a short token costs one cache line (a node-based map spent
// most of the tokenizer's time in cache misses). Each slot also carries a
// value for the caller, `last`.
class TermTable {
 public:
  static constexpr std::size_t kInline = 12;

  struct Slot {
    char head[kInline];  // the first bytes of the string, zero-padded
    std::uint32_t len;
    std::uint32_t hash;  // high half of the 64-bit hash
    std::int32_t id;     // -1: empty
    std::int64_t last;   // the caller's value, -1 at insertion
  };

  TermTable() : slots_(1024, empty_slot()), offset_(1, 0) {}

  std::size_t size() const { return offset_.size() - 1; }

  std::string_view term(std::size_t id) const {
    return std::string_view(bytes_.data() + offset_[id],
                            static_cast<std::size_t>(offset_[id + 1] - offset_[id]));
  }

  // The slot of `s`, or null.
  Slot* find(std::string_view s) {
    const std::uint64_t h = hash_bytes(s);
    const auto h32 = static_cast<std::uint32_t>(h >> 32);
    char head[kInline] = {};
    std::memcpy(head, s.data(), std::min(s.size(), kInline));
    for (std::size_t i = h & mask(); slots_[i].id >= 0; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.hash == h32 && slot.len == s.size() && std::memcmp(slot.head, head, kInline) == 0 &&
          (s.size() <= kInline || term(static_cast<std::size_t>(slot.id)) == s)) {
        return &slot;
      }
    }
    return nullptr;
  }

  // Adds `s`, which must not be present, and returns its slot.
  Slot* insert(std::string_view s) {
    if (s.size() > 0xFFFFFFFFu || size() >= 0x7FFFFFFF) {
      throw std::length_error("Too many or too long terms.");
    }
    if (2 * (size() + 1) > slots_.size()) grow();
    const auto id = static_cast<std::int32_t>(size());
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    offset_.push_back(static_cast<std::int64_t>(bytes_.size()));
    Slot slot = empty_slot();
    std::memcpy(slot.head, s.data(), std::min(s.size(), kInline));
    slot.len = static_cast<std::uint32_t>(s.size());
    slot.id = id;
    return place(slot, hash_bytes(s));
  }

 private:
  static Slot empty_slot() { return Slot{{}, 0, 0, -1, -1}; }

  std::size_t mask() const { return slots_.size() - 1; }

  Slot* place(Slot slot, std::uint64_t h) {
    slot.hash = static_cast<std::uint32_t>(h >> 32);
    std::size_t i = h & mask();
    while (slots_[i].id >= 0) i = (i + 1) & mask();
    slots_[i] = slot;
    return &slots_[i];
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2, empty_slot());
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.id >= 0) place(slot, hash_bytes(term(static_cast<std::size_t>(slot.id))));
    }
  }

  std::vector<Slot> slots_;
  std::vector<char> bytes_;
  std::vector<std::int64_t> offset_;  // size() + 1
};

inline CharClass ascii_class(unsigned char b) {
  if (static_cast<unsigned char>((b | 0x20) - 'a') < 26) return kLetter;
  return static_cast<unsigned char>(b - '0') < 10 ? kNumber : kOther;
}

inline char ascii_lower(unsigned char b) {
  return static_cast<char>(static_cast<unsigned char>(b - 'A') < 26 ? b + 32 : b);
}

bool is_apostrophe(char32_t cp) { return cp == U'\'' || cp == U'\u2019'; }

bool in_token(CharClass cls) { return cls == kLetter || cls == kNumber; }

// Calls emit(token, chars, digits_only) for every token of `text`; `buf`
// holds the token during the call.
template <class Emit>
void scan(std::string_view text, std::string& buf, Emit&& emit) {
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    if (static_cast<unsigned char>(text[pos]) < 0x80 &&
        ascii_class(static_cast<unsigned char>(text[pos])) == kOther) {
      ++pos;
      continue;
    }
    Decoded c = decode(text, pos);
    CharClass cls = char_class(c.cp);
    if (!in_token(cls)) {
      pos += c.len;
      continue;
    }
    buf.clear();
    int chars = 0;
    bool digits_only = true;
    for (;;) {
      if (cls == kMark) {
        append_utf8(buf, c.cp);
      } else {
        append_utf8(buf, to_lower(c.cp));
        ++chars;
        if (cls == kLetter) digits_only = false;
      }
      pos += c.len;
      // Most text is ASCII: take a run of ASCII letters and digits at once.
      for (; pos < n; ++pos) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x80) break;
        const CharClass b_cls = ascii_class(b);
        if (b_cls == kOther) break;
        buf.push_back(ascii_lower(b));
        ++chars;
        if (b_cls == kLetter) digits_only = false;
      }
      if (pos >= n) break;
      c = decode(text, pos);
      cls = char_class(c.cp);
      if (cls != kOther) continue;
      if (!is_apostrophe(c.cp) || pos + c.len >= n) break;
      const std::size_t after = pos + c.len;
      const Decoded next = decode(text, after);
      const CharClass next_cls = char_class(next.cp);
      if (!in_token(next_cls)) break;
      if ((next.cp == U's' || next.cp == U'S') &&
          (after + 1 >= n || char_class(decode(text, after + 1).cp) == kOther)) {
        pos = after + 1;  // a possessive or "is": drop the clitic
        break;
      }
      buf.push_back('\'');
      pos = after;
      c = next;
      cls = next_cls;
    }
    emit(buf, chars, digits_only);
  }
}

// Token filter of the options: length, numbers and stop words.
class TokenFilter {
 public:
  explicit TokenFilter(const TokenOptions& options) : options_(options) {
    for (std::string_view w : options.stopwords) {
      const std::string word = normalise_word(w);
      if (stop_.find(word) == nullptr) stop_.insert(word);
    }
  }
  bool keep(const std::string& token, int chars, bool digits_only) {
    if (chars < options_.min_length) return false;
    if (digits_only && !options_.keep_numbers) return false;
    return stop_.size() == 0 || stop_.find(token) == nullptr;
  }

 private:
  const TokenOptions& options_;
  TermTable stop_;
};

}  // namespace

CharClass char_class(char32_t c) {
  if (c < 0x80) return ascii_class(static_cast<unsigned char>(c));
  if (c == kInvalid) return kOther;
  const CharRange* end = kCharRanges + kCharRangeCount;
  const CharRange* r = std::upper_bound(kCharRanges, end, c,
                                        [](char32_t v, const CharRange& x) { return v < x.first; });
  if (r == kCharRanges) return kOther;
  --r;
  return c <= r->last ? static_cast<CharClass>(r->cls) : kOther;
}

char32_t to_lower(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(ascii_lower(static_cast<unsigned char>(c)));
  const CaseRange* end = kLowerRanges + kLowerRangeCount;
  const CaseRange* r = std::upper_bound(kLowerRanges, end, c,
                                        [](char32_t v, const CaseRange& x) { return v < x.first; });
  if (r == kLowerRanges) return c;
  --r;
  if (c > r->last || (c - r->first) % static_cast<char32_t>(r->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta);
}

std::string normalise_word(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t pos = 0; pos < word.size();) {
    const Decoded c = decode(word, pos);
    if (c.cp == kInvalid) {
      out.push_back(word[pos]);
    } else if (c.cp == U'\u2019') {
      out.push_back('\'');
    } else {
      append_utf8(out, to_lower(c.cp));
    }
    pos += c.len;
  }
  return out;
}

namespace {

// Per-document (term id, count) entries, documents one after another:
// document d has the entries doc_start[d] .. doc_start[d + 1] - 1.
struct DocEntries {
  std::vector<int> term;
  std::vector<int> count;
  std::vector<std::int64_t> doc_start;
};

// Tokenizes every document and counts its terms into `terms`; with a fixed
// vocabulary (`grow` false), tokens outside it are counted in `unknown`.
DocEntries count_documents(const std::vector<std::optional<std::string_view>>& docs,
                           const TokenOptions& options, bool grow, TermTable& terms,
                           std::vector<double>& unknown) {
  TokenFilter filter(options);
  const std::size_t n_docs = docs.size();
  DocEntries e;
  std::size_t n_bytes = 0;
  for (const auto& doc : docs) n_bytes += doc ? doc->size() : 0;
  // About one entry per eight bytes of text; spares the regrowth copies.
  e.term.reserve(n_bytes / 8);
  e.count.reserve(n_bytes / 8);
  e.doc_start.assign(n_docs + 1, 0);
  std::string buf;
  std::string cleaned;
  for (std::size_t d = 0; d < n_docs; ++d) {
    const std::int64_t first = static_cast<std::int64_t>(e.term.size());
    e.doc_start[d] = first;
    if (!docs[d]) continue;
    std::string_view text = *docs[d];
    if (options.clean) {
      cleaned = clean_text(text);
      text = cleaned;
    }
    // The `last` of a term's slot is its latest entry.
    scan(text, buf, [&](const std::string& token, int chars, bool digits_only) {
      if (!filter.keep(token, chars, digits_only)) return;
      TermTable::Slot* slot = terms.find(token);
      if (slot == nullptr) {
        if (!grow) {
          unknown[d] += 1;
          return;
        }
        slot = terms.insert(token);
      }
      if (slot->last < first) {
        slot->last = static_cast<std::int64_t>(e.term.size());
        e.term.push_back(slot->id);
        e.count.push_back(1);
      } else {
        ++e.count[slot->last];
      }
    });
  }
  e.doc_start[n_docs] = static_cast<std::int64_t>(e.term.size());
  return e;
}

// The terms that become columns, as term ids in column order: those
// occurring at least `min_count` times and in at most `max_doc_share` of the
// documents, in byte order; with a fixed vocabulary, all, as given.
std::vector<int> choose_columns(const TermTable& terms, const std::vector<std::int64_t>& freq,
                                const std::vector<std::int64_t>& df, std::size_t n_docs,
                                double min_count, double max_doc_share, bool fixed) {
  std::vector<int> order;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!fixed && (static_cast<double>(freq[t]) < min_count ||
                   static_cast<double>(df[t]) / static_cast<double>(n_docs) > max_doc_share)) {
      continue;
    }
    order.push_back(static_cast<int>(t));
  }
  if (!fixed) {
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return terms.term(a) < terms.term(b); });
  }
  return order;
}

// Lays the entries of the chosen terms out column by column: rows ascend
// within a column because documents are visited in order.
void fill_columns(const DocEntries& e, const std::vector<int>& order,
                  const std::vector<std::int64_t>& df, std::size_t n_terms, DocTermCounts& out) {
  std::vector<int> column(n_terms, -1);
  std::int64_t nnz = 0;
  for (std::size_t j = 0; j < order.size(); ++j) {
    column[order[j]] = static_cast<int>(j);
    nnz += df[order[j]];
  }
  if (nnz > 2147483647) {
    throw std::length_error("The document-term matrix would have 2^31 or more entries.");
  }
  out.col_start.assign(order.size() + 1, 0);
  for (std::size_t j = 0; j < order.size(); ++j) {
    out.col_start[j + 1] = out.col_start[j] + static_cast<int>(df[order[j]]);
  }
  out.row.resize(static_cast<std::size_t>(nnz));
  out.count.resize(static_cast<std::size_t>(nnz));
  std::vector<int> next(out.col_start.begin(), out.col_start.end() - 1);
  const std::size_t n_docs = e.doc_start.size() - 1;
  for (std::size_t d = 0; d < n_docs; ++d) {
    for (std::int64_t k = e.doc_start[d]; k < e.doc_start[d + 1]; ++k) {
      const int j = column[e.term[k]];
      if (j < 0) continue;
      out.row[next[j]] = static_cast<int>(d);
      out.count[next[j]] = e.count[k];
      ++next[j];
    }
  }
}

}  // namespace

DocTermCounts doc_term_counts(const std::vector<std::optional<std::string_view>>& docs,
                              const TokenOptions& options, double min_count, double max_doc_share,
                              const std::vector<std::string_view>* vocabulary) {
  const std::size_t n_docs = docs.size();
  DocTermCounts out;
  out.unknown.assign(n_docs, 0.0);
  TermTable terms;  // in order of first occurrence, or the vocabulary
  if (vocabulary != nullptr) {
    for (std::string_view w : *vocabulary) {
      if (terms.find(w) == nullptr) terms.insert(w);
    }
  }
  const DocEntries e = count_documents(docs, options, vocabulary == nullptr, terms, out.unknown);

  std::vector<std::int64_t> freq(terms.size(), 0);  // tokens over the corpus
  std::vector<std::int64_t> df(terms.size(), 0);    // documents holding the term
  for (std::size_t k = 0; k < e.term.size(); ++k) {
    freq[e.term[k]] += e.count[k];
    ++df[e.term[k]];
  }
  const std::vector<int> order =
      choose_columns(terms, freq, df, n_docs, min_count, max_doc_share, vocabulary != nullptr);
  fill_columns(e, order, df, terms.size(), out);
  out.terms.reserve(order.size());
  for (int t : order) out.terms.emplace_back(terms.term(t));
  return out;
}

}  // namespace morvanel_tokens
