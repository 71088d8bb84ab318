// Linking cited references (and the records of a table) to cited works:
// one work per DOI or Lens id, and otherwise per first author, year,
// volume and page under sources that name the same journal, abbreviated
// or in full.
#ifndef MORVANEL_CITED_LINK_H
#define MORVANEL_CITED_LINK_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_cited {

// One value per item; an empty view is a missing value. `alt_source` is a
// second name of the same source (a record's abbreviated journal).
struct LinkItems {
  std::vector<std::string_view> author, year, source, alt_source, volume, page, doi, doi2, lens;
};

// Journal titles in full with their abbreviations, as pairs of views.
struct AbbrevTable {
  std::vector<std::string_view> full, abbrev;
};

// How an item joined its work, in rising order of looseness.
enum class Rule : int {
  kAlone = 0,             // first item of its work
  kDoi = 1,               // the same DOI
  kLens = 2,              // the same Lens id
  kFullCitation = 3,      // author, year, volume and page, agreeing sources
  kAuthorYearVolume = 4,  // one side without a page, the only candidate
  kAuthorYearSource = 5,  // one side without a volume, the only candidate
  kSameCitation = 6,      // author, year, source, volume and page alike, some missing
  kAdjacentYear = 7       // author, volume, page and sources agree, years one apart
};

struct LinkResult {
  std::vector<std::int32_t> work;     // 1-based, in order of first appearance
  std::vector<std::int32_t> rule;     // Rule
  std::vector<std::int64_t> partner;  // the item it joined (0-based), or -1
  // The normalised fields the rules compared, as 0-based indices into the
  // key lists (-1 for none): author into author_keys, volume and page into
  // number_keys, source into source_keys.
  std::vector<std::int32_t> author, volume, page, source;
  std::vector<std::string> author_keys, number_keys, source_keys;
};

// "SMITH J" from "Smith J", "SMITH JA", "Smith, John" or "Smith, J.-A.".
std::string authorKey(std::string_view author);
// Upper-case ASCII words without stop words: "J AM CHEM SOC".
std::string sourceKey(std::string_view source);
// "12" from "12", "V12" or "12 LNCS"; "E123" from "e123"; "34" from "034".
std::string numberKey(std::string_view value);
// Whether one source, as words of sourceKey(), abbreviates the other: each
// of its words a prefix or contraction of a word of the other, in order,
// starting with the first.
bool abbreviates(std::string_view abbrev, std::string_view full);

// The evidence of the join of `item` to its partner, as the fields that
// agreed: "doi=10.1/x", "lens=...", or "author=SMITH J; year=2001;
// volume=12|12; page=34|34; source=J AM CHEM SOC~JOURNAL AMERICAN CHEMICAL
// SOCIETY" (both years, "2006|2007", where they differ). Empty for an item
// that joined nothing.
std::string linkEvidence(const LinkItems& items, const LinkResult& result, std::size_t item);

// Links the items; `interrupt` is called now and then and may throw.
LinkResult linkCited(const LinkItems& items, const AbbrevTable& table, void (*interrupt)());

}  // namespace morvanel_cited

#endif
