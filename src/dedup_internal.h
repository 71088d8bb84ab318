// The parts of duplicate detection, shared by its files: the fields of a
// record as the rules see them (dedup_fields.cpp, over the text folding of
// dedup_text.cpp), how two records compare (dedup_compare.cpp), and the
// rules that decide (dedup_rules.cpp). dedup_core.cpp blocks and groups.
#ifndef MORVANEL_DEDUP_INTERNAL_H
#define MORVANEL_DEDUP_INTERNAL_H

#include "bytes.h"
#include "dedup_core.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_dedup::detail {

using morvanel_bytes::append_utf8;
using morvanel_bytes::is_digit;
inline bool is_alpha(char c) { return morvanel_bytes::is_letter(static_cast<unsigned char>(c)); }
inline char lower(char c) { return morvanel_bytes::lower_byte(static_cast<unsigned char>(c)); }

// ---------------------------------------------------------------------------
// Text (dedup_text.cpp).

// Entities, LaTeX commands, braces, math shifts and HTML tags removed.
// The *_into forms write into `out`, cleared first, so that a caller
// reading many records reuses one buffer.
std::string decode_markup(std::string_view s);
void decode_markup_into(std::string_view s, std::string& out);
// The same as a view: `s` itself when it holds no markup, else `buf`
// holding it decoded; most text is read without a copy.
std::string_view decode_markup_view(std::string_view s, std::string& buf);
// Lower-case words of letters and digits separated by single spaces.
std::string fold_words(std::string_view s);
void fold_words_into(std::string_view s, std::string& out);
std::string_view trim(std::string_view s);
bool has_alnum(std::string_view s);
// A title without brackets around it and without trailing bracketed notes.
std::string_view strip_bracket_notes(std::string_view t);
std::vector<std::string_view> split_words(std::string_view s);
void split_words_into(std::string_view s, std::vector<std::string_view>& w);
std::uint64_t hash_bytes(std::string_view s, std::uint64_t seed);

// ---------------------------------------------------------------------------
// Fields (dedup_fields.cpp).

// The text of both is kept in an Arena.
// An author's family name (letters only, lower case) and given names (the
// same), one after the other in an Arena, in 16 bytes.
struct Author {
  const char* text = nullptr;
  std::uint32_t family_n = 0;
  std::uint32_t given_n = 0;
  std::string_view family() const { return {text, family_n}; }
  std::string_view given() const { return {text + family_n, given_n}; }
  char initial() const { return given_n == 0 ? char{0} : text[family_n]; }  // or 0
};

// A record's authors, kept in an Arena.
struct AuthorList {
  const Author* data = nullptr;
  std::size_t n = 0;
  std::size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const Author& operator[](std::size_t k) const { return data[k]; }
  const Author* begin() const { return data; }
  const Author* end() const { return data + n; }
};

// The letters before a first page, upper case ("S", "E"): three at most,
// kept in the record itself.
struct PagePrefix {
  char letters[3] = {0, 0, 0};
  std::uint8_t n = 0;
  std::string_view view() const { return {letters, n}; }
  bool operator==(const PagePrefix& o) const { return view() == o.view(); }
  bool operator!=(const PagePrefix& o) const { return !(*this == o); }
};

struct Pages {
  PagePrefix prefix;
  std::int64_t first = -1;
  std::int64_t last = -1;
};

enum Type : std::uint8_t { kUnknownType = 0, kArticle = 1, kConference = 2, kOther = 3 };

// A journal or book title, read once for all the records that name it.
struct Venue {
  std::vector<std::vector<std::string>> segments;  // words without stop words
  bool meeting = false;                            // the name is a meeting's
  std::string event;                               // a meeting's name without its edition
};

// The venues of the records: `of[i]` is record i's index in `venues`, or -1.
struct VenueTable {
  std::vector<Venue> venues;
  std::vector<std::int32_t> of;
};
VenueTable read_venues(const Records& r);

// Word hashes of a title, kept in an Arena.
struct WordHashes {
  const std::uint64_t* data = nullptr;
  std::size_t n = 0;
  std::size_t size() const { return n; }
  bool empty() const { return n == 0; }
  std::uint64_t operator[](std::size_t k) const { return data[k]; }
};

