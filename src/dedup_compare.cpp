// How two records compare, field by field, and the differences that make
// them two works whatever else they share.
#include "dedup_internal.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace morvanel_dedup::detail {

const char* cmp_name(Cmp c) {
  return c == Cmp::kAgree ? "agree" : (c == Cmp::kConflict ? "differ" : "unknown");
}

// A lower bound of the edit distance of a and b: an edit adds at most one
// byte and takes away at most one, so the distance is at least the bytes
// one string has beyond the other's, counted each way.
std::size_t byte_count_bound(std::string_view a, std::string_view b) {
  std::int32_t count[256] = {};
  auto at = [&](char c) -> std::int32_t& { return count[static_cast<unsigned char>(c)]; };
  for (char c : a) ++at(c);
  for (char c : b) --at(c);
  // Each byte value counted once, where it is first met.
  std::size_t more = 0, fewer = 0;
  for (const std::string_view s : {a, b}) {
    for (char c : s) {
      std::int32_t& k = at(c);
      if (k > 0) more += static_cast<std::size_t>(k);
      if (k < 0) fewer += static_cast<std::size_t>(-k);
      k = 0;
    }
  }
  return std::max(more, fewer);
}

// Edit distance of a and b, or max_d + 1 when it exceeds max_d. Only the
// cells within max_d of the diagonal can hold a distance of max_d or less,
// so only they are computed; the others count as max_d + 1.
std::size_t bounded_levenshtein(std::string_view a, std::string_view b, std::size_t max_d) {
  if (a.size() > b.size()) std::swap(a, b);
  const std::size_t far = max_d + 1;
  if (b.size() - a.size() > max_d) return far;
  // Short strings, such as names, cost little either way.
  if (a.size() >= 16 && byte_count_bound(a, b) > max_d) return far;
  // Rows kept from call to call: comparing calls this for many pairs.
  thread_local std::vector<std::size_t> prev, cur;
  prev.assign(a.size() + 1, far);
  cur.assign(a.size() + 1, far);
  for (std::size_t k = 0; k <= std::min(a.size(), max_d); ++k) prev[k] = k;
  for (std::size_t j = 1; j <= b.size(); ++j) {
    const std::size_t lo = j > max_d ? j - max_d : 1;
    const std::size_t hi = std::min(a.size(), j + max_d);
    cur[lo - 1] = lo == 1 && j <= max_d ? j : far;
    std::size_t row_min = cur[lo - 1];
    for (std::size_t k = lo; k <= hi; ++k) {
      const std::size_t sub = prev[k - 1] + (a[k - 1] == b[j - 1] ? 0 : 1);
      cur[k] = std::min({sub, prev[k] + 1, cur[k - 1] + 1, far});
      row_min = std::min(row_min, cur[k]);
    }
    if (hi < a.size()) cur[hi + 1] = far;
    if (row_min > max_d) return far;
    std::swap(prev, cur);
  }
  return prev[a.size()];
}

