// The fake perspectives' routes: perspectives, levels, nodes and placements.

#include "orvale/testing/fake_perspectives.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "fake_json_route.hpp"

namespace orvale::testkit {

// Perspectives sit in a map by id. Nodes of all perspectives sit in one flat vector linked by
// parentId, and trees are rebuilt for each reply. lastId is shared by perspective, level and node
// ids: a perspective created with two levels gets persp-1, level-2 and level-3.
struct FakePerspectives::State {
  struct Node {
    std::string id;
    std::string perspectiveId;
    std::optional<std::string> parentId;
    std::string label;
    fake_json::Json values;
    fake_json::Json target;  // the seven keys a caller sets, nulls for none
    std::int64_t sequence = 0;
  };
  struct Perspective {
    std::string connectionId;
    std::string name;
    std::string description;
    std::int64_t sequence = 0;
    std::vector<fake_json::Json> levels;  // id, name, depth, fields
  };

  std::mutex mutex;
  std::map<std::string, Perspective> perspectives;
  std::vector<Node> nodes;
  int lastId = 0;

  std::string newId(const std::string& prefix) { return prefix + "-" + std::to_string(++lastId); }
};

// Inside fake_json, whose names it finds without using-declarations; names that other fakes
// bring in with a using-directive in the same unity batch cannot hide them.
namespace fake_json::perspectives {

using State = FakePerspectives::State;
using PState = FakePerspectives::State;
using PRoute = std::function<Response(const Request&, PState&)>;

// Copied when a node is created, and required all together when a node's target is replaced.
const char* const kFakeTargetKeys[] = {"item_key",     "manuscript_id", "source_key", "canvas_index",
                                       "canvas_label", "region",        "page_id"};

// A body without connection_id means the empty connection, which must still equal the
// perspective's stored one.
std::string connectionIn(const Json& body) {
  return body.contains("connection_id") ? textMember(body, "connection_id") : "";
}

// A perspective in another connection gives the same 404 as a missing one.
PState::Perspective& perspectiveFor(PState& s, const std::string& id, const std::string& connectionId) {
  auto it = s.perspectives.find(id);
  if (it == s.perspectives.end() || it->second.connectionId != connectionId) throw Refused{404, "No such perspective."};
  return it->second;
}

PState::Node& nodeFor(PState& s, const std::string& id) {
  for (auto& n : s.nodes)
    if (n.id == id) return n;
  throw Refused{404, "No such node."};
}

Json perspectiveJSON(const std::string& id, const PState::Perspective& p) {
  return Json{{"id", id},
              {"name", p.name},
              {"description", p.description},
              {"kind", "custom"},
              {"is_builtin", false},
              {"sequence_index", p.sequence},
              {"connection_id", p.connectionId}};
}

Json levelJSON(const std::string& name, std::int64_t depth, const Json& fields, const std::string& id) {
  return Json{{"id", id}, {"name", name}, {"depth", depth}, {"fields", fields}};
}

// Counts ancestors by following parentId: a root is 0 and its child 1. A parent id that is not
// found ends the walk.
std::int64_t depthOf(const PState& s, const PState::Node& n) {
  std::int64_t depth = 0;
  for (auto parent = n.parentId; parent; ++depth) {
    auto it = std::find_if(s.nodes.begin(), s.nodes.end(), [&](const auto& o) { return o.id == *parent; });
    parent = it == s.nodes.end() ? std::nullopt : it->parentId;
  }
  return depth;
}

// Later checks overwrite earlier ones, so kind follows the priority item, manuscript, canvas,
// source, page; a target with both item_key and canvas_index is "item". Null and absent keys are
// left out of the output.
Json targetJSON(const Json& in) {
  Json out = Json::object();
  std::string kind = "none";
  if (!in.value("page_id", Json()).is_null()) kind = "page";
  if (!in.value("source_key", Json()).is_null()) kind = "source";
  if (!in.value("canvas_index", Json()).is_null()) kind = "canvas";
  if (!in.value("manuscript_id", Json()).is_null()) kind = "manuscript";
  if (!in.value("item_key", Json()).is_null()) kind = "item";
  out["kind"] = kind;
  for (const char* key : kFakeTargetKeys)
    if (in.contains(key) && !in[key].is_null()) out[key] = in[key];
  return out;
}

// The level is the perspective's level at the node's depth, with empty id and name when the tree
// is deeper than the level list. Children are built recursively and ordered by sequence, with ties
// kept in vector order.
Json nodeJSON(const PState& s, const PState::Node& n) {
  const auto& levels = s.perspectives.at(n.perspectiveId).levels;
  std::int64_t depth = depthOf(s, n);
  const Json level = depth < static_cast<std::int64_t>(levels.size()) ? levels[depth] : Json{{"id", ""}, {"name", ""}};
  Json children = Json::array();
  std::vector<const PState::Node*> kids;
  for (const auto& o : s.nodes)
    if (o.parentId == n.id) kids.push_back(&o);
  std::stable_sort(kids.begin(), kids.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
  for (const auto* k : kids) children.push_back(nodeJSON(s, *k));
  Json json{{"id", n.id},
            {"label", n.label},
            {"level_id", level["id"]},
            {"level_name", level["name"]},
            {"depth", depth},
            {"sequence_index", n.sequence}};
  json["parent_id"] = n.parentId ? Json(*n.parentId) : Json(nullptr);
  json["values"] = n.values;
  json["target"] = targetJSON(n.target);
  json["children"] = children;
  return json;
}

// Returns one past the highest sequence among siblings with the same parent and perspective, or 0
// for the first; gaps stay, so siblings 0 and 5 give 6.
std::int64_t nextSequence(const PState& s, const std::string& perspectiveId, const std::optional<std::string>& parent) {
  std::int64_t next = 0;
  for (const auto& o : s.nodes)
    if (o.perspectiveId == perspectiveId && o.parentId == parent) next = std::max(next, o.sequence + 1);
  return next;
}

// Only kind custom is accepted. Each level must have exactly two members, name and fields, and
// takes its depth from its position. sequence is the number of perspectives at creation time.
Response createPerspective(const Request& request, PState& s) {
  Json body = objectBody(request);
  if (textMember(body, "kind") != "custom") throw Refused{422, "Only custom perspectives can be made."};
  std::string id = s.newId("persp");
  PState::Perspective p{connectionIn(body),
                        textMember(body, "name"),
                        textMember(body, "description"),
                        static_cast<std::int64_t>(s.perspectives.size()),
                        {}};
  for (const auto& level : body.at("levels")) {
    if (level.size() != 2) throw Refused{422, "A level is sent as its name and fields only."};
    p.levels.push_back(levelJSON(textMember(level, "name"), p.levels.size(), level.at("fields"), s.newId("level")));
  }
  s.perspectives[id] = p;
  return jsonReply(perspectiveJSON(id, p), 201);
}

// Two-segment POSTs add a level or a node; one-segment PATCH, DELETE and GET act on the
// perspective. The connection comes from the body for POST and PATCH, but from the query for GET
// and DELETE.
Response perspectiveRoute(const Request& request, PState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/perspectives/");
  const std::string& id = segments[0];
  if (segments.size() == 2 && request.method == "POST") {
    Json body = objectBody(request);
    auto& p = perspectiveFor(s, id, connectionIn(body));
    if (segments[1] == "levels") {
      Json level = levelJSON(textMember(body, "name"), p.levels.size(), body.at("fields"), s.newId("level"));
      p.levels.push_back(level);
      return jsonReply(level, 201);
    }
    if (segments[1] == "nodes") {
      std::optional<std::string> parent;
      // A named parent must exist (nodeFor gives 404) and belong to this perspective. Target keys
      // are copied as sent, nulls included.
      if (body.contains("parent_id")) parent = textMember(body, "parent_id");
      if (parent && nodeFor(s, *parent).perspectiveId != id)
        throw Refused{422, "The parent is in another perspective."};
      if (!body.at("values").is_object()) throw Refused{422, "\"values\" must be an object."};
      Json target = Json::object();
      for (const char* key : kFakeTargetKeys)
        if (body.contains(key)) target[key] = body[key];
      s.nodes.push_back({s.newId("node"), id, parent, textMember(body, "label"), body["values"], target,
                         nextSequence(s, id, parent)});
      return jsonReply(nodeJSON(s, s.nodes.back()), 201);
    }
  }
  if (segments.size() != 1) throw Refused{404, "Not Found"};
  if (request.method == "PATCH") {
    Json body = objectBody(request);
    auto& p = perspectiveFor(s, id, connectionIn(body));
    if (body.contains("name")) p.name = textMember(body, "name");
    if (body.contains("description")) p.description = textMember(body, "description");
    return jsonReply(perspectiveJSON(id, p));
  }
  auto& p = perspectiveFor(s, id, queryValue(request, "connection_id").value_or(""));
  if (request.method == "DELETE") {
    // Deletes every node of the perspective together with the perspective.
    std::erase_if(s.nodes, [&](const auto& n) { return n.perspectiveId == id; });
    s.perspectives.erase(id);
    return Response{200, "deleted", "text/plain", api::HTTPHeaders{{"Connection", "close"}}};
  }
  // Only roots are listed, each with its children nested, while counts.nodes counts every node of
  // the perspective.
  Json roots = Json::array();
  std::int64_t count = 0;
  for (const auto& n : s.nodes)
    if (n.perspectiveId == id) {
      ++count;
      if (!n.parentId) roots.push_back(nodeJSON(s, n));
    }
  return jsonReply(Json{{"perspective", perspectiveJSON(id, p)},
                        {"levels", p.levels},
                        {"nodes", roots},
                        {"counts", {{"levels", p.levels.size()}, {"nodes", count}}}});
}

// Looks through every perspective whatever the connection. Removing a level shifts the later ones
// down, so deeper nodes take the next level's id and name, since nodeJSON picks levels by index;
// the stored depth fields stay as they were.
Response levelRoute(const Request& request, PState& s) {
  std::string id = segmentsAfterPrefix(request.path, "/api/perspectives/levels/").at(0);
  for (auto& [pid, p] : s.perspectives)
    for (auto it = p.levels.begin(); it != p.levels.end(); ++it) {
      if ((*it)["id"] != id) continue;
      if (request.method == "DELETE") {
        p.levels.erase(it);
        return Response{204, "", "text/plain", api::HTTPHeaders{{"Connection", "close"}}};
      }
      Json body = objectBody(request);
      if (body.contains("name")) (*it)["name"] = textMember(body, "name");
      if (body.contains("fields")) (*it)["fields"] = body["fields"];
      return jsonReply(*it);
    }
  throw Refused{404, "No such level."};
}

// DELETE collects the node and all its descendants in gone, appending while iterating by index so
// that grandchildren are found too, and reports the count. A move keeps the old parent unless one
// is sent; without sequence_index the node goes after its current siblings.
Response nodeRoute(const Request& request, PState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/perspectives/nodes/");
  auto& node = nodeFor(s, segments[0]);
  if (request.method == "DELETE") {
    std::vector<std::string> gone{node.id};
    for (std::size_t i = 0; i < gone.size(); ++i)
      for (const auto& o : s.nodes)
        if (o.parentId == gone[i]) gone.push_back(o.id);
    // The label is copied first because node refers into s.nodes, which erase_if rearranges.
    std::string label = node.label;
    std::erase_if(s.nodes, [&](const auto& n) { return std::find(gone.begin(), gone.end(), n.id) != gone.end(); });
    return jsonReply(Json{{"label", label}, {"nodes", gone.size()}});
  }
  Json body = objectBody(request);
  if (segments.size() == 2 && segments[1] == "move") {
    if (body.contains("parent_id")) node.parentId = textMember(body, "parent_id");
    node.sequence = body.contains("sequence_index") ? body["sequence_index"].get<std::int64_t>()
                                                    : nextSequence(s, node.perspectiveId, node.parentId);
    return jsonReply(nodeJSON(s, node));
  }
  // Other PATCHes change the label, and when item_key is present they replace the whole target,
  // which must then carry all seven keys.
  if (body.contains("label")) node.label = textMember(body, "label");
  if (body.contains("item_key")) {
    for (const char* key : kFakeTargetKeys)
      if (!body.contains(key)) throw Refused{422, "A target is sent whole."};
    for (const char* key : kFakeTargetKeys) node.target[key] = body[key];
  }
  return jsonReply(nodeJSON(s, node));
}

// Lists nodes in the given connection's perspectives whose target item_key equals the query value.
// The breadcrumb lists ancestors from the root down and leaves out the node itself.
Response placementsRoute(const Request& request, PState& s) {
  std::string itemKey = queryValue(request, "item_key").value_or("");
  std::string connection = queryValue(request, "connection_id").value_or("");
  Json list = Json::array();
  for (const auto& n : s.nodes) {
    const auto& p = s.perspectives.at(n.perspectiveId);
    if (p.connectionId != connection || n.target.value("item_key", Json()) != Json(itemKey)) continue;
    Json breadcrumb = Json::array();
    for (auto parent = n.parentId; parent;) {
      const auto& up = nodeFor(s, *parent);
      breadcrumb.insert(breadcrumb.begin(), Json{{"id", up.id}, {"label", up.label}});
      parent = up.parentId;
    }
    Json node = nodeJSON(s, n);
    list.push_back({{"perspective_id", n.perspectiveId},
                    {"perspective_name", p.name},
                    {"node_id", n.id},
                    {"label", n.label},
                    {"level_name", node["level_name"]},
                    {"breadcrumb", breadcrumb},
                    {"target", node["target"]}});
  }
  return jsonReply(Json{{"placements", list}});
}

// The perspective list, creation and placements use exact routes; the rest use prefix routes, and
// each handler checks the method and segments itself.
void installRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  auto guard = [&](PRoute route) { return guardedRoute<State>(state, std::move(route)); };
  service.on("GET", "/api/perspectives", guard([](const Request& request, State& s) {
               Json list = Json::array();
               for (const auto& [id, p] : s.perspectives)
                 if (p.connectionId == queryValue(request, "connection_id").value_or(""))
                   list.push_back(perspectiveJSON(id, p));
               return jsonReply(list);
             }));
  service.on("POST", "/api/perspectives", guard(createPerspective));
  service.on("GET", "/api/perspectives/placements", guard(placementsRoute));
  for (const char* method : {"GET", "PATCH", "DELETE", "POST"})
    service.onPrefix(method, "/api/perspectives/", guard(perspectiveRoute));
  for (const char* method : {"PATCH", "DELETE"})
    service.onPrefix(method, "/api/perspectives/levels/", guard(levelRoute));
  for (const char* method : {"PATCH", "DELETE", "POST"})
    service.onPrefix(method, "/api/perspectives/nodes/", guard(nodeRoute));
}

}  // namespace fake_json::perspectives

FakePerspectives::FakePerspectives(FakeService& service) : state_(std::make_shared<State>()) {
  fake_json::perspectives::installRoutes(service, state_);
}

FakePerspectives::~FakePerspectives() = default;

}  // namespace orvale::testkit
