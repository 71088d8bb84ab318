// The streaming pass of xml_rows.h over libxml2's xmlTextReader.
#include "xml_rows.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace morvanel_xml {

namespace {

// The paths as a tree of names: node 0 is the record.
struct Trie {
  struct Node {
    std::unordered_map<std::string, int> kids;
    int any = -1;  // the child for "*"
    bool text = false;
    bool row = false;  // the elements here are rows
    std::vector<int> attributes;
  };
  std::vector<Node> nodes{Node{}};
  std::vector<std::string> paths{""};

  int child(int at, std::string_view name) const {
    const Node& n = nodes[static_cast<std::size_t>(at)];
    auto hit = n.kids.find(std::string(name));
    return hit != n.kids.end() ? hit->second : n.any;
  }

  int add(int at, const std::string& step) {
    int found = step == "*" ? nodes[static_cast<std::size_t>(at)].any : -1;
    if (step != "*") {
      auto hit = nodes[static_cast<std::size_t>(at)].kids.find(step);
      if (hit != nodes[static_cast<std::size_t>(at)].kids.end()) found = hit->second;
    }
    if (found >= 0) return found;
    const int id = static_cast<int>(nodes.size());
    const std::string& up = paths[static_cast<std::size_t>(at)];
    paths.push_back(up.empty() ? step : up + "/" + step);
    nodes.emplace_back();
    if (step == "*") {
      nodes[static_cast<std::size_t>(at)].any = id;
    } else {
      nodes[static_cast<std::size_t>(at)].kids.emplace(step, id);
    }
    return id;
  }
};

Trie build_trie(const RowQuery& query) {
  Trie t;
  for (std::size_t i = 0; i < query.paths.size(); ++i) {
    int at = 0;
    std::size_t start = 0;
    const std::string& p = query.paths[i];
    while (start <= p.size()) {
      std::size_t end = p.find('/', start);
      if (end == std::string::npos) end = p.size();
      at = t.add(at, p.substr(start, end - start));
      start = end + 1;
    }
    Trie::Node& n = t.nodes[static_cast<std::size_t>(at)];
    n.row = true;
    n.text = n.text || (i < query.text.size() && query.text[i]);
    if (i < query.path_attributes.size()) {
      for (int a : query.path_attributes[i]) n.attributes.push_back(a);
    }
  }
  return t;
}

struct ReaderFree {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

// libxml2's words as xml2 gives them: the message without its line feed,
// then the error's code.
std::string error_text(const xmlError* e) {
  std::string msg = e->message != nullptr ? e->message : "XML parse error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg + " [" + std::to_string(e->code) + "]";
}

void on_error(void* arg, xmlErrorPtr e) {
  if (e == nullptr) return;
  Rows* rows = static_cast<Rows*>(arg);
  if (e->level == XML_ERR_FATAL) {
    if (rows->error.empty()) rows->error = error_text(e);
  } else {
    rows->warnings.push_back(error_text(e));
  }
}

// An element open in a record: its row (0 for one that is none), the row
// of it or its nearest ancestor that is one, its node in the trie (-1 for
// none) and where its text starts in the arena.
struct Open {
  int depth;
  std::int64_t row;
  std::int64_t owner;
  int node;
  bool text;
  bool paren;
  std::uint64_t start;
};

class Walker {
 public:
  Walker(const RowQuery& query, Rows& rows) : query_(query), rows_(rows), trie_(build_trie(query)) {
    rows_.node_paths.assign(trie_.paths.begin() + 1, trie_.paths.end());
    rows_.attributes.resize(query.attributes.size());
  }

  // Reads every node; false when libxml2 stopped on an error.
  bool run(xmlTextReader* reader) {
    int status = xmlTextReaderRead(reader);
    while (status == 1 && !rows_.nested && !rows_.too_long && rows_.error.empty()) {
      bool skip = false;
      switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT:
          skip = start(reader);
          break;
        case XML_READER_TYPE_END_ELEMENT:
          end(xmlTextReaderDepth(reader));
          break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
          if (collecting_ > 0) append(xmlTextReaderConstValue(reader));
          break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
          if (collecting_ > 0) entity(reader);
          break;
        default:
          break;
      }
      status = skip ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
    }
    return status == 0 || rows_.nested || rows_.too_long;
  }

