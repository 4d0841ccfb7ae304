// The fake workspace's routes: vocabularies, connection scope, copy jobs and exhibitions.

#include "orvale/testing/fake_workspace.hpp"

#include <map>
#include <vector>

#include "fake_json_route.hpp"

namespace orvale::testkit {

// One shared record for vocabularies, connections, copy jobs and exhibitions, handed to every
// route by installRoutes; the setup methods lock mutex before changing it.
struct FakeWorkspace::State {
  struct Connection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> collections;  // key, name
    // Unset is sent as a null collection_key.
    std::optional<std::string> collectionKey;
  };
  struct CopyJob {
    std::string destinationId;
    std::int64_t items = 0;
    // GETs of this job so far; copyJSON derives the status from it.
    int reads = 0;
  };

  std::mutex mutex;
  std::vector<fake_json::Json> vocabularies;  // each with its "connection_id"
  std::map<std::string, Connection> connections;
  std::map<std::string, CopyJob> copies;
  std::vector<std::pair<std::string, fake_json::Json>> exhibitions;  // connection id, summary
  // Shared by vocabulary and copy ids: a first vocabulary is voc-1, and a copy started next is
  // copy-2.
  int lastId = 0;
};

// Inside fake_json, whose names it finds without using-declarations; names that other fakes
// bring in with a using-directive in the same unity batch cannot hide them.
namespace fake_json::workspace {

using State = FakeWorkspace::State;
using WorkspaceState = FakeWorkspace::State;
using WorkspaceRoute = std::function<Response(const Request&, WorkspaceState&)>;

constexpr char kVocabulariesPrefix[] = "/api/vocabularies/";
constexpr char kConnectionsPrefix[] = "/api/connections/";
constexpr char kCopiesPrefix[] = "/api/library/copies/";

// Matches id and connection together, so an id under another connection gets 404. The pointer
// points into the vector and is valid only until the vector next grows or shrinks.
Json* findVocabulary(WorkspaceState& s, const std::string& id, const std::string& connectionId) {
  for (auto& v : s.vocabularies)
    if (v["id"] == id && v["connection_id"] == connectionId) return &v;
  throw Refused{404, "No such vocabulary."};
}

std::vector<std::string> textList(const Json& body, const std::string& key) {
  auto it = body.find(key);
  // A missing or non-list member is refused with 422; list elements that are not strings make get
  // throw.
  if (it == body.end() || !it->is_array()) throw Refused{422, "\"" + key + "\" must be a list."};
  return it->get<std::vector<std::string>>();
}

std::string bodyConnectionId(const Json& body) {
  // An absent connection_id gives the empty string, which listing and lookups then match like any
  // other connection id.
  return body.contains("connection_id") ? textMember(body, "connection_id") : "";
}

Response createVocabulary(const Request& request, WorkspaceState& s) {
  Json body = objectBody(request);
  Json vocabulary{{"id", "voc-" + std::to_string(++s.lastId)},
                  {"name", textMember(body, "name")},
                  {"terms", textList(body, "terms")},
                  {"used_by", Json::array()},
                  {"connection_id", bodyConnectionId(body)}};
  s.vocabularies.push_back(vocabulary);
  return jsonReply(vocabulary, 201);
}

Response vocabularyRoute(const Request& request, WorkspaceState& s) {
  auto segments = segmentsAfterPrefix(request.path, kVocabulariesPrefix);
  // Only /api/vocabularies/{id} is served; deeper paths get 404.
  if (segments.size() != 1) throw Refused{404, "Not Found"};
  const std::string& id = segments[0];
  // GET and DELETE take the connection from the query; any other method, PATCH as registered,
  // takes it from the body.
  if (request.method == "GET")
    return jsonReply(*findVocabulary(s, id, queryValue(request, "connection_id").value_or("")));
  if (request.method == "DELETE") {
    Json* found = findVocabulary(s, id, queryValue(request, "connection_id").value_or(""));
    // Turns the found pointer back into an index to erase that element.
    s.vocabularies.erase(s.vocabularies.begin() + (found - s.vocabularies.data()));
    return Response{200, "deleted", "text/plain", api::HTTPHeaders{{"Connection", "close"}}};
  }
  Json body = objectBody(request);
  Json* vocabulary = findVocabulary(s, id, bodyConnectionId(body));
  // Only members present in the body are changed.
  if (body.contains("name")) (*vocabulary)["name"] = textMember(body, "name");
  if (body.contains("terms")) (*vocabulary)["terms"] = textList(body, "terms");
  return jsonReply(*vocabulary);
}

Json connectionJSON(const std::string& id, const WorkspaceState::Connection& c) {
  Json row{{"id", id}, {"name", c.name}, {"hosted", true}, {"is_default", false}, {"import_complete", true}};
  row["collection_key"] = c.collectionKey ? Json(*c.collectionKey) : Json(nullptr);
  row["role"] = "owner";
  return row;
}

Response connectionRoute(const Request& request, WorkspaceState& s) {
  auto segments = segmentsAfterPrefix(request.path, kConnectionsPrefix);
  auto it = s.connections.find(segments[0]);
  if (it == s.connections.end()) throw Refused{404, "No such connection."};
  auto& connection = it->second;
  if (request.method == "GET" && segments.size() == 2 && segments[1] == "collections") {
    Json list = Json::array();
    // Listed in the order addCollection added them.
    for (const auto& [key, name] : connection.collections) list.push_back({{"key", key}, {"name", name}});
    return jsonReply(list);
  }
  // Apart from the collection list, only PATCH on the connection itself is served.
  if (request.method != "PATCH" || segments.size() != 1) throw Refused{404, "Not Found"};
  Json body = objectBody(request);
  auto key = body.find("collection_key");
  if (key == body.end()) throw Refused{422, "\"collection_key\" is required."};
  // A null collection_key clears the choice; a string must be a key already added to this
  // connection, else 422.
  if (key->is_null()) {
    connection.collectionKey.reset();
  } else {
    std::string wanted = textMember(body, "collection_key");
    bool known = false;
    for (const auto& collection : connection.collections) known = known || collection.first == wanted;
    if (!known) throw Refused{422, "No such collection."};
    connection.collectionKey = wanted;
  }
  return jsonReply(connectionJSON(it->first, connection));
}

Json copyJSON(const std::string& id, const WorkspaceState::CopyJob& job) {
  // Status follows polling: done at or past kCopyReadsUntilDone reads, else queued with no reads
  // and running after. copied and files_done stay 0 until done, then equal the item count.
  bool done = job.reads >= FakeWorkspace::kCopyReadsUntilDone;
  return Json{{"id", id},
              {"status", done             ? "done"
                         : job.reads == 0 ? "queued"
                                          : "running"},
              {"destination_id", job.destinationId},
              {"copied", done ? job.items : 0},
              {"already_there", 0},
              {"failed", Json::object()},
              {"files_total", job.items},
              {"files_done", done ? job.items : 0},
              {"error", ""}};
}

Response startCopy(const Request& request, WorkspaceState& s) {
  Json body = objectBody(request);
  textMember(body, "source_id");
  // The item count is the length of item_keys.
  WorkspaceState::CopyJob job{textMember(body, "destination_id"),
                              static_cast<std::int64_t>(textList(body, "item_keys").size()), 0};
  std::string id = "copy-" + std::to_string(++s.lastId);
  s.copies[id] = job;
  return jsonReply(copyJSON(id, job), 202);
}

Response readCopy(const Request& request, WorkspaceState& s) {
  auto segments = segmentsAfterPrefix(request.path, kCopiesPrefix);
  auto it = s.copies.find(segments[0]);
  if (segments.size() != 1 || it == s.copies.end()) throw Refused{404, "No such copy."};
  // Each GET advances the job before replying, so the kCopyReadsUntilDone-th poll is the first to
  // see it done.
  ++it->second.reads;
  return jsonReply(copyJSON(it->first, it->second));
}

void installRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  auto guard = [&](WorkspaceRoute route) { return guardedRoute<State>(state, std::move(route)); };
  service.on("GET", "/api/vocabularies", guard([](const Request& request, State& s) {
               Json list = Json::array();
               std::string connection = queryValue(request, "connection_id").value_or("");
               for (const auto& v : s.vocabularies)
                 if (v["connection_id"] == connection) list.push_back(v);
               return jsonReply(list);
             }));
  service.on("POST", "/api/vocabularies", guard(createVocabulary));
  // One prefix route serves GET, PATCH and DELETE; vocabularyRoute tells them apart by method.
  for (const char* method : {"GET", "PATCH", "DELETE"})
    service.onPrefix(method, kVocabulariesPrefix, guard(vocabularyRoute));
  for (const char* method : {"GET", "PATCH"}) service.onPrefix(method, kConnectionsPrefix, guard(connectionRoute));
  service.on("POST", "/api/library/items/copy", guard(startCopy));
  service.onPrefix("GET", kCopiesPrefix, guard(readCopy));
  // Lists the exhibitions added for that connection, wrapped in an exhibitions member.
  service.on("GET", "/api/publish/exhibitions", guard([](const Request& request, State& s) {
               Json list = Json::array();
               std::string connection = queryValue(request, "connection_id").value_or("");
               for (const auto& [owner, exhibition] : s.exhibitions)
                 if (owner == connection) list.push_back(exhibition);
               return jsonReply(Json{{"exhibitions", list}});
             }));
}

}  // namespace fake_json::workspace

FakeWorkspace::FakeWorkspace(FakeService& service) : state_(std::make_shared<State>()) {
  fake_json::workspace::installRoutes(service, state_);
}

FakeWorkspace::~FakeWorkspace() = default;

void FakeWorkspace::addConnection(const std::string& id, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  // Creates the connection or renames it, keeping its collections.
  state_->connections[id].name = name;
}

void FakeWorkspace::addCollection(const std::string& connectionId, const std::string& key, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  // Creates a nameless connection when none has this id.
  state_->connections[connectionId].collections.emplace_back(key, name);
}

void FakeWorkspace::addExhibition(const std::string& connectionId, const std::string& id, const std::string& title,
                                  const std::string& status) {
  std::lock_guard lock(state_->mutex);
  fake_json::Json exhibition{{"id", id}, {"title", title}, {"status", status}, {"visibility", "public"}};
  // Only a published exhibition gets a url.
  if (status == "published") exhibition["url"] = "https://exhibitions.example/" + id;
  state_->exhibitions.emplace_back(connectionId, exhibition);
}

}  // namespace orvale::testkit
