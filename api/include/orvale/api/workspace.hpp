#pragma once

// A connection's collection scope and copies of library items between connections. The
// connection is named in the path, or in the body of a copy; nothing goes in a query. The client
// never waits on a copy: a caller reads itemCopy until isFinished.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/identity.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// A collection that can scope a connection, identified by its key. Strict.
struct ProjectCollection {
  std::string key{};
  std::string name{};

  const std::string& id() const { return key; }

  static ProjectCollection decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ProjectCollection&) const = default;
};

// A copy job on the service, its counters as the service reports them. Strict: "error" is
// required even when the job succeeded.
struct ItemCopy {
  std::string id{};
  std::string status{};
  std::string destinationId{};
  std::int64_t copied = 0;
  std::int64_t alreadyThere = 0;
  // The service's entries for the items that failed.
  std::map<std::string, std::string> failed{};
  std::int64_t filesTotal = 0;
  std::int64_t filesDone = 0;
  std::string error{};

  // Exactly "done" or "failed"; every other status, "" and "Done" included, is still running.
  bool isFinished() const { return status == "done" || status == "failed"; }

  static ItemCopy decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ItemCopy&) const = default;
};

class WorkspaceEndpoints {
 public:
  // The collections that can scope the connection, in the service's order.
  std::vector<ProjectCollection> projectCollections(const std::string& connectionId);
  // Scopes the connection to one collection, or removes the scope when the key is none (sent as
  // null); returns the connection as the service then holds it.
  ConnectionRow setProjectScope(const std::string& connectionId, const std::optional<std::string>& collectionKey);
  // Starts copying the items, in the given order; an empty list is sent too.
  ItemCopy copyItems(const std::vector<std::string>& itemKeys, const std::string& from, const std::string& to);
  ItemCopy itemCopy(const std::string& id);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
