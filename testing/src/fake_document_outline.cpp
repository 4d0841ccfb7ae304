// The fake documents' outline: nodes with body revisions (a save from a stale revision is refused
// with 409 and the service's revision and body), pinned sources and notes.

#include <algorithm>
#include <sstream>

#include "fake_documents_state.hpp"

namespace orvale::testkit::fake_documents {

namespace {

using fake_json::jsonReply;
using fake_json::objectBody;
using fake_json::queryValue;
using fake_json::Refused;
using fake_json::textMember;
using State = FakeDocuments::State;

// Serves a fake document's outline: the node tree, each node's pinned sources and its notes, all
// held in the Document that outlineRoute fetches by connection and document id. Nodes are stored
// flat, each with a parent id and a position among siblings. childrenOf orders siblings by
// position, placeNode renumbers them 0, 1, 2… after each create, move or split, and nodesJSON
// walks depth first to build paths such as "1.2". Writes are read through outlineBody, and integer
// members through outlineInteger, which refuses anything but a JSON integer with 422.
std::int64_t outlineInteger(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) throw Refused{422, "\"" + key + "\" must be an integer."};
  return it->get<std::int64_t>();
}

// Writes carry the connection in the query and, with a body, in the body too: both or neither,
// and the same.
Json outlineBody(const Request& request) {
  Json body = objectBody(request);
  auto inQuery = queryValue(request, "connection_id");
  auto it = body.find("connection_id");
  std::optional<std::string> inBody;
  // A connection_id that is not a string is compared as fixed text, so the request is refused
  // unless the query carries exactly that text.
  if (it != body.end()) inBody = it->is_string() ? it->get<std::string>() : "<not a string>";
  if (inQuery != inBody) throw Refused{422, "The connection differs between query and body."};
  return body;
}

void requireNoBody(const Request& request) {
  // Any body bytes, or any Content-Type header at all, give 400.
  if (!request.body.empty() || request.headers.get("Content-Type")) throw Refused{400, "No body expected."};
}

std::int64_t wordsIn(const std::string& text) {
  std::istringstream words(text);
  std::int64_t count = 0;
  // Counts whitespace-separated runs: "a  b\nc" gives 3, and an empty body gives 0.
  for (std::string word; words >> word;) ++count;
  return count;
}

OutlineNode& nodeOf(Document& d, const std::string& id) {
  for (auto& n : d.nodes)
    if (n.id == id) return n;
  throw Refused{404, "No such node."};
}

// The children of a parent (none: the top level) in position order.
std::vector<OutlineNode*> childrenOf(Document& d, const std::optional<std::string>& parentId) {
  std::vector<OutlineNode*> children;
  for (auto& n : d.nodes)
    if (n.parentId == parentId) children.push_back(&n);
  std::stable_sort(children.begin(), children.end(),
                   [](const OutlineNode* a, const OutlineNode* b) { return a->position < b->position; });
  return children;
}

// Puts `node` among its parent's children at `position` and numbers them again from 0.
void placeNode(Document& d, const std::string& nodeId, std::int64_t position) {
  auto& node = nodeOf(d, nodeId);
  auto siblings = childrenOf(d, node.parentId);
  std::erase(siblings, &node);
  // The node is removed first, so position counts among the other siblings. It is clamped, so with
  // two other siblings 7 places the node last and -1 places it first.
  auto at = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(siblings.size()));
  siblings.insert(siblings.begin() + at, &node);
  for (std::size_t i = 0; i < siblings.size(); ++i) siblings[i]->position = static_cast<std::int64_t>(i);
}

