// The record accessors of the RefWorks/RIS family, shared by the key maker
// (refs_keys.cpp) and the entry writer (refs_write.cpp): a record's value
// lists indexed by slot, and the few readings of them both need. No R here.
#ifndef MORVANEL_REFS_RECORD_H
#define MORVANEL_REFS_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "refs_core.h"

namespace morvanel_refs {

// Two bytes as one 16-bit number, the index of the tag tables.
constexpr std::size_t tag_index(std::string_view tag) {
  return (static_cast<std::size_t>(static_cast<unsigned char>(tag[0])) << 8) |
         static_cast<unsigned char>(tag[1]);
}

// The tags the writer reads, each with a slot in a record's TagIndex.
enum Slot : std::uint8_t {
  kA1,
  kA2,
  kT1,
  kT2,
  kT3,
  kJF,
  kJO,
  kJA,
  kYR,
  kFD,
  kVO,
  kIS,
  kIP,
  kSP,
  kOP,
  kED,
  kPB,
  kPP,
  kSN,
  kDO,
  kLK,
  kUL,
  kK1,
  kAB,
  kNO,
  kLA,
  kSlots
};
constexpr std::array<const char*, kSlots> kSlotTags = {
    "A1", "A2", "T1", "T2", "T3", "JF", "JO", "JA", "YR", "FD", "VO", "IS", "IP",
    "SP", "OP", "ED", "PB", "PP", "SN", "DO", "LK", "UL", "K1", "AB", "NO", "LA"};

// Tag -> 1 + slot; 0 for tags the writer does not read.
inline const std::vector<std::uint8_t>& slot_table() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(65536, 0);
    for (std::size_t i = 0; i < kSlotTags.size(); ++i) {
      t[tag_index(kSlotTags[i])] = static_cast<std::uint8_t>(i + 1);
    }
    return t;
  }();
  return table;
}

// A record's value lists by slot, found in one pass over its fields.
using TagIndex = std::array<const ValueList*, kSlots>;

inline TagIndex index_tags(const TaggedRecord& rec) {
  TagIndex ix{};
  const std::vector<std::uint8_t>& table = slot_table();
  for (const auto& kv : rec.fields) {
    if (kv.first.size() != 2) continue;
    const std::uint8_t slot = table[tag_index(kv.first)];
    if (slot != 0) ix[slot - 1] = &kv.second;
  }
  return ix;
}

inline std::string_view first(const TagIndex& ix, Slot s) {
  const ValueList* l = ix[s];
  return (l == nullptr || l->empty()) ? std::string_view() : std::string_view(l->front());
}

inline std::string_view first_of(const TagIndex& ix, std::initializer_list<Slot> slots) {
  for (const Slot s : slots) {
    const std::string_view v = first(ix, s);
    if (!v.empty()) return v;
  }
  return std::string_view();
}

// Calls f(piece) for each trimmed, non-empty piece of `value` between ";".
template <class F>
void for_each_piece(std::string_view value, F&& f) {
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = value.find(';', start);
    const std::string_view piece = morvanel_bytes::trim_view(
        value.substr(start, semi == std::string_view::npos ? value.npos : semi - start));
    if (!piece.empty()) f(piece);
    if (semi == std::string_view::npos) return;
    start = semi + 1;
  }
}

// The first entry of the name list of a slot, if any.
inline std::optional<std::string_view> first_name(const TagIndex& ix, Slot s) {
  if (ix[s] == nullptr) return std::nullopt;
  for (const std::string& v : *ix[s]) {
    std::optional<std::string_view> found;
    for_each_piece(v, [&](std::string_view piece) {
      if (!found) found = piece;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// The leftmost run of four digits in `y`, else `y` whole.
inline std::string_view extract_year(std::string_view y) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (morvanel_bytes::is_digit(static_cast<unsigned char>(y[i]))) {
      if (++run == 4) return y.substr(i - 3, 4);
    } else {
      run = 0;
    }
  }
  return y;
}

inline std::string_view year_of(const TagIndex& ix) {
  return extract_year(first_of(ix, {kYR, kFD}));
}

inline std::string range_of(const TagIndex& ix) {
  const std::string_view sp = first(ix, kSP);
  if (sp.empty()) return std::string();
  const std::string_view op = first(ix, kOP);
  std::string range(sp);
  if (!op.empty() && op != sp) {
    range.push_back('-');
    range.append(op);
  }
  std::string out;
  out.reserve(range.size() + 4);
  for (std::size_t i = 0; i < range.size(); ++i) {
    const bool lone_hyphen = range[i] == '-' && (i == 0 || range[i - 1] != '-') &&
                             (i + 1 == range.size() || range[i + 1] != '-');
    if (lone_hyphen) {
      out += "--";
    } else {
      out.push_back(range[i]);
    }
  }
  return out;
}

}  // namespace morvanel_refs

#endif
