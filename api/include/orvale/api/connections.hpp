#pragma once

// The user's connections: listing them, managing projects (hosted connections), linking a
// Zotero account and migrating one connection into another.

#include <optional>
#include <string>
#include <vector>

#include "orvale/api/identity.hpp"
#include "orvale/api/local_import.hpp"

namespace orvale::api {

class OrvaleClient;

// None of these retries; ids placed in paths go through pathSegment(), so "", "." and ".." are
// refused with InvalidRequestError before anything is sent.
class ConnectionEndpoints {
 public:
  // GET /api/connections: every row, linked libraries included, in reply order.
  std::vector<ConnectionRow> connections();

  // POST /api/connections/hosted; "slug" is sent only when given (an empty one included).
  ConnectionRow createProject(const std::string& name, const std::optional<std::string>& slug = std::nullopt);

  // PATCH /api/connections/{id} with only the given keys ({} when none is given).
  ConnectionRow updateProject(const std::string& id, const std::optional<std::string>& name = std::nullopt,
                              const std::optional<std::string>& slug = std::nullopt,
                              std::optional<bool> isDefault = std::nullopt);

  // DELETE /api/connections/{id}: any 2xx succeeds and the reply body is never read.
  void deleteProject(const std::string& id);

  // POST /api/zotero/connect: the address at which the user authorises the link. One that does
  // not parse as a URL fails as decoding, "authorize_url is not a URL: " and the text.
  std::string connectZotero(const std::string& platform, const std::optional<std::string>& projectId = std::nullopt);

  // POST /api/connections/{sourceId}/migrate with {"destination_id"}.
  MigrationOut migrate(const std::string& sourceId, const std::string& destinationId);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
