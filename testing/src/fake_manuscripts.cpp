// The fake manuscript sources: facsimiles and leaves, surrogates and exchanged texts.

#include "orvale/testing/fake_manuscripts.hpp"

#include <map>
#include <optional>
#include <vector>

#include "fake_json_route.hpp"

namespace orvale::testkit {

// Shared by every route through guardedRoute. lastId is one counter for new sets, imported texts
// and collection item keys, so their numbers interleave; e.g. a set created after one text import
// gets set-2.
struct FakeManuscripts::State {
  // One imported text: each accepted PUT adds a revision, and every PUT to a page appends an entry
  // to pageMap.
  struct Text {
    std::string itemKey;
    std::vector<std::string> revisions;  // the TEI of revision n at n - 1
    fake_json::Json pageMap = fake_json::Json::array();
  };

  std::mutex mutex;
  std::map<std::string, std::string> manifests;  // item key → linked manifest URL
  fake_json::Json resource;                      // the whole surrogates reply of "R1"
  std::map<std::string, Text> texts;
  // When set, media requests answer with a 302 redirect to this base followed by the request
  // target.
  std::optional<std::string> bytesRedirect;
  int lastId = 0;
};

// Inside fake_json, whose names it finds without using-declarations.
namespace fake_json::manuscripts {

using ManuscriptsState = FakeManuscripts::State;
using ManuscriptsRoute = std::function<Response(const Request&, ManuscriptsState&)>;

// Used both to split text paths into segments and to register the text routes.
constexpr char kTextsPrefix[] = "/api/library/texts/";

// The one source reported for a linked item. Its key is "iiif:" plus the item key, and its page
// count is kFakeLeafCount, matching the leaves routes; the other fields are fixed.
Json sourceJSON(const std::string& itemKey, const std::string& manifest) {
  return Json{{"key", "iiif:" + itemKey},
              {"kind", "iiif"},
              {"status", "ready"},
              {"error", ""},
              {"label", "Hours"},
              {"manifestUrl", manifest},
              {"pageCount", FakeManuscripts::kFakeLeafCount},
              {"repository", "Bodleian"},
              {"shelfmark", "MS Douce 1"}};
}

// An item with a linked manifest is linked and available, with a facsimile member and one source.
// An unlinked item gets false for both, an empty sources array and no facsimile member.
// capturesAvailable is always false.
Json facsimileStateJSON(const ManuscriptsState& s, const std::string& itemKey) {
  auto it = s.manifests.find(itemKey);
  Json state{{"linked", it != s.manifests.end()}, {"available", it != s.manifests.end()}, {"capturesAvailable", false}};
  state["sources"] = Json::array();
  if (it != s.manifests.end()) {
    state["facsimile"] = {{"manifestUrl", it->second},
                          {"label", "Hours"},
                          {"canvasCount", FakeManuscripts::kFakeLeafCount},
                          {"itemKey", itemKey},
                          {"source", "iiif"}};
    state["sources"].push_back(sourceJSON(itemKey, it->second));
  }
  return state;
}

// Numbers leaves as recto and verso pairs: index 0 is "1r", 1 is "1v", 2 is "2r", 5 is "3v".
std::string leafLabel(int index) { return std::to_string(index / 2 + 1) + (index % 2 == 0 ? "r" : "v"); }

// A missing parameter and one std::stoll rejects each give 422, with different messages. stoll
// reads a leading number and ignores what follows, so "12abc" reads as 12.
std::int64_t queryInteger(const Request& request, const std::string& name) {
  auto value = queryValue(request, name);
  if (!value) throw Refused{422, "\"" + name + "\" is required."};
  try {
    return std::stoll(*value);
  } catch (const std::exception&) {
    throw Refused{422, "\"" + name + "\" must be an integer."};
  }
}

// Filters labels by substring before paging, so totalCanvases counts matches rather than all
// leaves. With 3 matches, offset 0 and limit 2 return two canvases with hasMore true; offset 1 and
// limit 5 return two with hasMore false.
Response leavesRoute(const Request& request, ManuscriptsState&) {
  std::int64_t offset = queryInteger(request, "offset");
  std::int64_t limit = queryInteger(request, "limit");
  std::string q = queryValue(request, "q").value_or("");
  Json matching = Json::array();
  for (int i = 0; i < FakeManuscripts::kFakeLeafCount; ++i)
    if (q.empty() || leafLabel(i).find(q) != std::string::npos)
      matching.push_back({{"index", i}, {"label", leafLabel(i)}, {"width", 800}, {"height", 1200}});
  Json page = Json::array();
  for (std::int64_t i = offset; i < offset + limit && i < static_cast<std::int64_t>(matching.size()); ++i)
    page.push_back(matching[i]);
  std::int64_t returned = static_cast<std::int64_t>(page.size());
  return jsonReply({{"sourceKey", queryValue(request, "source_key").value_or("")},
                    {"canvases", page},
                    {"totalCanvases", matching.size()},
                    {"returned", returned},
                    {"offset", offset},
                    {"hasMore", offset + returned < static_cast<std::int64_t>(matching.size())}});
}

// All five parameters must be present, though only canvas and size shape the reply; a canvas
// outside 0 to kFakeLeafCount - 1 gives 404. The label header is "f. " plus the leaf label, e.g.
// canvas 3 gives "f. 2v".
Response leafRoute(const Request& request, ManuscriptsState&) {
  for (const char* name : {"item_key", "source_key", "canvas", "size", "region"})
    if (!queryValue(request, name)) throw Refused{422, std::string("\"") + name + "\" is required."};
  std::int64_t canvas = queryInteger(request, "canvas");
  if (canvas < 0 || canvas >= FakeManuscripts::kFakeLeafCount) throw Refused{404, "No such canvas."};
  api::HTTPHeaders headers{{"Connection", "close"},
                           {"X-IIIF-Canvas-Label", "f. " + leafLabel(static_cast<int>(canvas))},
                           {"x-iiif-width", "800"},
                           {"X-IIIF-Height", "1200px"}};
  std::string bytes = "\xff\xd8leaf " + std::to_string(canvas) + " " + queryValue(request, "size").value_or("");
  // Appended as a one-character string because a NUL written inside the string literal would end
  // the literal there.
  bytes += std::string(1, '\0');
  return Response{200, bytes, "image/jpeg", headers};
}

// Copies every body field except connection_id; a body "id" replaces the generated one. surrogates
// is set last, so a new set always starts empty.
Json surrogateSetJSON(const std::string& id, const Json& fields) {
  Json set{{"id", id}};
  for (const auto& [key, value] : fields.items())
    if (key != "connection_id") set[key] = value;
  set["surrogates"] = Json::array();
  return set;
}

// Returns a pointer into s.resource, valid only until the sets array changes; throws a 404 Refused
// when no set has the id.
Json* findSet(ManuscriptsState& s, const std::string& id) {
  for (auto& set : s.resource["sets"])
    if (set["id"] == id) return &set;
  throw Refused{404, "No such set."};
}

// Only resource R1 exists, and only two-segment paths are served. GET surrogates with a role
// filters a copy, leaving the stored resource whole; POST sets appends a new set and replies 201.
Response resourceRoute(const Request& request, ManuscriptsState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/resources/");
  if (segments.size() != 2 || segments[0] != "R1") throw Refused{404, "No such resource."};
  if (request.method == "GET" && segments[1] == "surrogates") {
    Json reply = s.resource;
    if (auto role = queryValue(request, "role"))
      for (auto& set : reply["sets"]) {
        Json kept = Json::array();
        for (const auto& g : set["surrogates"])
          if (g["role"] == *role) kept.push_back(g);
        set["surrogates"] = kept;
      }
    return jsonReply(reply);
  }
  if (request.method == "POST" && segments[1] == "sets") {
    Json set = surrogateSetJSON("set-" + std::to_string(++s.lastId), objectBody(request));
    s.resource["sets"].push_back(set);
    return jsonReply(set, 201);
  }
  throw Refused{404, "Not Found"};
}

// Searches every set for the surrogate id. PATCH merges body fields except connection_id and
// replies 204 with an empty body. Any other method removes the surrogate, and only trash_file
// equal to exactly "true" reports its source image_path as trashed.
Response surrogateRoute(const Request& request, ManuscriptsState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/surrogates/");
  for (auto& set : s.resource["sets"]) {
    auto& list = set["surrogates"];
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i]["id"] != segments.at(0)) continue;
      if (request.method == "PATCH") {
        Json body = objectBody(request);
        for (const auto& [key, value] : body.items())
          if (key != "connection_id") list[i][key] = value;
        return Response{204, "", "text/plain", api::HTTPHeaders{{"Connection", "close"}}};
      }
      Json trashed = Json::array();
      if (queryValue(request, "trash_file") == "true") trashed.push_back(list[i]["source"]["image_path"]);
      list.erase(i);
      return jsonReply({{"retired", segments[0]}, {"trashed", trashed}});
    }
  }
  throw Refused{404, "No such surrogate."};
}

