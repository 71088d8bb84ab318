// CSL-JSON reader over RapidJSON's SAX parser. Each variable's value is
// gathered into a small tree (its nodes in document order, so that a
// subtree is a run of nodes) and turned into text when it closes; then the
// tree is emptied for the next value.
#include "csl_read.h"

#include "csl_names.h"
#include "text_read.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace morvanel_csl {
namespace {

enum class Type : std::uint8_t { kNull, kBool, kString, kNumber, kArray, kObject };

struct Node {
  Type type;
  std::int32_t next = -1;    // next sibling
  std::int32_t first = -1;   // first child
  std::int32_t last = -1;    // last child
  std::int32_t count = 0;    // children
  std::int32_t end = 0;      // one past the last node of the subtree
  std::int64_t source = -1;  // where a string stands unescaped in the input
  std::string key;           // the member name, in an object
  std::string text;          // a scalar as written; "TRUE"/"FALSE"
};

// How a number was written: an integer R keeps as one, or a double.
bool is_integer(const std::string& s) {
  if (s.find_first_of(".eE") != std::string::npos) return false;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  return errno == 0 && v > INT_MIN && v <= INT_MAX;
}

// A double with a fraction, beyond 2^53 or out of range would change.
bool is_unsafe(const std::string& s) {
  if (is_integer(s)) return false;
  const double d = std::strtod(s.c_str(), nullptr);
  return !std::isfinite(d) || d != std::round(d) || std::fabs(d) >= 9007199254740992.0;
}

std::string fixed_text(double d) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", d);
  return buf;
}

// A whole double as R shows it: fixed unless the exponent form is shorter.
std::string r_text(double d) {
  if (d == 0) return "0";
  std::string digits = fixed_text(std::fabs(d));
  std::string sig = digits.substr(0, digits.find_last_not_of('0') + 1);
  const std::size_t e = digits.size() - 1;
  const std::size_t sci = (sig.size() > 1 ? sig.size() + 1 : 1) + (e >= 100 ? 5 : 4);
  std::string out = d < 0 ? "-" : "";
  if (digits.size() <= sci) return out + digits;
  out += sig.substr(0, 1);
  if (sig.size() > 1) out += "." + sig.substr(1);
  out += e < 10 ? "e+0" : "e+";
  return out + std::to_string(e);
}