// Room for the titles and word hashes of many records, in blocks that never
// move and are freed together, so that a record's title costs no
// allocation of its own.
class Arena {
 public:
  std::string_view keep(std::string_view s);
  WordHashes keep(const std::vector<std::uint64_t>& w);
  AuthorList keep(const std::vector<Author>& a);

 private:
  std::uint64_t* take(std::size_t bytes);
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t used_ = 0;  // 8-byte words taken of the last block
  std::size_t size_ = 0;  // and its size in them
};

// A record as the rules see it; its text is kept in an Arena, so that a
// million records take few pages and no allocation each.
struct Record {
  std::string_view compact;  // the normalised title without spaces
  std::string_view main;     // the same for the title before its subtitle, if any
  WordHashes words;          // sorted distinct word hashes
  std::string_view numbers;  // the title's numbers and roman numerals, in order
  AuthorList authors;
  const Venue* venue = nullptr;  // the journal, else the book title, or null
  std::int64_t volume = -1;
  std::int64_t issue = -1;
  Pages pages;
  std::string_view doi;
  std::string_view pmid;
  std::uint32_t n_words = 0;  // words in the normalised title
  int year = 0;
  bool recurring = false;  // a title each edition or issue repeats
  std::uint8_t markers = 0;
  std::uint8_t type = kUnknownType;
};

// Buffers that reading a record needs for a moment; one per thread, reused
// from record to record so that reading allocates little.
struct Scratch {
  std::string decoded, words, part, part_words, tail, compact, name, numbers;
  std::vector<std::uint64_t> hashes;
  std::vector<Author> authors;
  std::vector<std::string_view> w, parts, part_w;
};

// The normalised words of a title.
std::string title_words(std::string_view raw);
// Record i of the columns, read and normalised; its title is kept in `arena`.
Record prepare(const Records& r, std::int64_t i, Scratch& s, Arena& arena);

// ---------------------------------------------------------------------------
// Comparisons (dedup_compare.cpp). Each says whether two records agree on a
// field, disagree, or cannot tell because one lacks it.

enum class Cmp { kUnknown, kAgree, kConflict };

enum TitleLevel { kNoTitle = -1, kDifferent = 0, kLoose = 1, kNear = 2, kExact = 3 };

struct AuthorCmp {
  Cmp cmp = Cmp::kUnknown;
  bool strong = false;    // every author of the shorter list found, two or more
  std::size_t found = 0;  // authors of the shorter list found in the other
  std::size_t of = 0;
};

const char* cmp_name(Cmp c);
double word_jaccard(const Record& a, const Record& b);
double word_overlap(const Record& a, const Record& b);
TitleLevel compare_titles(const Record& a, const Record& b);
bool same_author(const Author& a, const Author& b);
AuthorCmp compare_authors(const Record& a, const Record& b);
Cmp compare_venues(const Record& a, const Record& b);
Cmp compare_pages(const Pages& a, const Pages& b);
bool same_pages(const Pages& a, const Pages& b);
bool same_range(const Pages& a, const Pages& b);
Cmp compare_numbers(std::int64_t a, std::int64_t b);
Cmp compare_ids(std::string_view a, std::string_view b);
bool at_meeting(const Record& r);
// Evidence that two records are different works, named, or null.
const char* contradiction(const Record& a, const Record& b);

// ---------------------------------------------------------------------------
// Rules (dedup_rules.cpp).

struct Verdict {
  const char* rule = nullptr;    // null: not the same work
  const char* reason = nullptr;  // for a close pair not joined: what held it apart
};

// `enabled[k]` switches the k-th rule on; a close pair not joined gets a
// reason. When the pair is joined or close and `evidence_out` is set, it
// receives evidence(a, b).
Verdict judge(const Record& a, const Record& b, const std::vector<bool>& enabled,
              std::string* evidence_out = nullptr);
// The fields compared and how they compared, e.g. "title=exact; year=same;
// authors=3/3; pages=agree".
std::string evidence(const Record& a, const Record& b);
// One flag per rule: on unless its name is in `off`.
std::vector<bool> enabled_rules(const std::vector<std::string>& off);

}  // namespace morvanel_dedup::detail

#endif
