// The fake library's routes for collections, their membership and tags.

#include <algorithm>
#include <set>

#include "fake_library_state.hpp"
#include "orvale/api/item_keys.hpp"

namespace orvale::testkit::fake_library {

namespace {

// Fakes collection routes over each connection's Library: listing, create, rename or move,
// recursive delete, item membership and a tag search. Collections form a tree through parentKey,
// and membership lives on the items as lists of collection keys. Delete therefore strips doomed
// keys from every item, and a move is refused when it would put a collection below itself. Create,
// change and membership read the connection from the body; list, delete and tags read it from the
// query.
constexpr char kCollectionsPrefix[] = "/api/library/collections/";

// Builds a normal reply, then sets 204 and clears the body so that no content is sent.
Response emptyReply() {
  Response response = reply(Json());
  response.status = 204;
  response.body.clear();
  return response;
}

Response listCollections(const Request& request, State& state) {
  Library& library = state.library(queryConnection(request));
  Json collections = Json::array();
  for (const auto& c : library.collections) {
    // Counts only items that list this collection directly, so a parent whose items all sit in
    // subcollections shows 0.
    auto members = std::count_if(library.items.begin(), library.items.end(), [&](const Item& i) {
      return std::find(i.collections.begin(), i.collections.end(), c.key) != i.collections.end();
    });
    collections.push_back({{"key", c.key},
                           {"name", c.name},
                           {"parentCollection", c.parentKey ? Json(*c.parentKey) : Json(false)},
                           {"numItems", members}});
  }
  return reply({{"count", collections.size()}, {"collections", std::move(collections)}});
}

// A parent key from a body: "" is the top level; any other must name a collection.
std::optional<std::string> parentFrom(Library& library, const std::string& parent) {
  if (parent.empty()) return std::nullopt;
  if (!library.collection(parent)) throw Refusal{404, "No such parent collection."};
  return parent;
}

Response createCollection(const Request& request, State& state) {
  Json body = bodyOf(request);
  Library& library = state.library(bodyConnection(body));
  // The new collection starts at the top level with a freshly generated key, and a
  // parent_collection_key of "" keeps it there.
  Collection collection{api::ZoteroItemKey::make(), requiredText(body, "name"), std::nullopt};
  if (body.contains("parent_collection_key"))
    collection.parentKey = parentFrom(library, requiredText(body, "parent_collection_key"));
  library.collections.push_back(collection);
  return reply({{"created", collection.key}, {"name", collection.name}}, 201);
}

Response changeCollection(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kCollectionsPrefix);
  Json body = bodyOf(request);
  Library& library = state.library(bodyConnection(body));
  // Only a path with exactly one segment after the prefix names a collection.
  Collection* collection = segments.size() == 1 ? library.collection(segments[0]) : nullptr;
  if (!collection) throw Refusal{404, "No such collection."};
  if (body.contains("name")) collection->name = requiredText(body, "name");
  if (body.contains("parent_collection_key")) {
    auto parent = parentFrom(library, requiredText(body, "parent_collection_key"));
    // Walks upward from the requested parent, and meeting the collection's own key would make a
    // cycle. With A over B, moving A below B visits B, then A, and is refused.
    for (auto at = parent; at; at = library.collection(*at)->parentKey)
      if (*at == collection->key) throw Refusal{422, "A collection cannot move below itself."};
    collection->parentKey = parent;
  }
  return emptyReply();
}

Response deleteCollection(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kCollectionsPrefix);
  Library& library = state.library(queryConnection(request));
  if (segments.size() != 1 || !library.collection(segments[0])) throw Refusal{404, "No such collection."};
  std::set<std::string> doomed{segments[0]};
  // Repeats passes until one adds nothing, so descendants are found in any list order. For C under
  // B under A, listed C, B, A, deleting A: pass one adds B, pass two adds C, pass three stops.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& c : library.collections)
      if (c.parentKey && doomed.count(*c.parentKey) && doomed.insert(c.key).second) grew = true;
  }
  std::erase_if(library.collections, [&](const Collection& c) { return doomed.count(c.key) > 0; });
  // Items stay; only their links to the deleted collections are removed.
  for (auto& item : library.items) std::erase_if(item.collections, [&](const auto& k) { return doomed.count(k) > 0; });
  return emptyReply();
}

Response membership(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kCollectionsPrefix);
  // ".../{key}/items" adds and ".../{key}/items/remove" removes; any other POST path below the
  // prefix is a 404.
  const bool adding = segments.size() == 2 && segments[1] == "items";
  const bool removing = segments.size() == 3 && segments[1] == "items" && segments[2] == "remove";
  if (!adding && !removing) throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  Library& library = state.library(bodyConnection(body));
  if (!library.collection(segments[0])) throw Refusal{404, "No such collection."};
  Json done = Json::array();
  Json errors = Json::object();
  for (const auto& keyJSON : body.at("item_keys")) {
    const std::string key = keyJSON.get<std::string>();
    Item* item = library.item(key);
    if (!item) {
      // An unknown key is reported under errors instead of failing the whole batch.
      errors[key] = "No such item.";
      continue;
    }
    auto& keys = item->collections;
    const bool member = std::find(keys.begin(), keys.end(), segments[0]) != keys.end();
    // Adding an existing member or removing a non-member changes nothing, yet the key still goes
    // into the done list.
    if (adding && !member) keys.push_back(segments[0]);
    if (removing && member) std::erase(keys, segments[0]);
    done.push_back(key);
  }
  Json out{{"collection", segments[0]}, {adding ? "added" : "removed", std::move(done)}};
  if (!errors.empty()) out["errors"] = std::move(errors);
  return reply(out);
}

Response tags(const Request& request, State& state) {
  std::string query;
  std::size_t limit = 0;
  for (const auto& item : request.query) {
    if (item.name == "query") query = item.value;
    if (item.name == "limit") limit = std::stoul(item.value);
  }
  std::set<std::string> all;
  for (const auto& item : state.library(queryConnection(request)).items)
    for (const auto& tag : item.tags)
      if (tag.find(query) != std::string::npos) all.insert(tag);
  Json page = Json::array();
  for (const auto& tag : all)
    if (page.size() < limit) page.push_back(tag);
  return reply({{"count", page.size()}, {"total", all.size()}, {"start", 0}, {"tags", std::move(page)}});
}

}  // namespace

void installCollectionRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.on("GET", "/api/library/collections", guarded(state, listCollections));
  service.on("POST", "/api/library/collections", guarded(state, createCollection));
  service.onPrefix("PATCH", kCollectionsPrefix, guarded(state, changeCollection));
  service.onPrefix("DELETE", kCollectionsPrefix, guarded(state, deleteCollection));
  // POST on the exact path creates a collection, while POST below the prefix goes to membership.
  service.onPrefix("POST", kCollectionsPrefix, guarded(state, membership));
  service.on("GET", "/api/library/tags", guarded(state, tags));
}

}  // namespace orvale::testkit::fake_library
