// The rules that decide whether two records are the same work: a table of
// named rules over the comparisons of a pair, tried in order.
#include "dedup_internal.h"

#include <algorithm>

namespace morvanel_dedup::detail {

const char* title_name(TitleLevel t) {
  switch (t) {
    case kExact:
      return "exact";
    case kNear:
      return "near";
    case kLoose:
      return "loose";
    case kDifferent:
      return "differ";
    default:
      return "unknown";
  }
}

// Everything the rules look at for one pair, compared once.
struct Facts {
  const Record& a;
  const Record& b;
  Cmp doi, pmid;
  TitleLevel title;
  AuthorCmp au;
  Cmp venue, volume, issue, pages;
  bool year_same, year_apart;
  bool main_title;  // one title is the other's main title, without its subtitle
};

Facts compare(const Record& a, const Record& b) {
  Facts f{a,
          b,
          compare_ids(a.doi, b.doi),
          compare_ids(a.pmid, b.pmid),
          compare_titles(a, b),
          compare_authors(a, b),
          compare_venues(a, b),
          compare_numbers(a.volume, b.volume),
          compare_numbers(a.issue, b.issue),
          compare_pages(a.pages, b.pages),
          a.year != 0 && a.year == b.year,
          a.year != 0 && b.year != 0 && a.year != b.year,
          false};
  f.main_title =
      (!a.main.empty() && a.main == b.compact) || (!b.main.empty() && b.main == a.compact);
  return f;
}

std::string describe(const Facts& f) {
  std::string e;
  auto add = [&](const char* k, const char* v) {
    if (!e.empty()) e += "; ";
    e += k;
    e += '=';
    e += v;
  };
  if (f.doi != Cmp::kUnknown) add("doi", cmp_name(f.doi));
  if (f.pmid != Cmp::kUnknown) add("pmid", cmp_name(f.pmid));
  add("title", title_name(f.title));
  if (f.main_title && f.title != kExact) add("main title", "agree");
  if (f.year_same || f.year_apart) add("year", f.year_same ? "same" : "one apart");
  if (f.au.cmp != Cmp::kUnknown) {
    if (!e.empty()) e += "; ";
    e += "authors=" + std::to_string(f.au.found) + "/" + std::to_string(f.au.of);
  }
  if (f.a.type != kUnknownType && f.b.type != kUnknownType && f.a.type != f.b.type)
    add("type", "differ");
  if (f.venue != Cmp::kUnknown) add("venue", cmp_name(f.venue));
  if (f.volume != Cmp::kUnknown) add("volume", cmp_name(f.volume));
  if (f.issue != Cmp::kUnknown) add("issue", cmp_name(f.issue));
  if (f.pages != Cmp::kUnknown) add("pages", cmp_name(f.pages));
  return e;
}

// ---------------------------------------------------------------------------
// The rules. Each names one kind of evidence that two records are the same
// work; they are tried in order and the first that holds decides. A pair
// that contradicts itself (see contradiction()) never reaches them.

bool ids_agree(const Facts& f) { return f.doi == Cmp::kAgree || f.pmid == Cmp::kAgree; }

// The ground most rules stand on: pages that do not differ, no identifier
// that decides, authors that do not differ, and a year apart only with the
// volume or pages to show it is the online and the print year.
bool plain(const Facts& f) {
  if (f.pages == Cmp::kConflict || ids_agree(f) || f.au.cmp == Cmp::kConflict) return false;
  return !(f.year_apart && f.volume != Cmp::kAgree && f.pages != Cmp::kAgree);
}

bool exact_plain(const Facts& f) { return f.title == kExact && plain(f); }

bool same_first_author(const Facts& f) {
  return !f.a.authors.empty() && !f.b.authors.empty() &&
         same_author(f.a.authors[0], f.b.authors[0]);
}

// Print pages against an article number, or a typing error: the same long
// title, year, journal, volume and every author.
bool rule_title_authors_volume(const Facts& f) {
  return f.pages == Cmp::kConflict && f.title == kExact && f.year_same && f.venue == Cmp::kAgree &&
         f.volume == Cmp::kAgree && f.au.strong && f.a.n_words >= 6;
}

// An identifier copied onto the wrong record is rarer than a retitled one,
// but a title that shares nothing still vetoes.
bool related_titles(const Facts& f) {
  return f.title == kNoTitle || f.title >= kLoose || word_overlap(f.a, f.b) >= 0.6;
}
bool rule_doi(const Facts& f) {
  return f.pages != Cmp::kConflict && f.doi == Cmp::kAgree && related_titles(f);
}
bool rule_pmid(const Facts& f) {
  return f.pages != Cmp::kConflict && f.pmid == Cmp::kAgree && related_titles(f);
}

// Author lists garbled by an export (names split wrongly, a group author)
// leave the rest of the citation to decide; a title one typing error apart
// needs the same first author and page, which may be an abstract's.
bool rule_title_citation(const Facts& f) {
  if (f.pages == Cmp::kConflict || ids_agree(f) || f.au.cmp != Cmp::kConflict) return false;
  const bool title_ok = (f.title == kExact && same_range(f.a.pages, f.b.pages)) ||
                        (f.title == kNear && same_pages(f.a.pages, f.b.pages) &&
                         same_author(f.a.authors[0], f.b.authors[0]));
  return title_ok && f.year_same && f.venue == Cmp::kAgree && f.volume == Cmp::kAgree;
}

// Journal names that do not match (a transliteration) under the same title,
// authors, volume and pages.
bool rule_title_volume_pages(const Facts& f) {
  return exact_plain(f) && f.venue == Cmp::kConflict && f.volume == Cmp::kAgree &&
         f.pages == Cmp::kAgree && f.au.cmp == Cmp::kAgree;
}

// Venues named otherwise (a meeting with and without its edition, a
// journal issue typed as proceedings) under the same title, authors, year
// and first page: a printed place names the work whatever the venue is
// called.
bool rule_title_authors_pages(const Facts& f) {
  return exact_plain(f) && f.venue == Cmp::kConflict && f.year_same && f.au.cmp == Cmp::kAgree &&
         f.pages == Cmp::kAgree && f.a.pages.first == f.b.pages.first;
}

// A short title ("Editorial", "Stroke") is reused by the same authors, so
// it needs the volume or pages as well.
bool rule_title_authors(const Facts& f) {
  if (!exact_plain(f) || f.venue == Cmp::kConflict || f.au.cmp != Cmp::kAgree) return false;
  const bool vol = f.volume == Cmp::kAgree, pages = f.pages == Cmp::kAgree;
  return f.a.n_words >= 5 || (vol && pages) || ((vol || pages) && f.issue != Cmp::kConflict);
}

// Without authors, a title may name a recurring section ("Index of
// advertisers", "News") that only the issue tells apart.
bool rule_title_venue(const Facts& f) {
  if (!exact_plain(f) || f.venue != Cmp::kAgree || f.issue == Cmp::kConflict) return false;
  const bool vol = f.volume == Cmp::kAgree, pages = f.pages == Cmp::kAgree;
  return (f.a.n_words >= 5 && (vol || pages)) || (vol && pages);
}

// The same title, year and full list of authors, where neither record has
// volume or pages, or in the same journal where one of them lacks them.
bool rule_title_all_authors(const Facts& f) {
  if (!exact_plain(f) || !f.year_same || !f.au.strong) return false;
  if (f.venue == Cmp::kConflict) return f.volume == Cmp::kUnknown && f.pages == Cmp::kUnknown;
  return f.venue == Cmp::kAgree && f.a.n_words >= 3;
}

// A title one typing error apart, or cut short, with agreeing authors and
// two of journal, volume and pages (or every author and the year).
bool rule_near_details(const Facts& f) {
  if (f.title != kNear || !plain(f) || f.au.cmp != Cmp::kAgree) return false;
  const int details =
      (f.venue == Cmp::kAgree) + (f.volume == Cmp::kAgree) + (f.pages == Cmp::kAgree);
  return (f.venue != Cmp::kConflict && details >= 2) ||
         (f.volume == Cmp::kAgree && f.pages == Cmp::kAgree);
}
bool rule_near_all_authors(const Facts& f) {
  return f.title == kNear && plain(f) && f.au.cmp == Cmp::kAgree && f.venue != Cmp::kConflict &&
         f.year_same && f.au.strong && f.volume == Cmp::kUnknown && f.pages == Cmp::kUnknown;
}

// A translated title, or one reworded: the rest of the citation must then
// agree in full.
bool retitled(const Facts& f) {
  return (f.title == kLoose || f.title == kDifferent) && plain(f) && f.au.cmp == Cmp::kAgree &&
         f.year_same && f.venue != Cmp::kConflict && same_first_author(f) &&
         f.a.numbers == f.b.numbers;
}
bool rule_authors_volume_pages(const Facts& f) {
  return retitled(f) && f.volume == Cmp::kAgree && same_range(f.a.pages, f.b.pages) &&
         (f.au.strong || word_jaccard(f.a, f.b) >= 0.3);
}
bool rule_loose_title(const Facts& f) {
  return f.title == kLoose && retitled(f) && f.pages == Cmp::kAgree && f.au.strong;
}

// A title without the subtitle another database kept, with the same first
// author, authors, year and first page.
bool rule_main_title(const Facts& f) {
  return f.main_title && plain(f) && f.au.cmp == Cmp::kAgree && same_first_author(f) &&
         f.year_same && f.pages == Cmp::kAgree && f.a.pages.first == f.b.pages.first;
}

// Proceedings are dated by the meeting or by the publication, which can
// fall in the next year, and often carry no pages: two papers at a meeting
// of the same name with the same full title and every author, a year apart.
// A track's introduction or a preface recurs each year under the same names,
// so such titles are left out.
bool rule_meeting_year(const Facts& f) {
  return f.title == kExact && f.pages != Cmp::kConflict && at_meeting(f.a) && at_meeting(f.b) &&
         f.venue == Cmp::kAgree && f.au.strong && f.a.n_words >= 5 && !f.a.recurring &&
         !f.b.recurring;
}

struct Rule {
  const char* name;
  bool (*holds)(const Facts&);
};

constexpr Rule kRules[] = {
    {"title+authors+volume", rule_title_authors_volume},
    {"doi", rule_doi},
    {"pmid", rule_pmid},
    {"title+citation", rule_title_citation},
    {"title+volume+pages", rule_title_volume_pages},
    {"title+authors+pages", rule_title_authors_pages},
    {"title+authors", rule_title_authors},
    {"title+venue", rule_title_venue},
    {"title+all authors", rule_title_all_authors},
    {"near title+details", rule_near_details},
    {"near title+all authors", rule_near_all_authors},
    {"authors+volume+pages", rule_authors_volume_pages},
    {"loose title+authors+pages", rule_loose_title},
    {"main title+pages", rule_main_title},
    {"meeting+all authors", rule_meeting_year},
};
constexpr std::size_t kRuleCount = sizeof(kRules) / sizeof(kRules[0]);

// What kept a pair that no contradiction parts from every rule.
const char* held_apart(const Facts& f) {
  if (ids_agree(f) && !related_titles(f)) return "titles unrelated";
  if (f.pages == Cmp::kConflict) return "pages differ";
  if (f.au.cmp == Cmp::kConflict) return "authors differ";
  if (f.year_apart) return "year one apart";
  if (f.venue == Cmp::kConflict) return "venue differ";
  if (f.au.cmp == Cmp::kUnknown) return "no authors to compare";
  return "too little of the citation agrees";
}

// `enabled[k]` switches rule k on. A pair that shares an identifier, its
// title or its main title and is not joined is close: its reason is set.
Verdict judge(const Record& a, const Record& b, const std::vector<bool>& enabled,
              std::string* evidence_out) {
  Verdict v;
  if (const char* why = contradiction(a, b)) {
    const bool close = (!a.doi.empty() && a.doi == b.doi) ||
                       (!a.pmid.empty() && a.pmid == b.pmid) ||
                       (!a.compact.empty() && a.compact == b.compact);
    if (close) v.reason = why;
    if (close && evidence_out != nullptr) *evidence_out = evidence(a, b);
    return v;
  }
  const Facts f = compare(a, b);
  for (std::size_t k = 0; k < kRuleCount; ++k) {
    if (enabled[k] && kRules[k].holds(f)) {
      v.rule = kRules[k].name;
      break;
    }
  }
  if (v.rule == nullptr && (ids_agree(f) || f.title == kExact || f.title == kNear || f.main_title))
    v.reason = held_apart(f);
  if (evidence_out != nullptr && (v.rule != nullptr || v.reason != nullptr))
    *evidence_out = describe(f);
  return v;
}

std::string evidence(const Record& a, const Record& b) { return describe(compare(a, b)); }

std::vector<bool> enabled_rules(const std::vector<std::string>& off) {
  std::vector<bool> on(kRuleCount, true);
  for (std::size_t k = 0; k < kRuleCount; ++k) {
    on[k] = std::find(off.begin(), off.end(), kRules[k].name) == off.end();
  }
  return on;
}

}  // namespace morvanel_dedup::detail

namespace morvanel_dedup {

std::vector<std::string> rule_names() {
  std::vector<std::string> names;
  for (const detail::Rule& r : detail::kRules) names.emplace_back(r.name);
  return names;
}

}  // namespace morvanel_dedup