// With a redirect base B and a request target T, Location is B followed by T, query string
// included. Without one, the body echoes the target.
Response mediaRoute(const Request& request, ManuscriptsState& s) {
  if (s.bytesRedirect) {
    Response moved{302, "", "text/plain", api::HTTPHeaders{{"Connection", "close"}}};
    moved.headers.set("Location", *s.bytesRedirect + request.target);
    return moved;
  }
  return Response{200, "surrogate bytes of " + request.target, "image/jpeg", api::HTTPHeaders{{"Connection", "close"}}};
}

// The pages a TEI document marks with <pb n="…" facs="…" xml:id="…"/>, in order.
Json teiPages(const std::string& tei) {
  // Finds name=" after a space and returns the text up to the next quote; the +3 skips the space,
  // the equals sign and the opening quote. An absent attribute gives "".
  auto attribute = [](const std::string& element, const std::string& name) -> std::string {
    auto at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
  };
  Json pages = Json::array();
  std::size_t at = 0;
  // Each <pb element ends at its first '>', and ordinals count from 1 in document order. Advancing
  // by 3 skips only "<pb", which is enough for the next search to find the following element.
  while ((at = tei.find("<pb", at)) != std::string::npos) {
    std::string element = tei.substr(at, tei.find('>', at) - at);
    pages.push_back({{"ordinal", pages.size() + 1},
                     {"label", attribute(element, "n")},
                     {"facs", attribute(element, "facs")},
                     {"id", attribute(element, "xml:id")}});
    at += 3;
  }
  return pages;
}