enum class Style { kFixed, kR };  // how doubles among numbers are written

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  // `stream`, when given, reads the table's input as it stands, so that a
  // string's place in it is known.
  Handler(CslTable& table, const std::unordered_map<std::string, Kind>& kinds, bool verbatim,
          const rapidjson::MemoryStream* stream)
      : t_(table), kinds_(kinds), verbatim_(verbatim), stream_(stream) {}

  bool any_unsafe = false;

  bool Null() { return scalar(Type::kNull, nullptr, 0); }
  bool Bool(bool b) { return scalar(Type::kBool, b ? "TRUE" : "FALSE", b ? 4 : 5); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(Type::kNumber, s, n); }
  // A string ends at a NUL ("\u0000"), which R strings cannot hold.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::size_t len = strnlen(s, n);
    source_ = -1;
    if (stream_ != nullptr && len == n) {
      // Past the closing quote: the same length there means no escapes.
      const auto end = static_cast<std::int64_t>(stream_->Tell()) - 1;
      if (end >= static_cast<std::int64_t>(n) &&
          std::memcmp(t_.input.data() + end - n, s, n) == 0) {
        source_ = end - static_cast<std::int64_t>(n);
      }
    }
    if (std::memchr(s, '\xED', len) != nullptr) {
      const std::string& whole = without_surrogates(s, len);
      return scalar(Type::kString, whole.data(), whole.size());
    }
    return scalar(Type::kString, s, len);
  }
  bool StartObject() { return start(Type::kObject); }
  bool StartArray() { return start(Type::kArray); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    std::size_t n = strnlen(s, len);
    if (std::memchr(s, '\xED', n) != nullptr) {
      const std::string& whole = without_surrogates(s, n);
      s = whole.data();
      n = whole.size();
    }
    if (collect_) {
      key_.assign(s, n);
    } else if (depth_ == item_level_) {
      member_.assign(s, n);
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }

 private:
  // `s` with each lone surrogate that a "\uXXXX" escape gave (the reader
  // encodes it as the three bytes ED A0..BF xx, which are not UTF-8 and
  // which the reader refuses anywhere else) made U+FFFD, the replacement
  // character; paired surrogates come decoded already.
  const std::string& without_surrogates(const char* s, std::size_t n) {
    whole_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0U;
      if (s[i] == '\xED' && next >= 0xA0 && i + 2 < n) {
        whole_ += "\xEF\xBF\xBD";
        i += 2;
      } else {
        whole_ += s[i];
      }
    }
    return whole_;
  }

  CslTable& t_;
  std::string whole_;
  const std::unordered_map<std::string, Kind>& kinds_;
  std::unordered_map<std::string, std::int32_t> index_;
  bool verbatim_;
  const rapidjson::MemoryStream* stream_;
  std::int64_t source_ = -1;
  std::int64_t depth_ = 0;
  std::int64_t item_level_ = -1;  // depth of the members of the open item
  std::int64_t item_ = -1;
  bool top_array_ = false;
  std::int64_t position_ = 0;  // elements of the top array so far
  bool pending_ = false;       // an array element: an (empty) item if nothing is in it
  std::int64_t pending_children_ = 0;
  bool collect_ = false;
  std::vector<Node> nodes_;
  std::vector<std::int32_t> open_;
  std::string key_, member_;
  std::vector<std::pair<std::int32_t, std::string>> names_;

  void add(Type type, const char* s, std::size_t n) {
    Node node;
    node.type = type;
    if (s != nullptr) node.text.assign(s, n);
    if (type == Type::kString) node.source = source_;
    source_ = -1;
    const auto at = static_cast<std::int32_t>(nodes_.size());
    if (!open_.empty()) {
      Node& parent = nodes_[static_cast<std::size_t>(open_.back())];
      if (parent.type == Type::kObject) node.key = key_;
      if (parent.last >= 0) {
        nodes_[static_cast<std::size_t>(parent.last)].next = at;
      } else {
        parent.first = at;
      }
      parent.last = at;
      parent.count++;
    }
    node.end = at + 1;
    nodes_.push_back(std::move(node));
  }

  bool scalar(Type type, const char* s, std::size_t n) {
    if (type == Type::kNumber && !any_unsafe && is_unsafe(std::string(s, n))) any_unsafe = true;
    if (type == Type::kNumber && verbatim_) type = Type::kString;
    if (collect_) {
      add(type, s, n);
    } else if (depth_ == item_level_) {
      nodes_.clear();
      add(type, s, n);
      finish_member();
    } else if (depth_ == 0) {
      t_.dropped.push_back(1);
    } else if (depth_ == 1 && top_array_) {
      t_.dropped.push_back(++position_);
    } else if (pending_ && depth_ == 2) {
      pending_children_++;
    }
    return true;
  }

  bool start(Type type) {
    if (collect_ || depth_ == item_level_) {
      if (!collect_) nodes_.clear();
      collect_ = true;
      add(type, nullptr, 0);
      open_.push_back(static_cast<std::int32_t>(nodes_.size() - 1));
    } else if (depth_ == 0) {
      if (type == Type::kObject) {
        item_ = t_.n_items++;
        item_level_ = 1;
      } else {
        top_array_ = true;
      }
    } else if (depth_ == 1 && top_array_ && !pending_) {
      position_++;
      if (type == Type::kObject) {
        item_ = t_.n_items++;
        item_level_ = 2;
      } else {
        pending_ = true;
        pending_children_ = 0;
      }
    } else if (pending_ && depth_ == 2) {
      pending_children_++;
    }
    depth_++;
    return true;
  }

  bool end() {
    depth_--;
    if (collect_) {
      nodes_[static_cast<std::size_t>(open_.back())].end = static_cast<std::int32_t>(nodes_.size());
      open_.pop_back();
      if (open_.empty()) {
        collect_ = false;
        finish_member();
      }
    } else if (item_level_ >= 0 && depth_ == item_level_ - 1) {
      item_level_ = -1;
      flush_names();
    } else if (pending_ && depth_ == 1) {
      pending_ = false;
      if (pending_children_ == 0) {
        t_.n_items++;
      } else {
        t_.dropped.push_back(position_);
      }
    } else if (top_array_ && depth_ == 0 && position_ == 0) {
      t_.n_items = 1;  // an empty array is one empty item
    }
    return true;
  }

  const Node& node(std::int32_t i) const { return nodes_[static_cast<std::size_t>(i)]; }

  bool is_leaf(const Node& n) const {
    return n.type == Type::kString || n.type == Type::kNumber || n.type == Type::kBool;
  }

  // 3 text, 2 double, 1 integer, 0 logical: the type R gives the leaves
  // of a value together.
  int rank(const Node& n) const {
    if (n.type == Type::kString) return 3;
    if (n.type == Type::kBool) return 0;
    return is_integer(n.text) ? 1 : 2;
  }

  std::string leaf_text(const Node& n, int mode, Style style) const {
    if (n.type == Type::kString) return n.text;
    if (n.type == Type::kBool) {
      if (mode == 3 || mode == 0) return n.text;
      return n.text == "TRUE" ? "1" : "0";
    }
    if (is_integer(n.text)) return std::to_string(std::strtoll(n.text.c_str(), nullptr, 10));
    const double d = std::strtod(n.text.c_str(), nullptr);
    return mode == 3 || style == Style::kR ? r_text(d) : fixed_text(d);
  }

  // The leaves of the subtree at `i` joined by `sep`.
  std::string joined(std::int32_t i, const char* sep, Style style) const {
    int mode = 0;
    const std::int32_t end = node(i).end;
    for (std::int32_t j = i; j < end; ++j) {
      if (is_leaf(node(j))) mode = std::max(mode, rank(node(j)));
    }
    std::string out;
    bool first = true;
    for (std::int32_t j = i; j < end; ++j) {
      if (!is_leaf(node(j))) continue;
      if (!first) out += sep;
      first = false;
      out += leaf_text(node(j), mode, style);
    }
    return out;
  }

  // The first member of object `i` named `key`, or -1.
  std::int32_t member(std::int32_t i, const char* key) const {
    if (node(i).type != Type::kObject) return -1;
    for (std::int32_t c = node(i).first; c >= 0; c = node(c).next) {
      if (node(c).key == key) return c;
    }
    return -1;
  }

  // The leaves at `i` joined, straight into the arena.
  Span emit(std::int32_t i, const char* sep, Style style) {
    const Node& n = node(i);
    if (n.type == Type::kString && n.source >= 0 && !n.text.empty() &&
        n.text.size() <= static_cast<std::size_t>(INT32_MAX)) {
      return Span{n.source, static_cast<std::int32_t>(n.text.size()), 1};
    }
    if (n.type == Type::kString) return span(n.text);
    return span(joined(i, sep, style));
  }

  Span span(const std::string& s) {
    if (s.empty()) return Span{};
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) {
      throw std::length_error("A value is too long for an R string.");
    }
    Span out{static_cast<std::int64_t>(t_.arena.size()), static_cast<std::int32_t>(s.size()), 0};
    t_.arena += s;
    return out;
  }

  std::int32_t key_index(Kind& kind) {
    auto found = index_.find(member_);
    if (found == index_.end()) {
      const auto k = kinds_.find(member_);
      found = index_.emplace(member_, static_cast<std::int32_t>(t_.keys.size())).first;
      t_.keys.push_back(member_);
      t_.kinds.push_back(k == kinds_.end() ? Kind::kText : k->second);
    }
    kind = t_.kinds[static_cast<std::size_t>(found->second)];
    return found->second;
  }

  void finish_member() {
    Kind kind;
    const std::int32_t key = key_index(kind);
    if (kind == Kind::kNames) {
      add_persons(key);
    } else {
      t_.cells.push_back(
          Cell{item_, key, kind == Kind::kDate ? span(date_text()) : emit(0, "; ", Style::kFixed)});
    }
  }

  std::string date_text() const;
  std::string date_part(std::int32_t first, int k, bool& missing) const;
  void add_persons(std::int32_t key);
  PersonParts person_parts(std::int32_t i) const;

  // The name lists of the open item, written when it closes.
  void flush_names() {
    for (const auto& [key, text] : names_) t_.cells.push_back(Cell{item_, key, span(text)});
    names_.clear();
  }
};

