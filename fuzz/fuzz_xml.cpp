// libFuzzer harness for the XML record reader (xml_rows.h), over the paths
// the EndNote and PubMed XML readers ask for. Checked for every input, with
// and without libxml2's HUGE option (which the core lifts for an input that
// declares entities):
//   - every row has a record, a name and a node, and its parent is an
//     earlier row of the same record (none for the record's own row);
//   - every text and attribute lies inside its arena;
//   - the text of an element that keeps its text lies inside its parent's,
//     when the parent keeps its text too (the text of an element is its
//     descendants' text, gathered once);
//   - records are numbered in order, each from its own row;
//   - reading the same input twice gives the same rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "xml_rows.h"

namespace {

using morvanel_xml::Rows;
using morvanel_xml::RowQuery;
using morvanel_xml::Span;

RowQuery endnote_query() {
  RowQuery s;
  s.paths = {"*",         "ref-type",         "titles/*", "dates/*",
             "dates/*/*", "contributors/*/*", "urls/*/*", "keywords/*"};
  s.text = {true, false, true, true, true, true, true, true};
  s.attributes = {"name"};
  s.path_attributes = {{}, {0}, {}, {}, {}, {}, {}, {}};
  s.record_paths = {"/xml/records/record"};
  s.record_name = "record";
  return s;
}

RowQuery pubmed_query() {
  RowQuery s;
  s.paths = {"MedlineCitation", "MedlineCitation/Article/ArticleTitle",
             "MedlineCitation/Article/Abstract/AbstractText",
             "MedlineCitation/MeshHeadingList/MeshHeading/*"};
  s.text = {false, true, true, true};
  s.attributes = {"Status", "Label", "MajorTopicYN"};
  s.path_attributes = {{0}, {}, {1}, {2}};
  s.record_paths = {"/PubmedArticleSet/PubmedArticle", "/PubmedArticleSet/PubmedBookArticle"};
  s.parenthesised = {"sup", "sub"};
  return s;
}

bool inside(const Span& s, std::size_t size) {
  return s.missing() || (s.offset <= size && s.length <= size - s.offset);
}

void check_rows(const Rows& r) {
  const std::size_t n = r.record.size();
  check(r.parent.size() == n && r.node.size() == n && r.name.size() == n && r.text.size() == n,
        "row columns differ in length");
  std::int64_t records = 0;
  for (std::size_t i = 0; i < n; ++i) {
    check(r.name[i] >= 1 && static_cast<std::size_t>(r.name[i]) <= r.names.size(),
          "a row has no name");
    check(r.node[i] >= 0 && static_cast<std::size_t>(r.node[i]) <= r.node_paths.size(),
          "a row has no node");
    check(inside(r.text[i], r.arena.size()), "a text runs past the arena");
    if (r.parent[i] == 0) {
      check(r.node[i] == 0 && r.record[i] == ++records, "a record row is out of order");
      continue;
    }
    check(r.node[i] > 0 && r.parent[i] >= 1 && static_cast<std::size_t>(r.parent[i]) <= i,
          "a parent is not an earlier row");
    const auto up = static_cast<std::size_t>(r.parent[i] - 1);
    check(r.record[up] == r.record[i], "a parent is in another record");
    const Span& t = r.text[i];
    const Span& u = r.text[up];
    if (!t.missing() && !u.missing()) {
      check(t.offset >= u.offset && t.offset + t.length <= u.offset + u.length,
            "a text lies outside its parent's");
    }
  }
  check(static_cast<std::size_t>(records) == r.at_record_path.size(), "records are miscounted");
  for (const auto& column : r.attributes) {
    check(column.row.size() == column.value.size(), "an attribute column differs in length");
    for (std::size_t i = 0; i < column.row.size(); ++i) {
      check(column.row[i] >= 1 && static_cast<std::size_t>(column.row[i]) <= n &&
                (i == 0 || column.row[i] > column.row[i - 1]),
            "an attribute's rows are out of order");
      check(!column.value[i].missing() && inside(column.value[i], r.attribute_arena.size()),
            "an attribute runs past its arena");
    }
  }
}

bool same(const Rows& a, const Rows& b) {
  if (a.record != b.record || a.parent != b.parent || a.node != b.node || a.name != b.name ||
      a.names != b.names || a.arena != b.arena || a.error != b.error) {
    return false;
  }
  for (std::size_t i = 0; i < a.text.size(); ++i) {
    if (a.text[i].offset != b.text[i].offset || a.text[i].length != b.text[i].length) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (RowQuery query : {endnote_query(), pubmed_query()}) {
    for (bool huge : {false, true}) {
      query.huge = huge;
      const Rows rows = morvanel_xml::read_rows(xml, query);
      check_rows(rows);
      check(same(rows, morvanel_xml::read_rows(xml, query)), "a second reading differs");
    }
  }
  return 0;
}
