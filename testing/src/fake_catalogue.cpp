// The fake catalogue's state, its shared helpers, seeding, and the routes of repositories, nodes,
// the tree and library items.

#include "orvale/testing/fake_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "fake_catalogue_state.hpp"
#include "orvale/api/url.hpp"

namespace orvale::testkit {

using namespace fake_catalogue;

// The counter fills the last twelve digits: lastId 1 gives "00000000-0000-4000-8000-000000000001".
// createItem draws its keys from the same counter.
std::string FakeCatalogue::State::newId() {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu", static_cast<unsigned long long>(++lastId));
  return text;
}

namespace fake_catalogue {

// Linear search with null for unknown ids. The pointer is valid only until nodes changes.
Node* Catalogue::node(const std::string& id) {
  for (auto& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

Manuscript* Catalogue::manuscript(const std::string& id) {
  for (auto& m : manuscripts)
    if (m.id == id) return &m;
  return nullptr;
}

Authority* Catalogue::authority(const std::string& id) {
  for (auto& a : authorities)
    if (a.id == id) return &a;
  return nullptr;
}

// Breadth-first, starting with the id itself even if no node has it. out grows while it is
// scanned, so indexes are used rather than iterators. With A over B over C, subtree(A) is [A, B,
// C].
std::vector<std::string> Catalogue::subtree(const std::string& id) const {
  std::vector<std::string> out{id};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& n : nodes)
      if (n.parentId == out[i]) out.push_back(n.id);
  return out;
}

// Walks up parent links until it reaches a "repository" node. It returns null if the chain ends
// first or points at a missing node.
const Node* Catalogue::repositoryOf(const std::string& nodeId) {
  const Node* n = node(nodeId);
  while (n && n->level != "repository" && n->parentId) n = node(*n->parentId);
  return n && n->level == "repository" ? n : nullptr;
}

FakeService::Handler guarded(std::shared_ptr<State> state, Route route) {
  return fake_json::guardedRoute<State>(std::move(state), std::move(route));
}

Response reply(const Json& body, int status) { return fake_json::jsonReply(body, status); }

std::vector<std::string> segmentsAfter(const std::string& path, const std::string& prefix) {
  return fake_json::segmentsAfterPrefix(path, prefix);
}

// The first connection_id in the query, otherwise the empty key.
std::string queryConnection(const Request& request) {
  for (const auto& item : request.query)
    if (item.name == "connection_id") return item.value;
  return "";
}

Json bodyOf(const Request& request) { return fake_json::objectBody(request); }

// A missing or non-string connection_id selects the empty key.
std::string bodyConnection(const Json& body) {
  auto it = body.find("connection_id");
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Refuses a missing or non-string value with 422; an empty string passes.
std::string requiredText(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) throw Refusal{422, "\"" + key + "\" is required."};
  return it->get<std::string>();
}

namespace {

// Place fields appear only when the authority exists, and coordinates only when set. Manuscripts
// come from the whole subtree, each tagged with this repository's title.
Json repositoryJSON(Catalogue& catalogue, const Node& repository) {
  Json json{{"id", repository.id}, {"title", repository.title}, {"reference_code", repository.referenceCode}};
  if (repository.placeAuthorityId)
    if (const Authority* place = catalogue.authority(*repository.placeAuthorityId)) {
      if (place->latitude) json["latitude"] = *place->latitude;
      if (place->longitude) json["longitude"] = *place->longitude;
      json["place_label"] = place->label;
    }
  Json manuscripts = Json::array();
  for (const auto& id : catalogue.subtree(repository.id))
    for (const auto& m : catalogue.manuscripts)
      if (m.nodeId == id)
        manuscripts.push_back({{"id", m.id},
                               {"title", m.title},
                               {"shelfmark", m.shelfmark},
                               {"repository", repository.title},
                               {"item_key", m.itemKey},
                               {"node_id", m.nodeId}});
  json["manuscripts"] = std::move(manuscripts);
  return json;
}

// Recursive, nesting each child's own children. moveNode refuses cycles, so the recursion ends.
Json nodeJSON(const Catalogue& catalogue, const Node& node) {
  Json children = Json::array();
  for (const auto& n : catalogue.nodes)
    if (n.parentId == node.id) children.push_back(nodeJSON(catalogue, n));
  Json manuscripts = Json::array();
  for (const auto& m : catalogue.manuscripts)
    if (m.nodeId == node.id)
      manuscripts.push_back(
          {{"id", m.id}, {"title", m.title}, {"reference_code", m.shelfmark}, {"item_key", m.itemKey}});
  return {{"id", node.id},
          {"title", node.title},
          {"level", node.level},
          {"reference_code", node.referenceCode},
          {"alternative_names", node.alternativeNames},
          {"children", std::move(children)},
          {"manuscripts", std::move(manuscripts)}};
}

Response listRepositories(const Request& request, State& state) {
  Catalogue& catalogue = state.catalogue(queryConnection(request));
  Json repositories = Json::array();
  for (const auto& n : catalogue.nodes)
    if (n.level == "repository") repositories.push_back(repositoryJSON(catalogue, n));
  return reply({{"repositories", std::move(repositories)}});
}

// The id is drawn before validation, so a refused request still advances the counter. The level
// can be any string.
Response createNode(const Request& request, State& state) {
  Json body = bodyOf(request);
  Catalogue& catalogue = state.catalogue(bodyConnection(body));
  Node node{state.newId(), std::nullopt, requiredText(body, "title"), requiredText(body, "level"), "", {},
            std::nullopt};
  if (node.title.empty()) throw Refusal{422, "A node needs a title."};
  if (auto code = body.find("reference_code"); code != body.end() && code->is_string()) node.referenceCode = *code;
  if (auto names = body.find("alternative_names"); names != body.end() && names->is_array())
    for (const auto& name : *names)
      if (name.is_string()) node.alternativeNames.push_back(name);
  // The parent must exist in the same connection's catalogue.
  if (auto parent = body.find("parent_id"); parent != body.end() && parent->is_string()) {
    if (!catalogue.node(*parent)) throw Refusal{404, "No such parent node."};
    node.parentId = parent->get<std::string>();
  }
  catalogue.nodes.push_back(node);
  return reply({{"id", node.id}, {"title", node.title}, {"level", node.level}}, 201);
}

// A missing or non-string parent_id turns the node into a root.
Response moveNode(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/catalogue/nodes/");
  if (segments.size() != 2 || segments[1] != "move") throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  Catalogue& catalogue = state.catalogue(bodyConnection(body));
  Node* node = catalogue.node(segments[0]);
  if (!node) throw Refusal{404, "No such node."};
  std::optional<std::string> parentId;
  if (auto parent = body.find("parent_id"); parent != body.end() && parent->is_string()) {
    auto below = catalogue.subtree(node->id);
    if (!catalogue.node(*parent)) throw Refusal{404, "No such parent node."};
    // subtree includes the node itself, so moving a node under itself is refused too.
    if (std::find(below.begin(), below.end(), parent->get<std::string>()) != below.end())
      throw Refusal{422, "A node cannot move below itself."};
    parentId = parent->get<std::string>();
  }
  node->parentId = parentId;
  // Built through reply, then emptied into a 204 with no body.
  Response response = reply(Json());
  response.status = 204;
  response.body.clear();
  return response;
}

Response deleteNode(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/catalogue/nodes/");
  Catalogue& catalogue = state.catalogue(queryConnection(request));
  const Node* node = segments.size() == 1 ? catalogue.node(segments[0]) : nullptr;
  if (!node) throw Refusal{404, "No such node."};
  // Copied now, because the erase below invalidates the node pointer.
  std::string title = node->title;
  auto doomed = catalogue.subtree(node->id);
  auto isDoomed = [&](const std::string& id) { return std::find(doomed.begin(), doomed.end(), id) != doomed.end(); };
  // Deletes the node, its descendants and their manuscripts, and reports how many went. A
  // repository with one child node and two manuscripts reports 2 nodes and 2 manuscripts.
  auto manuscripts = std::erase_if(catalogue.manuscripts, [&](const Manuscript& m) { return isDoomed(m.nodeId); });
  auto nodes = std::erase_if(catalogue.nodes, [&](const Node& n) { return isDoomed(n.id); });
  return reply({{"title", title}, {"nodes", nodes}, {"manuscripts", manuscripts}});
}

Response tree(const Request& request, State& state) {
  Catalogue& catalogue = state.catalogue(queryConnection(request));
  Json nodes = Json::array();
  // Roots are the nodes without a parent; nodeJSON nests the rest under them.
  for (const auto& n : catalogue.nodes)
    if (!n.parentId) nodes.push_back(nodeJSON(catalogue, n));
  return reply({{"nodes", std::move(nodes)},
                {"counts", {{"nodes", catalogue.nodes.size()}, {"manuscripts", catalogue.manuscripts.size()}}}});
}

// Validates fields and item_type but stores nothing; only a key is returned. With lastId at 4 the
// key is "ITEM0005".
Response createItem(const Request& request, State& state) {
  Json body = bodyOf(request);
  if (auto fields = body.find("fields"); fields == body.end() || !fields->is_object())
    throw Refusal{422, "\"fields\" is required."};
  requiredText(body, "item_type");
  char key[16];
  std::snprintf(key, sizeof key, "ITEM%04llu", static_cast<unsigned long long>(++state.lastId));
  return reply({{"created", key}}, 201);
}

Response attachItem(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/catalogue/manuscripts/");
  if (segments.size() != 1) throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  // The manuscript is looked up in the body's connection only.
  Manuscript* manuscript = state.catalogue(bodyConnection(body)).manuscript(segments[0]);
  if (!manuscript) throw Refusal{404, "No such manuscript."};
  manuscript->itemKey = requiredText(body, "item_key");
  return reply({{"id", manuscript->id}, {"item_key", manuscript->itemKey}});
}

}  // namespace

void installNodeRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.on("GET", "/api/catalogue/repositories", guarded(state, listRepositories));
  service.on("POST", "/api/catalogue/nodes", guarded(state, createNode));
  service.onPrefix("POST", "/api/catalogue/nodes/", guarded(state, moveNode));
  service.onPrefix("DELETE", "/api/catalogue/nodes/", guarded(state, deleteNode));
  service.on("GET", "/api/catalogue", guarded(state, tree));
  service.on("POST", "/api/library/items", guarded(state, createItem));
  service.onPrefix("PATCH", "/api/catalogue/manuscripts/", guarded(state, [](const Request& request, State& s) {
                     // One segment links an item; three ("m/folios/p") override a folio label.
                     return segmentsAfter(request.path, "/api/catalogue/manuscripts/").size() == 1
                                ? attachItem(request, s)
                                : overrideFolioLabel(request, s);
                   }));
}

}  // namespace fake_catalogue

// All four route groups share one state, and so one id counter and one set of catalogues.
FakeCatalogue::FakeCatalogue(FakeService& service) : state_(std::make_shared<State>()) {
  installNodeRoutes(service, state_);
  installDescriptionRoutes(service, state_);
  installFolioRoutes(service, state_);
  installReferenceRoutes(service, state_);
}

FakeCatalogue::~FakeCatalogue() = default;

std::string FakeCatalogue::addRepository(const std::string& title, const std::string& referenceCode,
                                         const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  // A non-empty reference code is also listed as an alternative name.
  Node node{state_->newId(), std::nullopt, title, "repository", referenceCode, {}, std::nullopt};
  if (!referenceCode.empty()) node.alternativeNames.push_back(referenceCode);
  state_->catalogue(connectionId).nodes.push_back(node);
  return node.id;
}

std::string FakeCatalogue::addManuscript(const std::string& nodeId, const std::string& title,
                                         const std::string& shelfmark, const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  // nodeId is not checked against the catalogue.
  Manuscript manuscript{state_->newId(), nodeId, title, shelfmark, "", {}, {}};
  state_->catalogue(connectionId).manuscripts.push_back(manuscript);
  return manuscript.id;
}

// A count of zero or less adds nothing. An unknown manuscript throws invalid_argument instead of
// answering.
std::vector<std::string> FakeCatalogue::addFolios(const std::string& manuscriptId, int count,
                                                  const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  Manuscript* manuscript = state_->catalogue(connectionId).manuscript(manuscriptId);
  if (!manuscript) throw std::invalid_argument("FakeCatalogue: no manuscript " + manuscriptId);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(state_->newId());
    manuscript->folios.push_back({ids.back(), ""});
  }
  return ids;
}

std::string FakeCatalogue::addCapture(const std::string& manuscriptId, const std::string& label,
                                      const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  Manuscript* manuscript = state_->catalogue(connectionId).manuscript(manuscriptId);
  if (!manuscript) throw std::invalid_argument("FakeCatalogue: no manuscript " + manuscriptId);
  // The position is the number of captures the manuscript already had.
  Capture capture{state_->newId(), label, std::nullopt, static_cast<std::int64_t>(manuscript->captures.size())};
  manuscript->captures.push_back(capture);
  return capture.id;
}

std::size_t FakeCatalogue::authorityCount(const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  return state_->catalogue(connectionId).authorities.size();
}

// nullopt only when the manuscript is unknown under that connection.
std::optional<std::string> FakeCatalogue::itemKeyOf(const std::string& manuscriptId,
                                                    const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  if (Manuscript* manuscript = state_->catalogue(connectionId).manuscript(manuscriptId)) return manuscript->itemKey;
  return std::nullopt;
}

}  // namespace orvale::testkit