std::size_t common_words(const Record& a, const Record& b) {
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.words.size() && j < b.words.size()) {
    if (a.words[i] == b.words[j]) {
      ++common;
      ++i;
      ++j;
    } else if (a.words[i] < b.words[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

double word_jaccard(const Record& a, const Record& b) {
  if (a.words.empty() || b.words.empty()) return 0;
  const std::size_t common = common_words(a, b);
  return static_cast<double>(common) /
         static_cast<double>(a.words.size() + b.words.size() - common);
}

// The share of the shorter title's words found in the other.
double word_overlap(const Record& a, const Record& b) {
  if (a.words.empty() || b.words.empty()) return 0;
  return static_cast<double>(common_words(a, b)) /
         static_cast<double>(std::min(a.words.size(), b.words.size()));
}

// Exact: the same words, spaces aside. Near: one edit in twenty characters,
// or one title cut short (at 50 characters or more) inside the other. Loose:
// one edit in ten, or four in five distinct words shared.
TitleLevel compare_titles(const Record& a, const Record& b) {
  if (a.compact.empty() || b.compact.empty()) return kNoTitle;
  if (a.compact == b.compact) return kExact;
  if (a.numbers != b.numbers) return kDifferent;
  const std::string_view s = a.compact.size() <= b.compact.size() ? a.compact : b.compact;
  const std::string_view l = a.compact.size() <= b.compact.size() ? b.compact : a.compact;
  if (s.size() >= 50 && l.compare(0, s.size(), s) == 0) return kNear;
  const std::size_t loose_d = l.size() / 10;
  const std::size_t d = bounded_levenshtein(s, l, loose_d);
  if (d <= loose_d) return d * 20 <= l.size() ? kNear : kLoose;
  return word_jaccard(a, b) >= 0.8 ? kLoose : kDifferent;
}

bool same_family(std::string_view x, std::string_view y) {
  if (x == y) return true;
  // Compound names lose a part in some databases ("Berends-Van Der Meer").
  const std::string_view s = x.size() < y.size() ? x : y;
  const std::string_view l = x.size() < y.size() ? y : x;
  if (s.size() >= 4 &&
      (l.compare(l.size() - s.size(), s.size(), s) == 0 || l.compare(0, s.size(), s) == 0)) {
    return true;
  }
  // Letters lost to a wrong encoding ("Ta?a?aj", "Muli") or spelt otherwise.
  const std::size_t allowed = s.size() >= 5 ? 2 : (s.size() >= 4 ? 1 : 0);
  return allowed > 0 && bounded_levenshtein(s, l, allowed) <= allowed;
}

bool same_author(const Author& a, const Author& b) {
  if (same_family(a.family(), b.family())) {
    return a.initial() == 0 || b.initial() == 0 || a.initial() == b.initial();
  }
  // Family and given names swapped by one database.
  return a.given_n != 0 && b.given_n != 0 && a.family() == b.given() && a.given() == b.family();
}

// Authors are compared by family name and first initial, in any order, over
// the first 20 of the shorter list.
AuthorCmp compare_authors(const Record& a, const Record& b) {
  AuthorCmp c;
  if (a.authors.empty() || b.authors.empty()) return c;
  const AuthorList s = a.authors.size() <= b.authors.size() ? a.authors : b.authors;
  const AuthorList l = a.authors.size() <= b.authors.size() ? b.authors : a.authors;
  c.of = std::min<std::size_t>(s.size(), 20);
  for (std::size_t i = 0; i < c.of; ++i) {
    for (const Author& y : l) {
      if (same_author(s[i], y)) {
        ++c.found;
        break;
      }
    }
  }
  const bool first = same_author(a.authors[0], b.authors[0]);
  const double share = static_cast<double>(c.found) / static_cast<double>(c.of);
  if ((first && share >= 0.5) || share >= 0.8) {
    c.cmp = Cmp::kAgree;
    c.strong = first && c.found == c.of && c.of >= 2;
  } else {
    c.cmp = Cmp::kConflict;
  }
  return c;
}

// Words of `abbr` are prefixes of the words of `full` in order, so that
// "j clin oncol" names "journal clinical oncology".
bool abbreviates(const std::vector<std::string>& abbr, const std::vector<std::string>& full) {
  if (abbr.size() != full.size()) return false;
  for (std::size_t i = 0; i < abbr.size(); ++i) {
    if (full[i].compare(0, abbr[i].size(), abbr[i]) != 0) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += x;
  return s;
}

bool same_venue(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  return x == y || abbreviates(x, y) || abbreviates(y, x) || joined(x) == joined(y);
}

Cmp compare_venues(const Record& a, const Record& b) {
  if (a.venue == nullptr || b.venue == nullptr) return Cmp::kUnknown;
  if (a.venue == b.venue) return Cmp::kAgree;  // the same name
  const auto& av = a.venue->segments;
  const auto& bv = b.venue->segments;
  // Proceedings are named with and without their edition.
  if (!a.venue->event.empty() && a.venue->event == b.venue->event) return Cmp::kAgree;
  for (const auto& x : av) {
    for (const auto& y : bv) {
      if (same_venue(x, y)) return Cmp::kAgree;
    }
  }
  // An abbreviation of the whole name, subtitle and all ("Clin Med Insights
  // Circ Respir Pulm Med").
  if (av.size() > 1 || bv.size() > 1) {
    auto whole = [](const std::vector<std::vector<std::string>>& v) {
      std::vector<std::string> w;
      for (const auto& seg : v) w.insert(w.end(), seg.begin(), seg.end());
      return w;
    };
    if (same_venue(whole(av), whole(bv))) return Cmp::kAgree;
  }
  return Cmp::kConflict;
}

Cmp compare_pages(const Pages& a, const Pages& b) {
  if (a.first < 0 || b.first < 0) return Cmp::kUnknown;
  if (a.prefix != b.prefix) return Cmp::kConflict;
  if (a.first == b.first) return Cmp::kAgree;
  // A single page inside the other's range ("488" against "487-488").
  if (a.first == a.last && a.first >= b.first && a.first <= b.last) return Cmp::kAgree;
  if (b.first == b.last && b.first >= a.first && b.first <= a.last) return Cmp::kAgree;
  return Cmp::kConflict;
}

// The same first and last page, read: a single page or a range.
bool same_pages(const Pages& a, const Pages& b) {
  return a.first >= 0 && a.first == b.first && a.last == b.last && a.prefix == b.prefix;
}

// The same range of two pages or more.
bool same_range(const Pages& a, const Pages& b) { return same_pages(a, b) && a.last > a.first; }

Cmp compare_numbers(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return Cmp::kUnknown;
  return a == b ? Cmp::kAgree : Cmp::kConflict;
}

Cmp compare_ids(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return Cmp::kUnknown;
  return a == b ? Cmp::kAgree : Cmp::kConflict;
}

bool conference_vs_article(const Record& a, const Record& b) {
  return (a.type == kArticle && b.type == kConference) ||
         (a.type == kConference && b.type == kArticle);
}

// A paper given at a meeting: typed so, or untyped under a meeting's name.
bool at_meeting(const Record& r) {
  return r.type == kConference ||
         (r.type == kUnknownType && r.venue != nullptr && r.venue->meeting);
}

// Evidence that two records are different works whatever else they share,
// named, or null: used both for a candidate pair and between the members of
// two groups before they are joined. Pages are left to the rules: databases
// mistype them, and print pages stand against online article numbers.
const char* contradiction(const Record& a, const Record& b) {
  const Cmp doi = compare_ids(a.doi, b.doi);
  if (doi == Cmp::kConflict) return "doi differ";
  if (compare_ids(a.pmid, b.pmid) == Cmp::kConflict) return "pmid differ";
  if (a.markers != b.markers) return "erratum, reply or comment against the work";
  if (a.year != 0 && b.year != 0 && std::abs(a.year - b.year) > 1) return "years apart";
  if (compare_numbers(a.volume, b.volume) == Cmp::kConflict) return "volume differ";
  // One registered identifier is one item: the entry type and the issue
  // are then only two databases' reading of it.
  if (doi == Cmp::kAgree) return nullptr;
  // The same range of pages is the same place in print, whatever the issue
  // number or the entry type say; a column that recurs in every issue may
  // sit on the same pages of each, so its issue number always counts.
  const bool same_place = same_range(a.pages, b.pages) && !(a.recurring && b.recurring);
  if (compare_numbers(a.issue, b.issue) == Cmp::kConflict && !same_place) return "issue differ";
  if (conference_vs_article(a, b) && !same_place) return "conference paper against article";
  return nullptr;
}

}  // namespace morvanel_dedup::detail