void appendNodesJSON(Document& d, const std::optional<std::string>& parentId, std::int64_t depth,
                     const std::string& parentPath, Json& out) {
  for (auto* n : childrenOf(d, parentId)) {
    // Paths join 1-based positions with dots: the second child of the first top-level node is
    // "1.2".
    std::string path = parentPath + std::to_string(n->position + 1);
    Json node{{"id", n->id},
              {"parentId", n->parentId ? Json(*n->parentId) : Json(nullptr)},
              {"position", n->position},
              {"depth", depth},
              {"path", path},
              {"title", n->title},
              {"synopsis", n->synopsis},
              {"label", n->label},
              {"status", n->status},
              {"includeInCompile", n->includeInCompile},
              {"headingLevel", n->headingLevel},
              {"bodyMarkdown", n->body},
              {"rev", n->rev},
              {"wordCount", wordsIn(n->body)},
              {"targetWords", n->targetWords}};
    out.push_back(std::move(node));
    // Recursing right after each node puts its whole subtree before its next sibling.
    appendNodesJSON(d, n->id, depth + 1, path + ".", out);
  }
}

// The whole outline, depth first.
Json nodesJSON(Document& d) {
  Json nodes = Json::array();
  appendNodesJSON(d, std::nullopt, 0, "", nodes);
  return nodes;
}

Json nodeJSON(Document& d, const std::string& id) {
  // The whole outline is built so that the node carries its depth and path.
  for (auto& node : nodesJSON(d))
    if (node["id"] == id) return node;
  throw Refused{404, "No such node."};
}

Json pinJSON(const Pin& p) {
  // The title is built from the item key, and creators and year are the same constant texts for
  // every pin.
  return {{"id", p.id},
          {"nodeId", p.nodeId},
          {"itemKey", p.itemKey},
          {"title", "Title of " + p.itemKey},
          {"creators", "Doe, J."},
          {"year", "1901"},
          {"attachmentKey", p.attachmentKey},
          {"locator", p.locator},
          {"quote", p.quote},
          {"role", p.role},
          {"note", p.note},
          {"noteId", p.noteId},
          {"position", p.position}};
}

Json noteJSON(const Note& n) {
  return {{"id", n.id}, {"nodeId", n.nodeId}, {"text", n.text}, {"position", n.position}};
}

Response createNode(const Request& request, State& state, Document& d) {
  Json body = outlineBody(request);
  OutlineNode node{.id = state.newOutlineId('n'), .title = textMember(body, "title")};
  // The default position is the node count, which is never below the sibling count, so placeNode
  // clamps it to the end.
  std::int64_t position = static_cast<std::int64_t>(d.nodes.size());
  if (body.contains("parent_id")) node.parentId = textMember(body, "parent_id");
  // An after_id or before_id anchor replaces parent_id with the anchor's parent, and after_id wins
  // when both are given.
  if (body.contains("after_id")) {
    auto& after = nodeOf(d, textMember(body, "after_id"));
    node.parentId = after.parentId;
    position = after.position + 1;
  } else if (body.contains("before_id")) {
    auto& before = nodeOf(d, textMember(body, "before_id"));
    node.parentId = before.parentId;
    position = before.position;
  }
  // This checks that the parent exists before the node is stored, so an unknown parent gives 404
  // and adds nothing.
  if (node.parentId) nodeOf(d, *node.parentId);
  d.nodes.push_back(node);
  placeNode(d, node.id, position);
  return jsonReply(nodeJSON(d, node.id), 201);
}

// A save names the revision the edit started from; another revision means someone else saved.
Response saveNodeBody(const Request& request, OutlineNode& node) {
  Json body = outlineBody(request);
  auto text = textMember(body, "body_markdown");
  auto rev = outlineInteger(body, "rev");
  // For example, with the node at rev 3, a save naming 3 stores the body and returns rev 4. A
  // second save still naming 3 gets 409 with serverRev 4 and the current body, and nothing
  // changes.
  if (rev != node.rev)
    return jsonReply(
        Json{{"detail",
              {{"detail", "This section was changed elsewhere."}, {"serverRev", node.rev}, {"serverBody", node.body}}}},
        409);
  node.body = text;
  ++node.rev;
  return jsonReply(Json{{"rev", node.rev}, {"wordCount", wordsIn(node.body)}});
}

