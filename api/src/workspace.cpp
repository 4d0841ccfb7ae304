/*
 * Covers a connection's collections, its project scope and the copying of library items from a
 * source to a destination. ProjectCollection and ItemCopy decode and encode the service's JSON
 * objects. WorkspaceEndpoints builds paths and bodies, sends them through the OrvaleClient it is
 * cast to, and decodes the replies with run. copyItems starts a copy, and itemCopy fetches one
 * copy record by id.
 */
#include "orvale/api/workspace.hpp"

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Positional initialisation: the key comes before the name, matching the struct's member order.
ProjectCollection ProjectCollection::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("key"), r.required<std::string>("name")};
}

void ProjectCollection::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("name", name);
}

// Each reply must carry all nine keys, error and failed included.
ItemCopy ItemCopy::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .status = r.required<std::string>("status"),
      .destinationId = r.required<std::string>("destination_id"),
      .copied = r.required<std::int64_t>("copied"),
      .alreadyThere = r.required<std::int64_t>("already_there"),
      .failed = r.required<std::map<std::string, std::string>>("failed"),
      .filesTotal = r.required<std::int64_t>("files_total"),
      .filesDone = r.required<std::int64_t>("files_done"),
      .error = r.required<std::string>("error"),
  };
}

void ItemCopy::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("status", status);
  w.write("destination_id", destinationId);
  w.write("copied", copied);
  w.write("already_there", alreadyThere);
  w.write("failed", failed);
  w.write("files_total", filesTotal);
  w.write("files_done", filesDone);
  w.write("error", error);
}

namespace {

struct WorkspaceScopeBody {
  const std::optional<std::string>& collectionKey;
  // Uses writeNullable where the other bodies use writeIfPresent for optionals, so an unset
  // collectionKey is still handed to the writer rather than skipped.
  void encode(JSONObjectWriter& w) const { w.writeNullable("collection_key", collectionKey); }
};

struct WorkspaceCopyBody {
  const std::vector<std::string>& itemKeys;
  const std::string& from;
  const std::string& to;
  // The parameter from becomes source_id and to becomes destination_id.
  void encode(JSONObjectWriter& w) const {
    w.write("source_id", from);
    w.write("destination_id", to);
    w.write("item_keys", itemKeys);
  }
};

}  // namespace

OrvaleClient& WorkspaceEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<ProjectCollection> WorkspaceEndpoints::projectCollections(const std::string& connectionId) {
  std::string path = "/api/connections/" + pathSegment(connectionId) + "/collections";
  return run<std::vector<ProjectCollection>>(client(), client().request("GET", path));
}

// Scope is changed by patching the connection itself, and the reply decodes as a ConnectionRow.
ConnectionRow WorkspaceEndpoints::setProjectScope(const std::string& connectionId,
                                                  const std::optional<std::string>& collectionKey) {
  std::string path = "/api/connections/" + pathSegment(connectionId);
  std::string body = encodeJSON(WorkspaceScopeBody{collectionKey});
  return run<ConnectionRow>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

ItemCopy WorkspaceEndpoints::copyItems(const std::vector<std::string>& itemKeys, const std::string& from,
                                       const std::string& to) {
  std::string body = encodeJSON(WorkspaceCopyBody{itemKeys, from, to});
  return run<ItemCopy>(client(), client().request("POST", "/api/library/items/copy", {.body = std::move(body)}));
}

// Reads one copy record by its id, such as the id in the reply from copyItems.
ItemCopy WorkspaceEndpoints::itemCopy(const std::string& id) {
  return run<ItemCopy>(client(), client().request("GET", "/api/library/copies/" + pathSegment(id)));
}

}  // namespace orvale::api