 private:
  const RowQuery& query_;
  Rows& rows_;
  Trie trie_;
  std::vector<std::string> outside_;  // absolute paths of the open elements above records
  std::vector<Open> open_;            // elements open in the current record
  std::unordered_map<std::string, int> name_ids_;
  int collecting_ = 0;

  void append(const xmlChar* s) {
    if (s != nullptr) rows_.arena.append(reinterpret_cast<const char*>(s));
  }

  // The text of an entity where it is referenced, from its declaration:
  // the same text libxml2 gives for the reference in a tree, with the
  // parenthesised elements read as elsewhere.
  void entity(xmlTextReader* reader) {
    xmlNode* n = xmlTextReaderCurrentNode(reader);
    if (n != nullptr) append_node(n);
  }

  void append_node(const xmlNode* n) {
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        append(n->content);
        break;
      case XML_ELEMENT_NODE: {
        const std::string_view name(reinterpret_cast<const char*>(n->name));
        const bool paren = n->properties == nullptr && n->children != nullptr &&
                           std::find(query_.parenthesised.begin(), query_.parenthesised.end(),
                                     name) != query_.parenthesised.end();
        if (paren) rows_.arena.push_back('(');
        for (const xmlNode* c = n->children; c != nullptr; c = c->next) append_node(c);
        if (paren) rows_.arena.push_back(')');
        break;
      }
      case XML_ENTITY_REF_NODE: {
        const xmlEntity* e = xmlGetDocEntity(n->doc, n->name);
        if (e == nullptr) break;
        for (const xmlNode* c = e->children; c != nullptr; c = c->next) append_node(c);
        break;
      }
      default:
        break;
    }
  }

  static std::string_view name_of(xmlTextReader* reader) {
    const xmlChar* n = xmlTextReaderConstName(reader);
    return n != nullptr ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
  }

  std::int32_t name_id(std::string_view name) {
    auto hit = name_ids_.find(std::string(name));
    if (hit != name_ids_.end()) return hit->second;
    rows_.names.emplace_back(name);
    const auto id = static_cast<std::int32_t>(rows_.names.size());
    name_ids_.emplace(std::string(name), id);
    return id;
  }

  // A span of `arena` from `offset` to its end; false when too long.
  bool close_span(Span& s, const std::string& arena, std::uint64_t offset) {
    const std::uint64_t length = arena.size() - offset;
    if (length > 0x7fffffffu) {
      rows_.too_long = true;
      return false;
    }
    s.offset = offset;
    s.length = static_cast<std::uint32_t>(length);
    return true;
  }

