// Editing a perspective's tree one node at a time.

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/perspectives.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// The seven target members, flat in the node bodies. Absent members are left out, or written as
// null when the whole target is to be sent.
void writeNodeTarget(JSONObjectWriter& w, const NodeTargetIn& t, bool nullForNone) {
  // put chooses between writing null for an absent member and leaving it out. With nullForNone,
  // the body always carries all seven keys, so a target sent whole names every member, even the
  // empty ones.
  auto put = [&](std::string_view key, const auto& value) {
    if (nullForNone)
      w.writeNullable(key, value);
    else
      w.writeIfPresent(key, value);
  };
  put("item_key", t.itemKey);
  put("manuscript_id", t.manuscriptId);
  put("source_key", t.sourceKey);
  put("canvas_index", t.canvasIndex);
  put("canvas_label", t.canvasLabel);
  put("region", t.region);
  put("page_id", t.pageId);
}

// The label and values are always sent, and connection_id and parent_id only when set. The
// target's members sit flat in the body beside them, not under a nested key, and are left out when
// absent.
struct PerspectiveNodeBody {
  const NewPerspectiveNode& node;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("connection_id", node.connectionId);
    w.write("label", node.label);
    w.writeIfPresent("parent_id", node.parentId);
    w.write("values", node.values);
    if (node.target) writeNodeTarget(w, *node.target, false);
  }
};

// Only the members that are given are sent. A target, when given, is written whole, with null for
// every member it lacks.
struct PerspectiveNodeUpdateBody {
  const PerspectiveNodeUpdate& update;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("connection_id", update.connectionId);
    w.writeIfPresent("label", update.label);
    if (update.target) writeNodeTarget(w, *update.target, true);
  }
};

// All three members are optional, so an empty move sends {} and names neither a parent nor a
// position.
struct PerspectiveNodeMoveBody {
  const PerspectiveNodeMove& move;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("connection_id", move.connectionId);
    w.writeIfPresent("parent_id", move.parentId);
    w.writeIfPresent("sequence_index", move.sequenceIndex);
  }
};

// Update, delete and move (with "/move" appended) all address a node by its own id through this
// path, without the perspective's id.
std::string perspectiveNodePath(const std::string& id) { return "/api/perspectives/nodes/" + pathSegment(id); }

}  // namespace

PerspectiveNode PerspectiveEndpoints::createPerspectiveNode(const std::string& perspectiveId,
                                                            const NewPerspectiveNode& node) {
  std::string path = "/api/perspectives/" + pathSegment(perspectiveId) + "/nodes";
  // Encoded before the token is asked: a non-finite value fails with nothing sent.
  std::string body = encodeJSON(PerspectiveNodeBody{node});
  // The node the reply returns is decoded through PerspectiveNode::decode, children included.
  return run<PerspectiveNode>(client(), client().request("POST", path, {.body = std::move(body)}));
}

PerspectiveNode PerspectiveEndpoints::updatePerspectiveNode(const std::string& id,
                                                            const PerspectiveNodeUpdate& update) {
  std::string path = perspectiveNodePath(id);
  std::string body = encodeJSON(PerspectiveNodeUpdateBody{update});
  return run<PerspectiveNode>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

PerspectiveNode PerspectiveEndpoints::movePerspectiveNode(const std::string& id, const PerspectiveNodeMove& move) {
  std::string path = perspectiveNodePath(id) + "/move";
  std::string body = encodeJSON(PerspectiveNodeMoveBody{move});
  return run<PerspectiveNode>(client(), client().request("POST", path, {.body = std::move(body)}));
}

// Deleting sends no body: the connection travels as a query item. The reply gives the deleted
// node's label and a count of nodes.
NodeDeleteSummary PerspectiveEndpoints::deletePerspectiveNode(const std::string& id,
                                                              const std::optional<std::string>& connectionId) {
  std::string path = perspectiveNodePath(id);
  return run<NodeDeleteSummary>(client(),
                                client().request("DELETE", path, {.query = detail::connectionQuery(connectionId)}));
}

}  // namespace orvale::api
