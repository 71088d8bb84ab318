// Repeated fields of a BibTeX entry: list fields joined, others last-wins.
#include <algorithm>
#include <cstdint>

#include "bib_core.h"
#include "bytes.h"

namespace morvanel_bib {

namespace {

// Joins the values of fields order[from] to order[to - 1] (in input order),
// trimmed, blank ones left out, with "; " into the scanner's storage.
std::string_view join_values(const std::vector<BibField>& fields,
                             const std::vector<std::uint32_t>& order, std::size_t from,
                             std::size_t to, BibScanner& sc) {
  std::string& joined = sc.owned.emplace_back();
  for (std::size_t k = from; k < to; ++k) {
    const std::string_view v = morvanel_bytes::trim_view(fields[order[k]].value);
    if (v.empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined.append(v);
  }
  return joined;
}

// Merges the repeated names of one entry; `order` and `drop` are buffers
// reused across entries. Returns whether the entry had any.
bool merge_entry(BibEntry& e, std::size_t index, BibScanner& sc,
                 const std::vector<std::string>& list_names, std::vector<std::uint32_t>& order,
                 std::vector<char>& drop, std::vector<RepeatedField>& repeated) {
  std::vector<BibField>& fields = e.fields;
  const std::size_t n = fields.size();
  order.resize(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return fields[a].name < fields[b].name;
  });
  drop.assign(n, 0);
  bool any = false;
  const std::size_t reported = repeated.size();
  for (std::size_t from = 0; from < n;) {
    std::size_t to = from + 1;
    while (to < n && fields[order[to]].name == fields[order[from]].name) ++to;
    if (to - from > 1) {
      any = true;
      BibField& first = fields[order[from]];
      if (std::binary_search(list_names.begin(), list_names.end(), first.name)) {
        first.value = join_values(fields, order, from, to, sc);
      } else {
        first.value = fields[order[to - 1]].value;
        repeated.push_back(RepeatedField{index, std::string(first.name), order[from]});
      }
      for (std::size_t k = from + 1; k < to; ++k) drop[order[k]] = 1;
    }
    from = to;
  }
  if (!any) return false;
  // The entry's reports in the order its fields first appear.
  std::sort(repeated.begin() + static_cast<std::ptrdiff_t>(reported), repeated.end(),
            [](const RepeatedField& a, const RepeatedField& b) { return a.field < b.field; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (drop[k]) continue;
    if (kept != k) fields[kept] = std::move(fields[k]);
    ++kept;
  }
  fields.resize(kept);
  return true;
}

}  // namespace

std::vector<RepeatedField> merge_repeated(std::vector<BibEntry>& entries, BibScanner& sc,
                                          const std::vector<std::string>& list_names) {
  std::vector<RepeatedField> repeated;
  std::vector<std::uint32_t> order;
  std::vector<char> drop;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].fields.size() < 2) continue;
    merge_entry(entries[i], i, sc, list_names, order, drop, repeated);
  }
  return repeated;
}

}  // namespace morvanel_bib
