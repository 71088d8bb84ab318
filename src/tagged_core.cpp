#include "tagged_core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "bytes.h"
#include "refs_keys.h"
#include "refs_record.h"

namespace morvanel_tagged {

namespace {

inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// Calls f(line, number) for every line of the present elements, in order,
// numbered from 1: an element holding line feeds is the lines between them,
// so a whole file can come as one element. A carriage return ending a line
// is dropped, and so is a byte order mark at the very start.
template <class F>
void for_each_line(const Lines& lines, F&& f) {
  bool first = true;
  std::uint64_t number = 0;
  for (const auto& element : lines) {
    if (!element) continue;
    std::string_view rest = *element;
    if (first && rest.size() >= 3 && std::memcmp(rest.data(), "\xEF\xBB\xBF", 3) == 0) {
      rest.remove_prefix(3);
    }
    first = false;
    while (true) {
      const void* nl = rest.empty() ? nullptr : std::memchr(rest.data(), '\n', rest.size());
      const std::size_t len =
          nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - rest.data()) : rest.size();
      std::string_view line = rest.substr(0, len);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      f(line, ++number);
      if (!nl) break;
      rest.remove_prefix(len + 1);
    }
  }
}

// Builds a TagTable one value at a time. Tags are at most four bytes, so a
// tag packs into one 32-bit number for the column lookup.
class TableBuilder {
 public:
  TableBuilder() { table_.record_start.push_back(0); }

  bool open() const { return open_; }
  bool has_value() const { return has_last_; }
  std::uint64_t n_values() const { return table_.values.size(); }

  void open_record() {
    close_record();
    open_ = true;
  }

  // Ends the open record; a record without any value is still a record.
  void close_record() {
    if (!open_) return;
    table_.record_start.push_back(table_.values.size());
    open_ = false;
    has_last_ = false;
  }

  // Starts a new value of `tag` (an empty value only makes `tag` current).
  void add(std::string_view tag, std::string_view value) {
    current_ = column(tag);
    has_current_ = true;
    has_last_ = false;
    if (!value.empty()) push(value);
  }

  // A continuation line: a new value of the current tag, or more text of
  // the last value.
  void continue_value(std::string_view piece, bool new_value) {
    if (!has_current_ || piece.empty()) return;
    if (new_value || !has_last_) {
      push(piece);
      return;
    }
    table_.text.push_back(' ');
    table_.text.append(piece);
    table_.values.back().length =
        value_length(std::uint64_t{table_.values.back().length} + 1 + piece.size());
  }

  // Continuation lines before any tag line of a record have nothing to
  // continue.
  void forget_current() {
    has_current_ = false;
    has_last_ = false;
  }

  TagTable finish() {
    close_record();
    return std::move(table_);
  }

 private:
  std::uint32_t column(std::string_view tag) {
    std::uint32_t key = 0;
    for (char c : tag) key = (key << 8) | static_cast<unsigned char>(c);
    const auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    const auto c = static_cast<std::uint32_t>(table_.columns.size());
    table_.columns.emplace_back(tag);
    index_.emplace(key, c);
    return c;
  }

  void push(std::string_view value) {
    table_.values.push_back({current_, value_length(value.size()), table_.text.size()});
    table_.text.append(value);
    has_last_ = true;
  }

  TagTable table_;
  std::unordered_map<std::uint32_t, std::uint32_t> index_;
  bool open_ = false;
  bool has_current_ = false;
  bool has_last_ = false;
  std::uint32_t current_ = 0;
};

using morvanel_refs::DamageLog;

// "TAG - value" with a tag of 1-4 bytes [A-Z][A-Z0-9]*, blanks, a hyphen
// no further than column 6 (ERIC writes "ISSN - "), then the value.
bool parse_medline_line(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.empty() || !is_upper(static_cast<unsigned char>(line[0]))) return false;
  std::size_t i = 1;
  while (i < line.size() && i < 4 &&
         (is_upper(static_cast<unsigned char>(line[i])) ||
          is_digit(static_cast<unsigned char>(line[i])))) {
    ++i;
  }
  const std::size_t tag_end = i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '-' || i > 6) return false;
  tag = line.substr(0, tag_end);
  value = morvanel_bytes::trim_view(line.substr(i + 1));
  return true;
}

// "XY value" or "XY" alone: [A-Z][A-Z0-9], then a space or the end.
bool parse_wos_line(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.size() < 2 || !is_upper(static_cast<unsigned char>(line[0]))) return false;
  const auto b = static_cast<unsigned char>(line[1]);
  if (!is_upper(b) && !is_digit(b)) return false;
  if (line.size() > 2 && line[2] != ' ' && line[2] != '\t') return false;
  tag = line.substr(0, 2);
  value = morvanel_bytes::trim_view(line.substr(2));
  return true;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_ws(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool is_wos_list_tag(std::string_view tag) {
  static constexpr std::array<std::string_view, 9> kList = {"AU", "AF", "BA", "BF", "BE",
                                                            "CA", "GP", "CR", "C1"};
  for (std::string_view t : kList) {
    if (t == tag) return true;
  }
  return false;
}

TagTable read_medline(const Lines& lines) {
  TableBuilder b;
  bool has_pmid = false;
  for_each_line(lines, [&](std::string_view line, std::uint64_t) {
    if (line.empty() || is_ws(static_cast<unsigned char>(line[0]))) {
      if (is_blank(line)) {
        b.close_record();
      } else if (b.open()) {
        b.continue_value(morvanel_bytes::trim_view(line), false);
      }
      return;
    }
    std::string_view tag, value;
    if (!parse_medline_line(line, tag, value)) {
      // Text at the left margin that is no tag line: wrapped text all the same.
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), false);
      return;
    }
    const bool pmid = tag == "PMID";
    if (!b.open() || (pmid && has_pmid)) {
      b.open_record();
      b.forget_current();
      has_pmid = false;
    }
    has_pmid = has_pmid || pmid;
    b.add(tag, value);
  });
  return b.finish();
}

TagTable read_wos(const Lines& lines) {
  TableBuilder b;
  DamageLog log;
  bool list_tag = false;
  for_each_line(lines, [&](std::string_view line, std::uint64_t number) {
    if (line.empty() || is_ws(static_cast<unsigned char>(line[0]))) {
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), list_tag);
      return;
    }
    std::string_view tag, value;
    if (!parse_wos_line(line, tag, value)) {
      if (b.open()) b.continue_value(morvanel_bytes::trim_view(line), false);
      return;
    }
    if (tag == "PT") {
      log.opened(number);
      b.open_record();
      b.forget_current();
    } else if (tag == "ER" || tag == "EF") {
      log.closed(tag == "ER");
      b.close_record();
      return;
    }
    if (!b.open()) {  // the FN and VR header, or text between records
      if (tag != "FN" && tag != "VR") log.stray(number);
      return;
    }
    list_tag = is_wos_list_tag(tag);
    b.add(tag, value);
  });
  TagTable out = b.finish();
  out.damage = log.finish();
  return out;
}

}  // namespace morvanel_tagged
