/*
 * Converts catalogue trees between JSON and their structs: a tree holds its top-level nodes and a
 * pair of counts, and each node holds child nodes and manuscripts. Node decoding goes through
 * decodeAt, so each nested level carries its depth, and a node deeper than kMaxCatalogueNodeDepth
 * is noted and refused with a SizeRefusalError. Missing optional node fields decode to empty
 * values, while ids and both counts are required. Encoding writes every field, empty ones
 * included.
 */
#include "orvale/api/catalogue_tree.hpp"

#include "orvale/api/json_coding.hpp"
#include "reply_refusal.hpp"

namespace orvale::api {

CatalogueTreeManuscript CatalogueTreeManuscript::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .referenceCode = r.required<std::string>("reference_code"),
      .itemKey = r.required<std::string>("item_key"),
  };
}

void CatalogueTreeManuscript::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("reference_code", referenceCode);
  w.write("item_key", itemKey);
}

// Top-level nodes start at depth 1, so with a limit of 3 a grandchild at depth 3 passes and its
// child at depth 4 is refused.
CatalogueNode CatalogueNode::decode(const JSONObjectReader& r) { return decodeAt(r, 1); }

CatalogueNode CatalogueNode::decodeAt(const JSONObjectReader& r, std::size_t depth) {
  // The check comes before any field is read, so the refusal carries the path of the first node
  // past the limit.
  if (depth > kMaxCatalogueNodeDepth) {
    const SizeRefusalError refusal(
        r.path(), "catalogue nodes are nested more than " + std::to_string(kMaxCatalogueNodeDepth) + " levels deep");
    detail::noteRefusal(refusal.what());
    throw refusal;
  }
  CatalogueNode node{
      .id = r.required<std::string>("id"),
      .title = r.defaulted<std::string>("title", ""),
      .level = r.defaulted<std::string>("level", ""),
      .referenceCode = r.defaulted<std::string>("reference_code", ""),
      .alternativeNames = r.defaulted<std::vector<std::string>>("alternative_names", {}),
      .children = {},
      .manuscripts = {},
  };
  // Children are walked here rather than through the generic list coder so the depth travels.
  if (const Json* children = r.find("children"); children && !children->is_null()) {
    // A "children" key that is missing or null leaves the list empty, and any other non-array is a
    // DecodingError at this path.
    const CodingPath childrenPath = r.path().appending("children");
    if (!children->is_array())
      throw DecodingError(childrenPath, std::string("expected an array, found ") + describeKind(*children));
    node.children.reserve(children->size());
    std::size_t i = 0;
    for (const auto& child : *children) {
      // Each child's index is appended to the path, so a failure in the third child names index 2.
      const CodingPath childPath = childrenPath.appending(i++);
      node.children.push_back(decodeAt(JSONObjectReader(child, childPath), depth + 1));
    }
  }
  node.manuscripts = r.defaulted<std::vector<CatalogueTreeManuscript>>("manuscripts", {});
  return node;
}

void CatalogueNode::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("level", level);
  // Empty children and manuscripts lists are written rather than skipped, so every key is always
  // present.
  w.write("children", children);
  w.write("manuscripts", manuscripts);
  w.write("reference_code", referenceCode);
  w.write("alternative_names", alternativeNames);
}

CatalogueTree::Counts CatalogueTree::Counts::decode(const JSONObjectReader& r) {
  // Both counts are required; either one missing fails the whole tree's decode.
  return {r.required<std::int64_t>("nodes"), r.required<std::int64_t>("manuscripts")};
}

void CatalogueTree::Counts::encode(JSONObjectWriter& w) const {
  w.write("nodes", nodes);
  w.write("manuscripts", manuscripts);
}

CatalogueTree CatalogueTree::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<CatalogueNode>>("nodes"), r.required<Counts>("counts")};
}

void CatalogueTree::encode(JSONObjectWriter& w) const {
  w.write("nodes", nodes);
  w.write("counts", counts);
}

}  // namespace orvale::api