// A part of a [year, month, day] list as text; `missing` when absent.
std::string Handler::date_part(std::int32_t first, int k, bool& missing) const {
  missing = true;
  std::int32_t at = -1;
  if (is_leaf(node(first))) {
    if (k == 0) at = first;
  } else {
    at = node(first).first;
    for (int j = 0; j < k && at >= 0; ++j) at = node(at).next;
  }
  if (at < 0 || node(at).type == Type::kNull) return "";
  if (!is_leaf(node(at))) {
    // A one-element array in place of the part: its one leaf.
    std::int32_t leaf = -1, leaves = 0;
    for (std::int32_t j = at; j < node(at).end; ++j) {
      if (is_leaf(node(j))) leaf = j, leaves++;
    }
    if (node(at).count != 1 || leaves != 1) return "";
    at = leaf;
  }
  missing = false;
  return leaf_text(node(at), 3, Style::kR);
}

// A date as "Y-M-D", a range as "Y-M-D/Y-M-D", else its literal or raw
// text.
std::string Handler::date_text() const {
  const Node& root = node(0);
  if (is_leaf(root)) return leaf_text(root, 3, Style::kR);
  if (root.type == Type::kNull) return "";
  const std::int32_t parts = member(0, "date-parts");
  const std::int32_t n = parts < 0 || node(parts).type == Type::kNull ? 0
                         : is_leaf(node(parts))                       ? 1
                                                                      : node(parts).count;
  if (n == 1) {
    const std::int32_t first = is_leaf(node(parts)) ? parts : node(parts).first;
    if (node(first).type == Type::kNull) return "";
    bool no_y, no_m, no_d;
    const std::string y = date_part(first, 0, no_y);
    const std::string m = date_part(first, 1, no_m);
    const std::string d = date_part(first, 2, no_d);
    if (no_m) return y;
    const std::string head = (no_y ? "NA" : y) + "-" + m;
    return no_d ? head : head + "-" + d;
  }
  if (n > 1) {
    std::string out;
    for (std::int32_t c = node(parts).first; c >= 0; c = node(c).next) {
      if (c != node(parts).first) out += "/";
      out += joined(c, "-", Style::kR);
    }
    return out;
  }
  for (const char* name : {"literal", "raw"}) {
    const std::int32_t at = member(0, name);
    if (at >= 0 && node(at).type != Type::kNull) return joined(at, " ", Style::kR);
  }
  return "";
}

