// RefWorks tagged and RIS exports to BibTeX, without R: the family's shared
// types and its entry points. The work is done in
//   refs_read.cpp   tag tables, the two readers and format detection;
//   refs_keys.cpp   entry types and citation keys (refs_keys.h);
//   refs_write.cpp  the fields of an entry, its text, and the conversion;
// with the record accessors both of the last two use in refs_record.h.
// Text is bytes as stored; only ASCII letters are ever case-folded and
// bytes of 0x80 and above are never whitespace, so UTF-8 is never split.
#ifndef MORVANEL_REFS_CORE_H
#define MORVANEL_REFS_CORE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvanel_refs {

// One export line per element; an absent element (an R NA) is skipped. An
// element is always one line, whatever bytes it holds: the readers do not
// split at line feeds (the R side splits the text into lines before), and
// only drop one trailing carriage return.
using Lines = std::vector<std::optional<std::string_view>>;

// A list whose clear() keeps its elements, and the storage they hold, for
// the next fill: a reader refills the same strings record after record.
template <class T>
class KeptList {
 public:
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T& front() const { return v_[0]; }
  T& back() { return v_[n_ - 1]; }
  const T& operator[](std::size_t i) const { return v_[i]; }
  const T* begin() const { return v_.data(); }
  const T* end() const { return v_.data() + n_; }
  void clear() { n_ = 0; }
  // The next element, as the last fill left it.
  T& next() {
    if (n_ == v_.size()) v_.emplace_back();
    return v_[n_++];
  }
  friend bool operator==(const KeptList& a, const KeptList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::vector<T> v_;
  std::size_t n_ = 0;
};

// `to` made `from`, in the storage it holds when that is large enough.
inline void refill(std::string& to, std::string_view from) {
  to.clear();
  to.append(from);
}

// The values of one tag in input order.
using ValueList = KeptList<std::string>;

// One reference as read from either format. `fields` maps a two-byte
// RefWorks tag to its trimmed, non-empty values in input order; a list is
// empty only when a continuation line followed a valueless tag line, and
// consumers treat that exactly as an absent tag.
struct TaggedRecord {
  std::string ref_type;
  std::map<std::string, ValueList> fields;
  // Filled only for a reader given a ReadLog: every value as written, with
  // its tag as written ("TY" or "RT" holding the type), in input order. An
  // orphan is text under a tag line that had no value, which `fields` drops.
  // The tag is a view of the input, valid while the input is.
  struct RawValue {
    std::string_view tag;
    std::string value;
    bool orphan;
  };
  // The raw values in input order.
  KeptList<RawValue> raw;
};

// What a reader met that the user should hear of: a record cut short before
// its end marker (kept as read), or tag lines outside any record (dropped;
// most often a record whose opening line is damaged).
struct Damage {
  enum Kind : std::uint8_t { kCutShort, kDropped };
  Kind kind;
  std::uint64_t line;  // 1-based: the record's opening line, or the first line dropped
};

// Follows the record boundaries of a format with an end marker and notes
// the damage: a record that ends without its marker, and runs of tag lines
// outside any record.
class DamageLog {
 public:
  // A record opens at `line`; an open one ends here without its marker.
  void opened(std::uint64_t line) {
    if (open_) cut_short();
    open_ = true;
    open_line_ = line;
    in_run_ = false;
  }
  // The end marker, or a line that ends a record without it (`marked`).
  void closed(bool marked) {
    if (open_ && !marked) cut_short();
    open_ = false;
    in_run_ = false;
  }
  // A tag line that no open record takes.
  void stray(std::uint64_t line) {
    if (open_ || in_run_) return;
    in_run_ = true;
    damage_.push_back({Damage::kDropped, line});
  }
  // The damage in line order.
  std::vector<Damage> finish() {
    closed(false);
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const Damage& a, const Damage& b) { return a.line < b.line; });
    return std::move(damage_);
  }

 private:
  void cut_short() { damage_.push_back({Damage::kCutShort, open_line_}); }

  std::vector<Damage> damage_;
  bool open_ = false;
  bool in_run_ = false;
  std::uint64_t open_line_ = 0;
};

// Asks a reader to keep every value of its records in TaggedRecord::raw
// and to tell the damage it meets (RIS only: RefWorks has no end marker,
// and every line before the first RT is a header to it). Line numbers are
// element numbers, from 1.
struct ReadLog {
  std::vector<Damage> damage;
};

