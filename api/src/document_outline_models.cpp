/*
 * Converts the outline models to and from JSON with camelCase keys, unlike the snake_case keys of
 * the request bodies elsewhere. Each decode reads the same keys that its encode writes. Every
 * field is required except DocumentNode's parentId, which is read as optional and written only
 * when present. A reply missing any other key fails to decode as a whole instead of leaving a
 * field at a default.
 */
#include "orvale/api/document_outline_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// parentId is the only optional member; a node without one sits at the top of the outline, as the
// null parent of a move shows.
DocumentNode DocumentNode::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .parentId = r.optional<std::string>("parentId"),
      .position = r.required<std::int64_t>("position"),
      .depth = r.required<std::int64_t>("depth"),
      .path = r.required<std::string>("path"),
      .title = r.required<std::string>("title"),
      .synopsis = r.required<std::string>("synopsis"),
      .label = r.required<std::string>("label"),
      .status = r.required<std::string>("status"),
      .includeInCompile = r.required<bool>("includeInCompile"),
      .headingLevel = r.required<std::int64_t>("headingLevel"),
      .bodyMarkdown = r.required<std::string>("bodyMarkdown"),
      .rev = r.required<std::int64_t>("rev"),
      .wordCount = r.required<std::int64_t>("wordCount"),
      .targetWords = r.required<std::int64_t>("targetWords"),
  };
}

void DocumentNode::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  // An absent parent is left out, not written as null, which matches the optional read in decode.
  w.writeIfPresent("parentId", parentId);
  w.write("position", position);
  w.write("depth", depth);
  w.write("path", path);
  w.write("title", title);
  w.write("synopsis", synopsis);
  w.write("label", label);
  w.write("status", status);
  w.write("includeInCompile", includeInCompile);
  w.write("headingLevel", headingLevel);
  w.write("bodyMarkdown", bodyMarkdown);
  w.write("rev", rev);
  w.write("wordCount", wordCount);
  w.write("targetWords", targetWords);
}

DocumentNodesReply DocumentNodesReply::decode(const JSONObjectReader& r) {
  // The nodes key must be present; each element is decoded through DocumentNode::decode.
  return {r.required<std::vector<DocumentNode>>("nodes")};
}

void DocumentNodesReply::encode(JSONObjectWriter& w) const { w.write("nodes", nodes); }

// Every string is required, including details a pin may carry empty, such as locator, quote or
// note. A single pin always sends all five details, so they come back present.
DocumentSource DocumentSource::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .nodeId = r.required<std::string>("nodeId"),
      .itemKey = r.required<std::string>("itemKey"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.required<std::string>("year"),
      .attachmentKey = r.required<std::string>("attachmentKey"),
      .locator = r.required<std::string>("locator"),
      .quote = r.required<std::string>("quote"),
      .role = r.required<std::string>("role"),
      .note = r.required<std::string>("note"),
      .noteId = r.required<std::string>("noteId"),
      .position = r.required<std::int64_t>("position"),
  };
}

// The keys and their order match decode, so an encoded source can be read back by the same
// decoder.
void DocumentSource::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("nodeId", nodeId);
  w.write("itemKey", itemKey);
  w.write("title", title);
  w.write("creators", creators);
  w.write("year", year);
  w.write("attachmentKey", attachmentKey);
  w.write("locator", locator);
  w.write("quote", quote);
  w.write("role", role);
  w.write("note", note);
  w.write("noteId", noteId);
  w.write("position", position);
}

// The node id is kept on the note even though update and delete address notes through the document
// alone.
DocumentNote DocumentNote::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .nodeId = r.required<std::string>("nodeId"),
      .text = r.required<std::string>("text"),
      .position = r.required<std::int64_t>("position"),
  };
}

// All four fields are written unconditionally.
void DocumentNote::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("nodeId", nodeId);
  w.write("text", text);
  w.write("position", position);
}

}  // namespace orvale::api