Response patchNode(const Request& request, OutlineNode& node) {
  Json body = outlineBody(request);
  // Only the members present are changed, and each is checked as it is read.
  if (body.contains("title")) node.title = textMember(body, "title");
  if (body.contains("synopsis")) node.synopsis = textMember(body, "synopsis");
  if (body.contains("label")) node.label = textMember(body, "label");
  if (body.contains("status")) node.status = textMember(body, "status");
  if (body.contains("heading_level")) node.headingLevel = outlineInteger(body, "heading_level");
  if (body.contains("target_words")) node.targetWords = outlineInteger(body, "target_words");
  if (body.contains("include_in_compile")) {
    if (!body["include_in_compile"].is_boolean()) throw Refused{422, "\"include_in_compile\" must be a boolean."};
    node.includeInCompile = body["include_in_compile"].get<bool>();
  }
  return jsonReply(Json::object());
}

Response moveNode(const Request& request, Document& d, OutlineNode& node) {
  Json body = outlineBody(request);
  auto parent = body.find("parent_id");
  if (parent == body.end()) throw Refused{422, "\"parent_id\" is required (null for the top level)."};
  std::optional<std::string> parentId;
  if (!parent->is_null()) parentId = textMember(body, "parent_id");
  // Walking up from the new parent catches a move under the node itself or any of its descendants;
  // an unknown parent on the way gives 404.
  for (auto ancestor = parentId; ancestor; ancestor = nodeOf(d, *ancestor).parentId)
    if (*ancestor == node.id) throw Refused{422, "A node cannot move under itself."};
  auto position = outlineInteger(body, "position");
  auto nodeId = node.id;
  auto oldParent = node.parentId;
  node.parentId = parentId;
  placeNode(d, nodeId, position);
  // The old siblings are renumbered to close the gap; when the parent is unchanged, this keeps the
  // numbering placeNode just set.
  auto left = childrenOf(d, oldParent);
  for (std::size_t i = 0; i < left.size(); ++i) left[i]->position = static_cast<std::int64_t>(i);
  return jsonReply(Json{{"nodes", nodesJSON(d)}});
}

// Cuts the body before each heading of `level` ("## " for 2); each part after the first becomes a
// new sibling after the node, titled with its heading.
Response splitNode(const Request& request, State& state, Document& d, OutlineNode& node) {
  Json body = outlineBody(request);
  auto level = outlineInteger(body, "level");
  if (level < 1 || level > 6) throw Refused{422, "\"level\" must be between 1 and 6."};
  const std::string marker = std::string(static_cast<std::size_t>(level), '#') + " ";
  std::vector<std::string> parts{""};
  std::istringstream lines(node.body);
  for (std::string line; std::getline(lines, line);) {
    // A heading opens a new part unless nothing has been collected yet, so a body that starts with
    // a heading keeps it. Only the exact level matches: with "## ", a "### x" line stays in its
    // part. For example, level 2 with "intro\n## A\ntext\n## B" gives "intro\n", "## A\ntext\n"
    // and "## B\n".
    if (line.starts_with(marker) && !(parts.size() == 1 && parts[0].empty())) parts.emplace_back();
    parts.back() += line + "\n";
  }
  const auto nodeId = node.id;
  // Parent and position are copied because push_back below can reallocate d.nodes and leave node
  // dangling.
  const auto parentId = node.parentId;
  auto position = node.position;
  node.body = parts[0];
  // The revision advances even when nothing is split off.
  ++node.rev;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // The title is the heading line without its marker, so "## A" gives "A".
    auto title = parts[i].substr(marker.size(), parts[i].find('\n') - marker.size());
    OutlineNode part{.id = state.newOutlineId('n'), .parentId = parentId, .title = title};
    part.body = parts[i];
    part.headingLevel = level;
    d.nodes.push_back(part);
    // Pre-incrementing places each new part just after the previous one, directly after the
    // original node.
    placeNode(d, part.id, ++position);
  }
  return jsonReply(Json{{"nodes", nodesJSON(d)}});
}

