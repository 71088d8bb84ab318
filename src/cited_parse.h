// Cited-reference strings as the citation databases write them, read into
// fields: first author, year, source, volume, first page, DOI and title.
#ifndef MORVANEL_CITED_PARSE_H
#define MORVANEL_CITED_PARSE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanel_cited {

// The shapes a reference string comes in.
enum class Form : int {
  kWos = 0,        // "Smith J, 2001, J AM CHEM SOC, V12, P34, DOI 10.x"
  kScopusNew = 1,  // "Smith, John, Title, Source, 12, 3, pp. 34-40, (2001)"
  kScopusOld = 2,  // "Smith, J., Jones, K., Title (2001) Source, 12 (3), pp. 34-40"
  kLens = 3,       // a Lens id, "003-535-885-310-778"
  kOther = 4       // no year or author to be found
};

struct CitedRef {
  Form form = Form::kOther;
  std::string author;  // first author as written
  std::string year;    // four digits, or empty
  std::string source;  // journal or book as written
  std::string volume;  // as written, without the "V"
  std::string page;    // first page or article number, without "P" or "pp."
  std::string doi;     // lower case, without resolver prefix; the first of two
  std::string doi2;    // the second spelling of a bracketed pair, when it differs
  std::string title;   // Scopus only
  std::string lens;    // a Lens id, the whole of a Lens reference
};

// The reference strings of one field. Web of Science tagged and tab-delimited
// exports and Scopus join them with ";"; a WoS BibTeX field ends each with a
// period before the next begins. `bib_periods` asks for the period split.
std::vector<std::string_view> splitReferences(std::string_view field, bool bib_periods);

// Whether a field ends each reference with a period, as Web of Science
// BibTeX writes them: no "; " between references, and a period followed by
// the next reference's "Author, YEAR,".
bool periodSeparated(std::string_view field);

// Reads one reference string, telling its form from its shape.
CitedRef parseReference(std::string_view text);

// A DOI as a comparable key: lower case, without "https://doi.org/",
// "doi:" or trailing punctuation; empty when it does not start "10.".
std::string cleanDoi(std::string_view text);

}  // namespace morvanel_cited

#endif
