/*
 * Implements the client's library endpoints: GET requests list items, tags and collections; POST
 * requests create collections and change their membership; PATCH requests rename and move a
 * collection; and DELETE removes one. Request bodies are small structs that refer to the caller's
 * arguments and encode themselves into JSON. The connection id travels in the query for GET and
 * DELETE and in the body for every other request. Replies are decoded into typed values with run,
 * while the change calls use runIgnoringBody and return nothing.
 */
#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::appendConnection;
using detail::connectionQuery;

namespace {

// Members are references to the caller's arguments, so a body must be encoded while those
// arguments are still alive; each call builds it and encodes it in one expression.
struct NewCollectionBody {
  const std::string& name;
  const std::optional<std::string>& parentKey;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.writeIfPresent("parent_collection_key", parentKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct CollectionChangeBody {
  // Held by value because moveCollection passes a temporary made by value_or, which a reference
  // would outlive.
  std::optional<std::string> name;
  std::optional<std::string> parentKey;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("name", name);
    w.writeIfPresent("parent_collection_key", parentKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct MembershipBody {
  const std::vector<std::string>& itemKeys;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("item_keys", itemKeys);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// The key goes through pathSegment before it is joined into the URL path.
std::string collectionPath(const std::string& key) { return "/api/library/collections/" + pathSegment(key); }

}  // namespace

// The static_cast is unchecked, so it is valid only when this object really is the base of an
// OrvaleClient.
OrvaleClient& LibraryCollectionEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LibrarySearchReply LibraryCollectionEndpoints::libraryItems(const LibraryQuery& query,
                                                            const std::optional<std::string>& connectionId) {
  QueryItems items = query.queryItems();
  // The connection id is appended after the query's own items.
  appendConnection(items, connectionId);
  return run<LibrarySearchReply>(client(), client().request("GET", "/api/library/items", {.query = std::move(items)}));
}

LibraryTagsReply LibraryCollectionEndpoints::libraryTags(const std::string& search, std::int64_t limit,
                                                         const std::optional<std::string>& connectionId) {
  // The limit is always sent.
  QueryItems items{{"limit", std::to_string(limit)}};
  // An empty search is left out of the query entirely.
  if (!search.empty()) items.push_back({"query", search});
  appendConnection(items, connectionId);
  return run<LibraryTagsReply>(client(), client().request("GET", "/api/library/tags", {.query = std::move(items)}));
}

std::vector<LibraryCollection> LibraryCollectionEndpoints::libraryCollections(
    const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", "/api/library/collections", {.query = connectionQuery(connectionId)});
  // Only the list is returned; the reply's count is dropped.
  return run<LibraryCollectionsReply>(client(), request).collections;
}

CreatedCollection LibraryCollectionEndpoints::createCollection(const std::string& name,
                                                               const std::optional<std::string>& parentKey,
                                                               const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(NewCollectionBody{name, parentKey, connectionId});
  return run<CreatedCollection>(client(),
                                client().request("POST", "/api/library/collections", {.body = std::move(body)}));
}

void LibraryCollectionEndpoints::renameCollection(const std::string& key, const std::string& name,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = collectionPath(key);
  // The parent is none and so left out of the body, which renames without moving.
  std::string body = encodeJSON(CollectionChangeBody{name, std::nullopt, connectionId});
  client().runIgnoringBody(client().request("PATCH", path, {.body = std::move(body)}));
}

void LibraryCollectionEndpoints::moveCollection(const std::string& key, const std::optional<std::string>& parentKey,
                                                const std::optional<std::string>& connectionId) {
  std::string path = collectionPath(key);
  // The top level is an empty parent key: the service reads a missing or null one as "unchanged".
  std::string body = encodeJSON(CollectionChangeBody{std::nullopt, parentKey.value_or(""), connectionId});
  client().runIgnoringBody(client().request("PATCH", path, {.body = std::move(body)}));
}

void LibraryCollectionEndpoints::deleteCollection(const std::string& key,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = collectionPath(key);
  // DELETE sends no body, so the connection id goes in the query instead.
  client().runIgnoringBody(client().request("DELETE", path, {.query = connectionQuery(connectionId)}));
}

CollectionMembershipReply LibraryCollectionEndpoints::addToCollection(const std::string& key,
                                                                      const std::vector<std::string>& itemKeys,
                                                                      const std::optional<std::string>& connectionId) {
  // Adding posts to ".../items"; removal uses ".../items/remove" with the same body shape.
  std::string path = collectionPath(key) + "/items";
  std::string body = encodeJSON(MembershipBody{itemKeys, connectionId});
  return run<CollectionMembershipReply>(client(), client().request("POST", path, {.body = std::move(body)}));
}

CollectionMembershipReply LibraryCollectionEndpoints::removeFromCollection(
    const std::string& key, const std::vector<std::string>& itemKeys, const std::optional<std::string>& connectionId) {
  std::string path = collectionPath(key) + "/items/remove";
  std::string body = encodeJSON(MembershipBody{itemKeys, connectionId});
  return run<CollectionMembershipReply>(client(), client().request("POST", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
