#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// The organisation that owns a connection.
struct OrganisationRef {
  std::string id{};
  std::string name{};
  std::string handle{};

  bool operator==(const OrganisationRef&) const = default;
  static OrganisationRef decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// One connection of the user: a project hosted by the service or a linked external library.
// Only "id" is required; an absent or null member takes its default, a wrong type fails.
struct ConnectionRow {
  std::string id{};
  std::string name{};
  bool hosted = false;
  bool isDefault = false;
  std::optional<std::string> slug{};
  bool importComplete = false;
  std::optional<std::string> collectionKey{};
  std::optional<std::string> intendedProjectId{};
  std::optional<OrganisationRef> organisation{};
  std::optional<std::string> role{};

  // Everyone but a "viewer" (exactly that spelling) may write.
  bool canWrite() const;
  // Whether this linked library, not yet imported, may fill the given project.
  bool isSource(std::string_view projectId) const;

  bool operator==(const ConnectionRow&) const = default;
  static ConnectionRow decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// Who the signed-in user is. Every member may be absent or null.
struct WhoAmI {
  std::optional<std::string> email{};
  std::vector<ConnectionRow> connections{};
  bool isAdmin = false;
  std::optional<std::string> displayName{};
  std::optional<std::string> avatarURL{};

  // The hosted connections, default projects first, otherwise in reply order.
  std::vector<ConnectionRow> projects() const;

  bool operator==(const WhoAmI&) const = default;
  static WhoAmI decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

class IdentityEndpoints {
 public:
  // GET /api/me: also the check that the service accepts the user's token.
  WhoAmI whoAmI();

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
