// The fake writing documents: every route under "/api/documents"; the outline's routes are in
// fake_document_outline.cpp.

#include "orvale/testing/fake_documents.hpp"

#include <vector>

#include "fake_catalogue_state.hpp"
#include "fake_documents_state.hpp"

namespace orvale::testkit {

using fake_catalogue::bodyOf;
using fake_catalogue::Json;
using fake_catalogue::queryConnection;
using fake_catalogue::Refusal;
using fake_catalogue::reply;
using fake_catalogue::requiredText;
using fake_catalogue::segmentsAfter;
using Request = FakeService::Request;
using Response = FakeService::Response;

namespace {

using FakeDocument = fake_documents::Document;

// Returns the member under key only when it is present and is a JSON string. A missing key, or a
// number, null or object under it, yields fallback, so an optional text member never throws here.
std::string fakeDocumentText(const Json& body, const std::string& key, const std::string& fallback) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Builds the summary shape from the latest version. version is the number of stored versions.
// excerpt is at most the first 40 bytes of the latest body: a 100-byte body gives bytes 0 to 39,
// and a 10-byte body comes back whole because substr clamps.
Json fakeSummaryJSON(const FakeDocument& d) {
  return {{"id", d.id},         {"title", d.current().title}, {"kind", d.kind},
          {"status", d.status}, {"version", d.version()},     {"excerpt", d.current().body.substr(0, 40)}};
}

// Needs 1 <= version <= d.version(), because version n is stored at versions[n - 1];
// documentsReadRoute checks this before calling. isCurrent is true only for the last stored
// version.
Json fakeDetailJSON(const FakeDocument& d, std::int64_t version) {
  const auto& v = d.versions[static_cast<std::size_t>(version - 1)];
  Json json{{"id", d.id},
            {"title", v.title},
            {"version", version},
            {"bodyMarkdown", v.body},
            {"kind", d.kind},
            {"status", d.status},
            {"isCurrent", version == d.version()}};
  // The service reports the cited sources with the library's title, creators and year.
  Json sources = Json::array();
  // Each stored source is read with value() defaults, so a source without item_key, locator or the
  // like reports empty strings. The title is built from the item key, and creators and year are
  // always empty.
  for (const auto& s : v.sources)
    sources.push_back({{"itemKey", s.value("item_key", "")},
                       {"attachmentKey", s.value("attachment_key", "")},
                       {"locator", s.value("locator", "")},
                       {"quote", s.value("quote", "")},
                       {"role", s.value("role", "")},
                       {"title", "Title of " + s.value("item_key", "")},
                       {"creators", ""},
                       {"year", ""}});
  json["sources"] = std::move(sources);
  return json;
}

}  // namespace

namespace {

using FakeDocumentsRoute = std::function<Response(const Request&, FakeDocuments::State&)>;

// Wraps a route in two checks. A request must carry an Authorization header starting with "Bearer
// ", or it gets a 401 with detail "Not signed in". The route then runs under the shared state's
// mutex, which the FakeDocuments query methods also take. Only a thrown Refusal is turned into a
// reply here, using its status and a {"detail"} body.
FakeService::Handler fakeDocumentsGuarded(std::shared_ptr<FakeDocuments::State> state, FakeDocumentsRoute route) {
  return [state = std::move(state), route = std::move(route)](const Request& request) {
    auto authorization = request.headers.get("Authorization");
    if (!authorization || !authorization->starts_with("Bearer ")) return reply(Json{{"detail", "Not signed in"}}, 401);
    std::lock_guard lock(state->mutex);
    try {
      return route(request, *state);
    } catch (const Refusal& refusal) {
      return reply(Json{{"detail", refusal.detail}}, refusal.status);
    }
  };
}

// Paths under a document's nodes, sources and notes go to the outline's routes.
FakeDocumentsRoute withOutlineRoutes(FakeDocumentsRoute documentRoute) {
  // Segment 0 is the document id. When the second segment is nodes, sources or notes (for example
  // /api/documents/{id}/nodes/{node}), the request goes to outlineRoute whatever its method. Other
  // paths go to the document route. A null route, as given for PUT, answers 405.
  return [documentRoute = std::move(documentRoute)](const Request& request, FakeDocuments::State& state) {
    auto segments = segmentsAfter(request.path, "/api/documents/");
    if (segments.size() >= 2 && fake_documents::isOutlineSegment(segments[1]))
      return fake_documents::outlineRoute(request, state, segments);
    if (!documentRoute) throw Refusal{405, "Method Not Allowed"};
    return documentRoute(request, state);
  };
}

// Returns the first query item with this name, or "" when it is absent, so callers cannot tell an
// absent item from an empty one.
std::string fakeQueryValue(const Request& request, const std::string& name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return "";
}

Response documentsListRoute(const Request& request, FakeDocuments::State& state) {
  auto kind = fakeQueryValue(request, "kind");
  auto q = fakeQueryValue(request, "q");
  // limit and start must both be sent: an absent item gives "", and std::stoll throws on an empty
  // string.
  auto limit = std::stoll(fakeQueryValue(request, "limit"));
  auto start = std::stoll(fakeQueryValue(request, "start"));
  std::vector<const FakeDocument*> matching;
  // Keeps the connection's documents in insertion order. kind must match exactly when given, and q
  // must be a case-sensitive substring of the current title.
  for (const auto& d : state.documents(queryConnection(request)))
    if ((kind.empty() || d.kind == kind) && (q.empty() || d.current().title.find(q) != std::string::npos))
      matching.push_back(&d);
  Json page = Json::array();
  // Pages over the matches. With 5 matches, start 2 and limit 2, i runs over 2 and 3. A start past
  // the last match gives an empty page, while total still counts every match.
  for (auto i = start; i < static_cast<std::int64_t>(matching.size()) && i < start + limit; ++i)
    page.push_back(fakeSummaryJSON(*matching[static_cast<std::size_t>(i)]));
  return reply(Json{{"total", matching.size()}, {"start", start}, {"documents", std::move(page)}});
}

// kind, title and body_markdown are required strings. The new document starts at version 1 with an
// empty sources array and status "draft", under the connection named in the query. The reply is
// its summary with status 201.
Response documentsCreateRoute(const Request& request, FakeDocuments::State& state) {
  Json body = bodyOf(request);
  FakeDocument d{.id = state.newId(), .kind = requiredText(body, "kind")};
  d.versions.push_back({requiredText(body, "title"), requiredText(body, "body_markdown"), Json::array()});
  state.documents(queryConnection(request)).push_back(d);
  return reply(fakeSummaryJSON(d), 201);
}

// Creates a "note" document whose first title and body come from the attachment key: key K gives
// title "Draft from K" and body "# Draft from K". Unlike create, the connection is read from the
// body's connection_id, falling back to "" when that member is missing or not a string.
Response documentsImportRoute(const Request& request, FakeDocuments::State& state) {
  Json body = bodyOf(request);
  auto key = requiredText(body, "attachment_key");
  FakeDocument d{.id = state.newId(), .kind = "note"};
  d.versions.push_back({"Draft from " + key, "# Draft from " + key, Json::array()});
  state.documents(fakeDocumentText(body, "connection_id", "")).push_back(d);
  return reply(fakeSummaryJSON(d), 201);
}

// Answers two shapes. /{id}/versions lists the versions, and /{id} returns one version's detail,
// which is the latest unless a version query item is given.
Response documentsReadRoute(const Request& request, FakeDocuments::State& state) {
  auto segments = segmentsAfter(request.path, "/api/documents/");
  auto& d = state.document(queryConnection(request), segments[0]);
  if (segments.size() == 2 && segments[1] == "versions") {
    Json versions = Json::array();
    // Counts down from the latest, so 3 versions list as 3, 2, 1. Here excerpt holds the whole
    // body, not the 40-byte cut used in the summary.
    for (std::int64_t v = d.version(); v >= 1; --v)
      versions.push_back({{"version", v}, {"excerpt", d.versions[static_cast<std::size_t>(v - 1)].body}});
    return reply(Json{{"versions", std::move(versions)}});
  }
  if (segments.size() != 1) throw Refusal{404, "Not found."};
  auto versionText = fakeQueryValue(request, "version");
  std::int64_t version = versionText.empty() ? d.version() : std::stoll(versionText);
  // Range check before fakeDetailJSON indexes versions[version - 1]. On a 3-version document,
  // version=0 or version=4 gives 404.
  if (version < 1 || version > d.version()) throw Refusal{404, "No such version."};
  return reply(fakeDetailJSON(d, version));
}

// Edits in place without adding a version. title rewrites the latest version's title, and status
// replaces the document's status. A member absent from the body is left alone, and a present one
// must be a string.
Response documentsChangeRoute(const Request& request, FakeDocuments::State& state) {
  auto segments = segmentsAfter(request.path, "/api/documents/");
  auto& d = state.document(queryConnection(request), segments[0]);
  Json body = bodyOf(request);
  if (body.contains("title")) d.versions.back().title = requiredText(body, "title");
  if (body.contains("status")) d.status = requiredText(body, "status");
  return reply(Json::object());
}

// Looks the document up first, so an unknown id is refused before the list is touched.
Response documentsDeleteRoute(const Request& request, FakeDocuments::State& state) {
  auto segments = segmentsAfter(request.path, "/api/documents/");
  auto& documents = state.documents(queryConnection(request));
  auto& d = state.document(queryConnection(request), segments[0]);
  std::erase_if(documents, [&](const FakeDocument& other) { return other.id == d.id; });
  return reply(Json{{"deleted", true}});
}

// Handles POST /{id}/{action}, which needs exactly two segments. file-in-library is checked first.
// The other actions all parse the body through bodyOf, even compile, which reads nothing from it.
// An unknown action is a 404.
Response documentsPostRoute(const Request& request, FakeDocuments::State& state) {
  auto segments = segmentsAfter(request.path, "/api/documents/");
  if (segments.size() != 2) throw Refusal{404, "Not found."};
  auto& d = state.document(queryConnection(request), segments[0]);
  const auto& action = segments[1];
  if (action == "file-in-library") {
    // Filing must arrive bare: any body, or any Content-Type header even with an empty body, gives
    // 400. Filing sets filed, which isFiled reports, and sets status to "filed".
    if (!request.body.empty() || request.headers.get("Content-Type")) throw Refusal{400, "Filing takes no body."};
    d.filed = true;
    d.status = "filed";
    return reply(Json{{"filed", true}});
  }
  Json body = bodyOf(request);
  // Renders only the latest version: the markdown as stored, and html holding just the title as an
  // h1.
  if (action == "compile")
    return reply(Json{{"bodyMarkdown", d.current().body}, {"html", "<h1>" + d.current().title + "</h1>"}});
  if (action == "checkpoint") {
    // Copies the latest version as the next one, so body and sources carry over and the count
    // rises by one. The title is replaced only when the body has a string title.
    auto next = d.current();
    next.title = fakeDocumentText(body, "title", next.title);
    d.versions.push_back(std::move(next));
    return reply(fakeSummaryJSON(d));
  }
  // Adds a full new version. sources must be a JSON array and is stored as sent; fakeDetailJSON
  // later reads item_key and the like from it. title and body_markdown are required strings.
  if (action == "versions") {
    auto sources = body.find("sources");
    if (sources == body.end() || !sources->is_array()) throw Refusal{422, "\"sources\" is required."};
    d.versions.push_back({requiredText(body, "title"), requiredText(body, "body_markdown"), *sources});
    return reply(fakeSummaryJSON(d));
  }
  throw Refusal{404, "Not found."};
}

}  // namespace

// Every handler captures the same shared State. Exact routes serve the collection and
// import-attachment, and each prefix route under /api/documents/ first passes outline paths to
// outlineRoute. PUT has no document route, so only outline paths answer it.
FakeDocuments::FakeDocuments(FakeService& service) : state_(std::make_shared<State>()) {
  service.on("GET", "/api/documents", fakeDocumentsGuarded(state_, documentsListRoute));
  service.on("POST", "/api/documents", fakeDocumentsGuarded(state_, documentsCreateRoute));
  service.on("POST", "/api/documents/import-attachment", fakeDocumentsGuarded(state_, documentsImportRoute));
  service.onPrefix("GET", "/api/documents/", fakeDocumentsGuarded(state_, withOutlineRoutes(documentsReadRoute)));
  service.onPrefix("PATCH", "/api/documents/", fakeDocumentsGuarded(state_, withOutlineRoutes(documentsChangeRoute)));
  service.onPrefix("DELETE", "/api/documents/", fakeDocumentsGuarded(state_, withOutlineRoutes(documentsDeleteRoute)));
  service.onPrefix("POST", "/api/documents/", fakeDocumentsGuarded(state_, withOutlineRoutes(documentsPostRoute)));
  service.onPrefix("PUT", "/api/documents/", fakeDocumentsGuarded(state_, withOutlineRoutes(nullptr)));
}

FakeDocuments::~FakeDocuments() = default;

// Takes the routes' mutex. byConnection[] adds an unknown connection id with no documents, so such
// an id counts 0.
std::size_t FakeDocuments::documentCount(const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  return state_->documents(connectionId).size();
}

// True only after a file-in-library POST. An unknown id makes State::document throw
// fake_json::Refused, and that reaches the caller.
bool FakeDocuments::isFiled(const std::string& id, const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  return state_->document(connectionId, id).filed;
}

}  // namespace orvale::testkit