// The persons of a name variable, each as its name, added to the item's
// list of that variable.
void Handler::add_persons(std::int32_t key) {
  const Node& root = node(0);
  if (root.type == Type::kNull) return;
  std::string* list = nullptr;
  for (auto& [k, text] : names_) {
    if (k == key) list = &text;
  }
  if (list == nullptr) list = &names_.emplace_back(key, std::string()).second;
  const std::int32_t first = is_leaf(root) ? 0 : root.first;
  for (std::int32_t c = first; c >= 0; c = is_leaf(root) ? -1 : node(c).next) {
    const std::optional<std::string> name = person_name(person_parts(c));
    if (!name) continue;
    if (!list->empty()) *list += " and ";
    *list += *name;
  }
}

// One person: an object of parts, the first of each name counting; a
// plain value is a literal name.
PersonParts Handler::person_parts(std::int32_t i) const {
  PersonParts p;
  const Node& person = node(i);
  auto text = [&](std::int32_t at) -> std::optional<std::string> {
    if (at < 0 || node(at).type == Type::kNull) return std::nullopt;
    if (!is_leaf(node(at)) && node(at).count == 0) return std::nullopt;
    std::string s = joined(at, " ", Style::kFixed);
    if (s.empty()) return std::nullopt;
    return s;
  };
  if (is_leaf(person)) {
    p.literal = text(i);
  } else if (person.type == Type::kObject) {
    p.family = text(member(i, "family"));
    p.given = text(member(i, "given"));
    p.literal = text(member(i, "literal"));
    p.particle = text(member(i, "non-dropping-particle"));
    p.dropping = text(member(i, "dropping-particle"));
    p.suffix = text(member(i, "suffix"));
  }
  return p;
}

