// libFuzzer harness for cited references: the input's lines are parsed as
// reference strings and linked to works.
//
// Checked for every input: a year is four digits, a DOI is lower case and
// starts "10."; works are numbered 1, 2, ... in order of first appearance;
// references with the same DOI share a work and every joined item shares
// the work of its partner, with evidence exactly where it joined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cited_link.h"
#include "cited_parse.h"
#include "fuzz_check.h"

namespace {

void noInterrupt() {}

void checkRef(const morvanel_cited::CitedRef& ref) {
  check(ref.year.empty() || ref.year.size() == 4, "a year is not four digits");
  for (const std::string* d : {&ref.doi, &ref.doi2}) {
    if (d->empty()) continue;
    check(d->compare(0, 3, "10.") == 0, "a DOI does not start 10.");
    for (const char c : *d) check(!(c >= 'A' && c <= 'Z'), "a DOI is not lower case");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<morvanel_cited::CitedRef> refs;
  const bool periods = size % 2 == 1 || morvanel_cited::periodSeparated(input);
  for (std::string_view raw : morvanel_cited::splitReferences(input, periods)) {
    refs.push_back(morvanel_cited::parseReference(raw));
    checkRef(refs.back());
  }
  morvanel_cited::LinkItems items;
  for (const auto& r : refs) {
    items.author.push_back(r.author);
    items.year.push_back(r.year);
    items.source.push_back(r.source);
    items.alt_source.push_back(r.title);
    items.volume.push_back(r.volume);
    items.page.push_back(r.page);
    items.doi.push_back(r.doi);
    items.doi2.push_back(r.doi2);
    items.lens.push_back(r.lens);
  }
  const morvanel_cited::AbbrevTable table{{"Journal of the American Chemical Society"},
                                          {"J. Am. Chem. Soc."}};
  const morvanel_cited::LinkResult res = morvanel_cited::linkCited(items, table, &noInterrupt);
  check(res.work.size() == refs.size(), "one work per reference");
  std::int32_t next = 1;
  std::unordered_map<std::string, std::int32_t> by_doi;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    check(res.work[i] >= 1 && res.work[i] <= next, "works are not numbered by first appearance");
    if (res.work[i] == next) ++next;
    if (res.partner[i] >= 0) {
      check(static_cast<std::size_t>(res.partner[i]) < refs.size(), "a partner out of range");
      check(res.work[res.partner[i]] == res.work[i], "an item apart from its partner's work");
    }
    check(morvanel_cited::linkEvidence(items, res, i).empty() == (res.partner[i] < 0),
          "evidence without a join, or a join without evidence");
    if (refs[i].doi.empty()) continue;
    auto [hit, fresh] = by_doi.emplace(refs[i].doi, res.work[i]);
    check(fresh || hit->second == res.work[i], "one DOI in two works");
  }
  return 0;
}