  void attribute(xmlTextReader* reader, int a) {
    const std::string& name = query_.attributes[static_cast<std::size_t>(a)];
    xmlChar* v = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name.c_str()));
    if (v == nullptr) return;
    const std::uint64_t offset = rows_.attribute_arena.size();
    rows_.attribute_arena.append(reinterpret_cast<const char*>(v));
    xmlFree(v);
    AttributeColumn& column = rows_.attributes[static_cast<std::size_t>(a)];
    Span s;
    if (!close_span(s, rows_.attribute_arena, offset)) return;
    column.row.push_back(static_cast<std::int64_t>(rows_.record.size()));
    column.value.push_back(s);
  }

  std::int64_t add_row(xmlTextReader* reader, std::string_view name, int node,
                       std::int64_t parent) {
    rows_.record.push_back(static_cast<std::int64_t>(rows_.at_record_path.size()));
    rows_.parent.push_back(parent);
    rows_.node.push_back(node);
    rows_.name.push_back(name_id(name));
    rows_.text.emplace_back();
    for (int a : trie_.nodes[static_cast<std::size_t>(node)].attributes) attribute(reader, a);
    return static_cast<std::int64_t>(rows_.record.size());
  }

  bool is_record(std::string_view name, const std::string& path) const {
    if (!query_.record_name.empty() && name == query_.record_name) return true;
    return std::find(query_.record_paths.begin(), query_.record_paths.end(), path) !=
           query_.record_paths.end();
  }

  bool parenthesised(xmlTextReader* reader, std::string_view name) const {
    if (collecting_ == 0 || xmlTextReaderHasAttributes(reader) == 1) return false;
    return std::find(query_.parenthesised.begin(), query_.parenthesised.end(), name) !=
           query_.parenthesised.end();
  }

  // An element starts; true to skip what is inside it.
  bool start(xmlTextReader* reader) {
    const int depth = xmlTextReaderDepth(reader);
    const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    const std::string_view name = name_of(reader);
    if (open_.empty()) {
      while (static_cast<int>(outside_.size()) > depth) outside_.pop_back();
      std::string path = (outside_.empty() ? std::string() : outside_.back()) + "/";
      path.append(name);
      if (!is_record(name, path)) {
        if (!empty) outside_.push_back(std::move(path));
        return false;
      }
      rows_.at_record_path.push_back(std::find(query_.record_paths.begin(), query_.record_paths.end(),
                                               path) != query_.record_paths.end());
      const std::int64_t row = add_row(reader, name, 0, 0);
      open_.push_back({depth, row, row, 0, false, false, 0});
      if (empty) end(depth);
      return false;
    }
    if (!query_.record_name.empty() && name == query_.record_name) {
      rows_.nested = true;
      return true;
    }
    const Open& up = open_.back();
    const int node = up.depth == depth - 1 && up.node >= 0 ? trie_.child(up.node, name) : -1;
    if (node < 0 && collecting_ == 0) return true;
    const bool paren = !empty && parenthesised(reader, name);
    if (paren) rows_.arena.push_back('(');
    Open o{depth, 0, up.owner, node, false, paren, rows_.arena.size()};
    if (node >= 0 && trie_.nodes[static_cast<std::size_t>(node)].row) {
      o.row = add_row(reader, name, node, up.owner);
      o.owner = o.row;
      o.text = trie_.nodes[static_cast<std::size_t>(node)].text;
      o.start = rows_.arena.size();
      if (o.text) ++collecting_;
    }
    open_.push_back(o);
    if (empty) end(depth);
    return false;
  }

  void end(int depth) {
    if (open_.empty() || open_.back().depth != depth) return;
    const Open o = open_.back();
    open_.pop_back();
    if (o.text) {
      --collecting_;
      close_span(rows_.text[static_cast<std::size_t>(o.row - 1)], rows_.arena, o.start);
    }
    if (o.paren) rows_.arena.push_back(')');
  }
};

}  // namespace

Rows read_rows(std::string_view xml, const RowQuery& query) {
  Rows rows;
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) {
    rows.error = "input larger than 2 GB";
    return rows;
  }
  int options = XML_PARSE_NONET;
  // Only a file that declares entities can make a few hundred bytes expand
  // to gigabytes of text: such a file keeps libxml2's limits.
  if (query.huge && xml.find("<!ENTITY") == std::string_view::npos) options |= XML_PARSE_HUGE;
  std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", options));
  if (!reader) {
    rows.error = "the XML reader could not start";
    return rows;
  }
  xmlTextReaderSetStructuredErrorHandler(reader.get(), on_error, &rows);
  // Room for the text of every element and for an element every 16 bytes,
  // more than most inputs need: the parts never written stay address space
  // and are never made resident, and growing the arena or the rows by
  // copying them whole, with old and new held at once, is avoided.
  rows.arena.reserve(xml.size());
  const std::size_t room = xml.size() / 16;
  rows.record.reserve(room);
  rows.parent.reserve(room);
  rows.node.reserve(room);
  rows.name.reserve(room);
  rows.text.reserve(room);
  Walker walk(query, rows);
  if (!walk.run(reader.get()) && rows.error.empty()) {
    const xmlError* e = xmlGetLastError();
    rows.error = e != nullptr ? error_text(e) : "the XML is not well formed";
  }
  return rows;
}

}  // namespace morvanel_xml