// revision is 1-based and must lie between 1 and the number of revisions, since at(revision - 1)
// throws otherwise; head is the latest revision number. pages come from that revision's TEI, while
// page_map is shared by all revisions.
Json textJSON(const std::string& id, const ManuscriptsState::Text& text, std::size_t revision) {
  return Json{{"id", id},
              {"item_key", text.itemKey},
              {"revision", revision},
              {"head", text.revisions.size()},
              {"tei", text.revisions.at(revision - 1)},
              {"upstream", {{"title", "Hours of the Virgin"}, {"year", 1490}}},
              {"page_map", text.pageMap},
              {"pages", teiPages(text.revisions.at(revision - 1))}};
}

// Needs an object bundle holding a string tei, and a string item_key. The text starts at revision
// 1 with an empty page map, and the reply is 201.
Response importText(const Request& request, ManuscriptsState& s) {
  Json body = objectBody(request);
  auto bundle = body.find("bundle");
  if (bundle == body.end() || !bundle->is_object()) throw Refused{422, "\"bundle\" must be an object."};
  std::string id = "text-" + std::to_string(++s.lastId);
  auto& text = s.texts[id];
  text.itemKey = textMember(body, "item_key");
  text.revisions.push_back(textMember(*bundle, "tei"));
  return jsonReply(textJSON(id, text, 1), 201);
}

// Only JSON integers pass; a float or a numeric string gives 422.
std::int64_t bodyInteger(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) throw Refused{422, "\"" + key + "\" must be an integer."};
  return it->get<std::int64_t>();
}