// The citation keys given out so far in one conversion. `resume` remembers,
// per base key already taken, how far along its suffix sequence (1..26 are
// "a".."z", 27 onwards the numbers 2, 3, ...) the last search stopped. The
// set only grows, so every earlier candidate is still taken and a new
// search can start there: n records sharing one base key cost O(n).
// The keys are kept in blocks that never move, and looked up by views of
// them, so a key costs no allocation of its own.
class UsedKeys {
 public:
  UsedKeys() = default;
  UsedKeys(const UsedKeys&) = delete;
  UsedKeys& operator=(const UsedKeys&) = delete;
  UsedKeys(UsedKeys&&) = default;
  UsedKeys& operator=(UsedKeys&&) = default;

  void reserve(std::size_t n) { keys_.reserve(n); }
  std::size_t size() const { return keys_.size(); }
  bool taken(std::string_view key) const { return keys_.count(key) != 0; }
  // Adds `key` when it is not taken; its kept copy, and whether it was new.
  std::pair<std::string_view, bool> claim(std::string_view key) {
    const auto found = keys_.find(key);
    if (found != keys_.end()) return {*found, false};
    const std::string_view kept = keep(key);
    keys_.insert(kept);
    return {kept, true};
  }
  // How far along the suffix sequence of the taken `key` the last search
  // stopped (0 before the first).
  std::uint64_t& resume(std::string_view key) {
    return resume_.try_emplace(claim(key).first, 0).first->second;
  }

 private:
  std::string_view keep(std::string_view key) {
    if (blocks_.empty() || block_size_ - block_used_ < key.size()) {
      block_size_ = std::max<std::size_t>(key.size(), 64 * 1024);
      blocks_.emplace_back(new char[block_size_]);
      block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    if (!key.empty()) std::memcpy(at, key.data(), key.size());
    block_used_ += key.size();
    return std::string_view(at, key.size());
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;
  std::size_t block_used_ = 0;
  std::unordered_set<std::string_view> keys_;
  std::unordered_map<std::string_view, std::uint64_t> resume_;
};

// Receives each finished record. The readers may reuse the record's storage
// for the next one once the sink returns (see read_refworks).
using RecordSink = std::function<void(TaggedRecord&)>;

// The 54 tags the RefWorks reader knows ("RT" included).
bool is_refworks_tag(std::string_view tag);

// An RIS tag line, "TY  - JOUR" (or "ER" alone): its tag and trimmed value
// as views into `line`.
bool parse_ris_view(std::string_view line, std::string_view& tag, std::string_view& value);

// The RefWorks reference type for an RIS type code ("Generic" when unknown).
std::string_view ris_type_name(std::string_view code);

// The RefWorks tag an RIS tag is stored under; empty when it has none.
// "BT" is not here: it depends on the record's type.
std::string_view ris_tag_target(std::string_view ris_tag);

// The two readers, handing every record to `sink` in input order. With
// `recycle` the sink only reads the record, and its map nodes and list
// capacity are kept for the next record: its lists are emptied, which the
// writer treats exactly as absent tags.
// With `log`, the records also keep their raw values and the damage is told.
void read_refworks(const Lines& lines, const RecordSink& sink, bool recycle,
                   ReadLog* log = nullptr);
void read_ris(const Lines& lines, const RecordSink& sink, bool recycle, ReadLog* log = nullptr);

// The same over the lines of one text, split at line feeds (line numbers
// count from 1), without a view per line.
void read_refworks_text(std::string_view text, const RecordSink& sink, bool recycle,
                        ReadLog* log = nullptr);
void read_ris_text(std::string_view text, const RecordSink& sink, bool recycle,
                   ReadLog* log = nullptr);

// The same, collecting the records.
std::vector<TaggedRecord> read_refworks_records(const Lines& lines);
std::vector<TaggedRecord> read_ris_records(const Lines& lines);

// True when some line is an RIS "TY" line.
bool is_ris(const Lines& lines);
bool is_ris_text(std::string_view text);

// The text of one BibTeX entry, ending in a line feed.
std::string bibtex_entry(const TaggedRecord& rec, UsedKeys& used);

// The whole conversion: detects the format, reads the records and writes
// one entry per record, in input order, with keys unique within the call.
std::vector<std::string> convert_lines(const Lines& lines);

}  // namespace morvanel_refs

#endif
