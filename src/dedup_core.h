// Duplicate detection over bibliographic records: normalisation, blocking
// and the matching rules, over plain columns of optional strings.
#ifndef MORVANEL_DEDUP_CORE_H
#define MORVANEL_DEDUP_CORE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_dedup {

using Column = std::vector<std::optional<std::string_view>>;

// One column per field, each either empty (the field is absent) or holding
// one value per record; a missing value is an empty optional, and a blank
// one reads as missing. The book title stands in for a missing journal.
struct Records {
  std::int64_t n = 0;
  Column title, author, year, journal, booktitle, volume, issue, pages, doi, pmid, type, abstract;
};

// A pair of records (0-based, row1 < row2) that joined two groups, with the
// rule that decided it and the evidence behind it, e.g.
// "title=exact; year=same; authors=agree; pages=agree".
struct Pair {
  std::int64_t row1;
  std::int64_t row2;
  std::string rule;
  std::string evidence;
};

struct Result {
  std::vector<std::int32_t> group;  // n, 1-based, in order of first appearance
  std::vector<Pair> pairs;          // ordered by row1, then row2
  // Close pairs that were compared and not joined (sharing an identifier,
  // a title or a main title), one per pair, ordered as `pairs`; `rule` holds
  // what kept them apart, e.g. "issue differ".
  std::vector<Pair> near_misses;
};

// Told the steps done so far, of kProgressSteps in all: reading the records
// takes the first tenth, blocking the next, comparing up to nine tenths and
// numbering the groups the rest.
using Progress = std::function<void(std::int64_t done)>;
constexpr std::int64_t kProgressSteps = 100;

// Groups the records that are the same work, on `threads` threads with the
// same result as on one. `interrupt` is called now and then, and `progress`
// (when set) between pieces of work, both on the calling thread only; either
// may throw to abandon the work. The rules named in `rules_off` are not used
// (to measure what each rule adds); it may also name "issue" (issue numbers
// are not read) or "record numbers" (an issue column that numbers the
// records of an export is read as issues all the same).
Result find_duplicates(const Records& records, void (*interrupt)(),
                       const std::vector<std::string>& rules_off = {}, int threads = 1,
                       const Progress& progress = {});

// The names of the rules that can join two records, in the order they are
// tried.
std::vector<std::string> rule_names();

// The normalised form of a title as the matching rules see it: words of
// lower-case letters and digits, accents, HTML entities, LaTeX commands,
// bracketed notes and punctuation removed.
std::string normalise_title(std::string_view title);

}  // namespace morvanel_dedup

#endif