// GET serves the latest revision unless revision is given, and the export subpath returns that
// revision's raw TEI. PUT on the text appends a revision only when expected_revision equals the
// current head, and gives 409 otherwise; e.g. head 2 with expected_revision 2 creates revision 3.
Response textRoute(const Request& request, ManuscriptsState& s) {
  auto segments = segmentsAfterPrefix(request.path, kTextsPrefix);
  auto it = s.texts.find(segments.at(0));
  if (it == s.texts.end()) throw Refused{404, "No such text."};
  auto& [id, text] = *it;
  if (request.method == "GET") {
    std::size_t revision = text.revisions.size();
    if (queryValue(request, "revision")) revision = static_cast<std::size_t>(queryInteger(request, "revision"));
    if (revision < 1 || revision > text.revisions.size()) throw Refused{404, "No such revision."};
    if (segments.size() == 2 && segments[1] == "export")
      return Response{200, text.revisions[revision - 1], "application/tei+xml",
                      api::HTTPHeaders{{"Connection", "close"}}};
    return jsonReply(textJSON(id, text, revision));
  }
  Json body = objectBody(request);
  if (request.method == "PUT" && segments.size() == 1) {
    if (bodyInteger(body, "expected_revision") != static_cast<std::int64_t>(text.revisions.size()))
      throw Refused{409, "The text has changed since that revision."};
    text.revisions.push_back(textMember(body, "tei"));
    return jsonReply(textJSON(id, text, text.revisions.size()));
  }
  // Each call appends a new entry, so sending the same ordinal twice lists it twice in page_map.
  if (request.method == "PUT" && segments.size() == 3 && segments[1] == "pages") {
    std::int64_t ordinal = std::stoll(segments[2]);
    text.pageMap.push_back({{"ordinal", ordinal},
                            {"source_key", textMember(body, "source_key")},
                            {"canvas", bodyInteger(body, "canvas")}});
    return jsonReply(textJSON(id, text, text.revisions.size()));
  }
  // Checks and echoes the body members beside two fixed lines, one matched and one unmatched;
  // nothing is stored.
  if (request.method == "POST" && segments.size() == 2 && segments[1] == "align") {
    return jsonReply({{"text_id", id},
                      {"revision", bodyInteger(body, "revision")},
                      {"ordinal", bodyInteger(body, "ordinal")},
                      {"source_key", textMember(body, "source_key")},
                      {"canvas", bodyInteger(body, "canvas")},
                      {"unmatched_words", 1},
                      {"lines",
                       {{{"line_id", "l1"}, {"status", "matched"}, {"confidence", 0.92}, {"quote", "Domine"}},
                        {{"line_id", "l2"}, {"status", "unmatched"}, {"confidence", 0}, {"quote", "labia"}}}}});
  }
  throw Refused{404, "Not Found"};
}

// R1 starts with one reading set, set-0, holding surrogate g1, which depicts part p1; lastId
// starts at 0, so created sets begin at set-1. g1's image_path is kSurrogateImagePath with a query
// string appended.
Json initialResource() {
  Json source{{"kind", "capture"},
              {"capture_id", "cap-1"},
              {"thumbnail_path", "media/surrogates/g1-thumb.jpg"},
              {"image_path", std::string(FakeManuscripts::kSurrogateImagePath) + "?sig=x+y"}};
  Json surrogate{{"id", "g1"},       {"set_id", "set-0"},       {"label", "f. 1r"}, {"media", "image/jpeg"},
                 {"source", source}, {"depicts_part_id", "p1"}, {"role", "recto"},  {"sequence_index", 0}};
  return Json{{"resource", {{"key", "R1"}, {"item_key", "K1"}, {"manuscript_id", nullptr}}},
              {"parts",
               {{{"id", "p1"}, {"label", "1r"}, {"kind", "leaf"}, {"sequence_index", 0}},
                {{"id", "p2"}, {"label", "1v"}, {"kind", "leaf"}, {"sequence_index", 1}}}},
              {"sets",
               {{{"id", "set-0"},
                 {"title", "Captures"},
                 {"is_reading_set", true},
                 {"origin", "capture"},
                 {"surrogates", {surrogate}}}}},
              {"reading", {{"default", "set-0"}}},
              {"vocabularies", {{"roles", {{"id", "roles"}, {"terms", {"recto", "verso"}}}}}}};
}