Response deleteNode(const Request& request, Document& d, const std::string& nodeId) {
  requireNoBody(request);
  auto parentId = nodeOf(d, nodeId).parentId;
  std::vector<std::string> doomed{nodeId};
  // doomed grows while it is scanned, so descendants at every depth are collected, parents before
  // children.
  for (std::size_t i = 0; i < doomed.size(); ++i)
    for (const auto& n : d.nodes)
      if (n.parentId == doomed[i]) doomed.push_back(n.id);
  auto isDoomed = [&](const std::string& id) { return std::find(doomed.begin(), doomed.end(), id) != doomed.end(); };
  std::erase_if(d.nodes, [&](const OutlineNode& n) { return isDoomed(n.id); });
  // Pins and notes of every removed node are removed too.
  std::erase_if(d.pins, [&](const Pin& p) { return isDoomed(p.nodeId); });
  std::erase_if(d.notes, [&](const Note& n) { return isDoomed(n.nodeId); });
  auto left = childrenOf(d, parentId);
  for (std::size_t i = 0; i < left.size(); ++i) left[i]->position = static_cast<std::int64_t>(i);
  return jsonReply(Json{{"deleted", true}});
}

std::int64_t pinCount(const Document& d, const std::string& nodeId) {
  // This serves as a new pin's position, counted before the pin is added, so a node's third pin
  // gets 2.
  return std::count_if(d.pins.begin(), d.pins.end(), [&](const Pin& p) { return p.nodeId == nodeId; });
}

// The routes under one node's "sources": list, pin in bulk, pin one, change, unpin.
Response sourcesRoute(const Request& request, State& state, Document& d, const std::string& nodeId,
                      const std::vector<std::string>& rest) {
  if (rest.empty() && request.method == "GET") {
    Json sources = Json::array();
    for (const auto& p : d.pins)
      if (p.nodeId == nodeId) sources.push_back(pinJSON(p));
    return jsonReply(Json{{"sources", std::move(sources)}});
  }
  if (rest.size() == 1 && rest[0] == "bulk" && request.method == "POST") {
    Json body = outlineBody(request);
    auto keys = body.find("item_keys");
    if (keys == body.end() || !keys->is_array()) throw Refused{422, "\"item_keys\" must be a list."};
    for (const auto& key : *keys) {
      if (!key.is_string()) throw Refused{422, "Item keys must be strings."};
      // Bulk pins carry only the item key; their other text fields keep their defaults.
      d.pins.push_back({.id = state.newOutlineId('s'),
                        .nodeId = nodeId,
                        .itemKey = key.get<std::string>(),
                        .position = pinCount(d, nodeId)});
    }
    return jsonReply(Json{{"pinned", keys->size()}});
  }
  if (rest.empty() && request.method == "POST") {
    Json body = outlineBody(request);
    // A single pin needs every text member, from item key through note id.
    d.pins.push_back({.id = state.newOutlineId('s'),
                      .nodeId = nodeId,
                      .itemKey = textMember(body, "item_key"),
                      .attachmentKey = textMember(body, "attachment_key"),
                      .locator = textMember(body, "locator"),
                      .quote = textMember(body, "quote"),
                      .role = textMember(body, "role"),
                      .note = textMember(body, "note"),
                      .noteId = textMember(body, "note_id"),
                      .position = pinCount(d, nodeId)});
    return jsonReply(Json{{"id", d.pins.back().id}}, 201);
  }
  if (rest.size() != 1) throw Refused{404, "Not found."};
  auto pin =
      std::find_if(d.pins.begin(), d.pins.end(), [&](const Pin& p) { return p.id == rest[0] && p.nodeId == nodeId; });
  if (pin == d.pins.end()) throw Refused{404, "No such source."};
  if (request.method == "PATCH") {
    Json body = outlineBody(request);
    if (body.contains("item_key") || body.contains("note_id"))
      throw Refused{422, "A pin's item and note cannot change."};
    // A PATCH replaces all five editable texts, so each one must be present.
    pin->attachmentKey = textMember(body, "attachment_key");
    pin->locator = textMember(body, "locator");
    pin->quote = textMember(body, "quote");
    pin->role = textMember(body, "role");
    pin->note = textMember(body, "note");
    return jsonReply(Json::object());
  }
  if (request.method == "DELETE") {
    requireNoBody(request);
    d.pins.erase(pin);
    return jsonReply(Json::object());
  }
  throw Refused{405, "Method Not Allowed"};
}