// The text with every number outside strings turned into a string of its
// digits, for a file with a number too large for the parser's doubles
// (1e400): read as it stands, that is an error; such a file keeps every
// number as written anyway. Only string boundaries are tracked; the JSON
// itself is still checked by the parser.
class QuotedNumbers {
 public:
  typedef char Ch;
  explicit QuotedNumbers(std::string_view s) : s_(s) { settle(); }
  Ch Peek() const { return quote_ ? '"' : raw(i_); }
  Ch Take() {
    const Ch c = Peek();
    if (quote_) {
      quote_ = false;
    } else if (i_ < s_.size()) {
      step(s_[i_++]);
    }
    settle();
    return c;
  }
  std::size_t Tell() const { return i_; }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  enum class State { kOutside, kString, kEscape, kNumber };
  std::string_view s_;
  std::size_t i_ = 0;
  State state_ = State::kOutside;
  bool quote_ = false;  // a quote to give before the next character

  Ch raw(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  static bool number_char(Ch c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
  void step(Ch c) {
    if (state_ == State::kOutside && c == '"') {
      state_ = State::kString;
    } else if (state_ == State::kString) {
      if (c == '\\') state_ = State::kEscape;
      if (c == '"') state_ = State::kOutside;
    } else if (state_ == State::kEscape) {
      state_ = State::kString;
    }
  }
  void settle() {
    const Ch c = raw(i_);
    if (state_ == State::kOutside && ((c >= '0' && c <= '9') || c == '-')) {
      quote_ = true;
      state_ = State::kNumber;
    } else if (state_ == State::kNumber && !number_char(c)) {
      quote_ = true;
      state_ = State::kOutside;
    }
  }
};

template <class Stream>
CslTable parse(Stream& stream, std::string_view input, const rapidjson::MemoryStream* plain,
               const std::unordered_map<std::string, Kind>& kinds, bool verbatim, bool utf8,
               bool& unsafe, bool& too_big) {
  CslTable table;
  table.input = input;
  Handler handler(table, kinds, verbatim, plain);
  rapidjson::Reader reader;
  // Strings are checked to be UTF-8 one by one only in a text that is not
  // known to be UTF-8 as a whole, where the first bad one is reported.
  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  const rapidjson::ParseResult ok =
      utf8 ? reader.Parse<flags>(stream, handler)
           : reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(stream, handler);
  unsafe = handler.any_unsafe;
  too_big = ok.Code() == rapidjson::kParseErrorNumberTooBig;
  if (!ok) {
    CslTable failed;
    failed.error = std::string("invalid JSON at byte ") + std::to_string(ok.Offset() + 1) + ": " +
                   rapidjson::GetParseError_En(ok.Code());
    return failed;
  }
  return table;
}

}  // namespace

CslTable read_csl(std::string_view text, const std::vector<std::string>& name_keys,
                  const std::vector<std::string>& date_keys) {
  std::unordered_map<std::string, Kind> kinds;
  for (const auto& k : name_keys) kinds[k] = Kind::kNames;
  for (const auto& k : date_keys) kinds[k] = Kind::kDate;
  bool unsafe = false, too_big = false;
  const bool utf8 = morvanel_file::is_valid_utf8(text);
  rapidjson::MemoryStream plain(text.data(), text.size());
  CslTable table = parse(plain, text, &plain, kinds, false, utf8, unsafe, too_big);
  if (too_big) {
    QuotedNumbers quoted(text);
    table = parse(quoted, text, nullptr, kinds, true, utf8, unsafe, too_big);
  } else if (unsafe && table.error.empty()) {
    rapidjson::MemoryStream again(text.data(), text.size());
    table = parse(again, text, &again, kinds, true, utf8, unsafe, too_big);
  }
  return table;
}

}  // namespace morvanel_csl