// Every handler is wrapped by guardedRoute with the shared state. The facsimile routes key on
// item_key, and DELETE reports unlinked even when nothing was linked.
void installRoutes(FakeService& service, const std::shared_ptr<ManuscriptsState>& state) {
  auto guard = [&](ManuscriptsRoute route) { return guardedRoute<ManuscriptsState>(state, std::move(route)); };
  const std::string facsimile = "/api/library/manuscripts/facsimile";
  service.on("GET", facsimile, guard([](const Request& request, ManuscriptsState& s) {
               return jsonReply(facsimileStateJSON(s, queryValue(request, "item_key").value_or("")));
             }));
  service.on("POST", facsimile, guard([](const Request& request, ManuscriptsState& s) {
               Json body = objectBody(request);
               std::string itemKey = textMember(body, "item_key");
               s.manifests[itemKey] = textMember(body, "url");
               return jsonReply(facsimileStateJSON(s, itemKey));
             }));
  service.on("DELETE", facsimile, guard([](const Request& request, ManuscriptsState& s) {
               s.manifests.erase(queryValue(request, "item_key").value_or(""));
               return jsonReply({{"unlinked", true}});
             }));
  service.on("GET", "/api/library/manuscripts/leaves", guard(leavesRoute));
  service.on("GET", "/api/library/manuscripts/leaf", guard(leafRoute));
  // One prefix handler takes both GET and POST; resourceRoute checks the method and the subpath
  // itself.
  for (const char* method : {"GET", "POST"}) service.onPrefix(method, "/api/resources/", guard(resourceRoute));
  // Merges body fields except connection_id into the set, "id" included, and replies with the
  // whole set.
  service.onPrefix("PATCH", "/api/surrogate-sets/", guard([](const Request& request, ManuscriptsState& s) {
                     Json* set = findSet(s, segmentsAfterPrefix(request.path, "/api/surrogate-sets/").at(0));
                     Json body = objectBody(request);
                     for (const auto& [key, value] : body.items())
                       if (key != "connection_id") (*set)[key] = value;
                     return jsonReply(*set);
                   }));
  for (const char* method : {"PATCH", "DELETE"}) service.onPrefix(method, "/api/surrogates/", guard(surrogateRoute));
  service.onPrefix("GET", "/media/surrogates/", guard(mediaRoute));
  // Matches the stored item key against the query value; with no item_key query, queryValue gives
  // nullopt and no text matches.
  service.on("GET", "/api/library/texts", guard([](const Request& request, ManuscriptsState& s) {
               Json items = Json::array();
               for (const auto& [id, text] : s.texts)
                 if (text.itemKey == queryValue(request, "item_key"))
                   items.push_back({{"id", id}, {"title", "Hours of the Virgin"}, {"revision", text.revisions.size()}});
               return jsonReply({{"items", items}});
             }));
  service.on("POST", "/api/library/texts/import", guard(importText));
  // Builds the link from source_key and canvas without checking that either exists; expires_at is
  // a fixed number.
  service.on("POST", "/api/library/texts/page-link", guard([](const Request& request, ManuscriptsState&) {
               Json body = objectBody(request);
               return jsonReply({{"url", "https://images.example/" + textMember(body, "source_key") + "/" +
                                             std::to_string(bodyInteger(body, "canvas")) + ".jpg?token=t"},
                                 {"expires_at", 1700000600}});
             }));
  for (const char* method : {"GET", "PUT", "POST"}) service.onPrefix(method, kTextsPrefix, guard(textRoute));
  // Mints one key per manifest item from the shared counter; e.g. lastId 2 and three items give
  // ESTC3, ESTC4 and ESTC5.
  service.on("POST", "/api/import/estc-collection", guard([](const Request& request, ManuscriptsState& s) {
               Json body = objectBody(request);
               auto manifest = body.find("manifest");
               if (manifest == body.end() || !manifest->is_object() || !manifest->contains("items"))
                 throw Refused{422, "\"manifest\" must list its items."};
               Json keys = Json::array();
               for (std::size_t i = 0; i < (*manifest)["items"].size(); ++i)
                 keys.push_back("ESTC" + std::to_string(++s.lastId));
               return jsonReply({{"corpus_id", "corpus-1"}, {"collection_key", "COLL1"}, {"item_keys", keys}});
             }));
}

}  // namespace fake_json::manuscripts

// The resource is seeded before the routes are installed, so the first request already sees R1.
FakeManuscripts::FakeManuscripts(FakeService& service) : state_(std::make_shared<State>()) {
  state_->resource = fake_json::manuscripts::initialResource();
  fake_json::manuscripts::installRoutes(service, state_);
}

FakeManuscripts::~FakeManuscripts() = default;

void FakeManuscripts::redirectBytesTo(std::string baseURL) {
  std::lock_guard lock(state_->mutex);
  state_->bytesRedirect = std::move(baseURL);
}

}  // namespace orvale::testkit