// One node and what hangs off it: segments after "nodes/{id}".
Response nodeRoute(const Request& request, State& state, Document& d, const std::string& nodeId,
                   const std::vector<std::string>& rest) {
  // The node is looked up first, so an unknown node gives 404 whatever the method or sub-path.
  auto& node = nodeOf(d, nodeId);
  if (rest.empty()) {
    if (request.method == "PUT") return saveNodeBody(request, node);
    if (request.method == "PATCH") return patchNode(request, node);
    if (request.method == "DELETE") return deleteNode(request, d, nodeId);
    throw Refused{405, "Method Not Allowed"};
  }
  const std::vector<std::string> tail(rest.begin() + 1, rest.end());
  // Sources handle their own remaining segments; every other sub-route needs POST and nothing
  // after its name.
  if (rest[0] == "sources") return sourcesRoute(request, state, d, nodeId, tail);
  if (request.method != "POST" || !tail.empty()) throw Refused{404, "Not found."};
  if (rest[0] == "move") return moveNode(request, d, node);
  if (rest[0] == "split") return splitNode(request, state, d, node);
  if (rest[0] == "notes") {
    Json body = outlineBody(request);
    // A note's position is the node's note count before the note is added.
    auto count = std::count_if(d.notes.begin(), d.notes.end(), [&](const Note& n) { return n.nodeId == nodeId; });
    d.notes.push_back({state.newOutlineId('t'), nodeId, textMember(body, "text"), count});
    return jsonReply(Json{{"id", d.notes.back().id}}, 201);
  }
  throw Refused{404, "Not found."};
}

// A document's pins or notes, grouped by the node they belong to.
template <class Entry>
Json groupedByNode(const std::vector<Entry>& entries, Json (*toJSON)(const Entry&)) {
  // Keyed by node id, in storage order; nodes with no entries do not appear.
  Json groups = Json::object();
  for (const auto& e : entries) {
    if (!groups.contains(e.nodeId)) groups[e.nodeId] = Json::array();
    groups[e.nodeId].push_back(toJSON(e));
  }
  return groups;
}

Response noteRoute(const Request& request, Document& d, const std::string& noteId) {
  auto note = std::find_if(d.notes.begin(), d.notes.end(), [&](const Note& n) { return n.id == noteId; });
  if (note == d.notes.end()) throw Refused{404, "No such note."};
  if (request.method == "PATCH") {
    // Only a note's text can change.
    note->text = textMember(outlineBody(request), "text");
    return jsonReply(Json{{"updated", true}});
  }
  if (request.method == "DELETE") {
    requireNoBody(request);
    d.notes.erase(note);
    return jsonReply(Json{{"deleted", true}});
  }
  throw Refused{405, "Method Not Allowed"};
}

}  // namespace

Response outlineRoute(const Request& request, State& state, const std::vector<std::string>& segments) {
  // A missing connection_id selects the empty connection.
  auto connection = queryValue(request, "connection_id").value_or("");
  // segments must hold at least the document id and the area; rest carries whatever follows the
  // area.
  auto& d = state.document(connection, segments[0]);
  const auto& area = segments[1];
  const std::vector<std::string> rest(segments.begin() + 2, segments.end());
  if (area == "nodes") {
    if (rest.empty() && request.method == "GET") return jsonReply(Json{{"nodes", nodesJSON(d)}});
    if (rest.empty() && request.method == "POST") return createNode(request, state, d);
    // The nodes collection answers only GET and POST.
    if (rest.empty()) throw Refused{405, "Method Not Allowed"};
    return nodeRoute(request, state, d, rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
  }
  if (area == "sources" && rest.empty() && request.method == "GET")
    return jsonReply(Json{{"sources", groupedByNode<Pin>(d.pins, pinJSON)}});
  if (area == "notes" && rest.empty() && request.method == "GET")
    return jsonReply(Json{{"notes", groupedByNode<Note>(d.notes, noteJSON)}});
  // A single note is addressed as notes/<id>; sources are changed only through their node.
  if (area == "notes" && rest.size() == 1) return noteRoute(request, d, rest[0]);
  throw Refused{404, "Not found."};
}

}  // namespace orvale::testkit::fake_documents
