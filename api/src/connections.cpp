/*
 * Implements the connection (project) endpoints, treating the ConnectionEndpoints object as the
 * OrvaleClient it is cast to. Each call encodes a small body struct to JSON, builds the request
 * through the client so the project and auth headers are added, and decodes the reply with run<T>.
 * The body structs hold references to the caller's arguments, so each is encoded within the method
 * that builds it, while those arguments are still alive.
 */
#include "orvale/api/connections.hpp"

#include <utility>

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api {

namespace {

struct CreateProjectBody {
  const std::string& name;
  const std::optional<std::string>& slug;

  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    // writeIfPresent leaves "slug" out entirely when it has no value.
    w.writeIfPresent("slug", slug);
  }
};

struct UpdateProjectBody {
  const std::optional<std::string>& name;
  const std::optional<std::string>& slug;
  std::optional<bool> isDefault;

  // Only the fields given are written, so a call with all three absent sends an object with no
  // keys.
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("name", name);
    w.writeIfPresent("slug", slug);
    w.writeIfPresent("is_default", isDefault);
  }
};

struct ConnectZoteroBody {
  const std::string& platform;
  const std::optional<std::string>& projectId;

  void encode(JSONObjectWriter& w) const {
    w.write("platform", platform);
    w.writeIfPresent("project_id", projectId);
  }
};

struct ConnectZoteroReply {
  std::string authorizeURL;
  static ConnectZoteroReply decode(const JSONObjectReader& r) { return {r.required<std::string>("authorize_url")}; }
};

struct MigrateBody {
  const std::string& destinationId;
  void encode(JSONObjectWriter& w) const { w.write("destination_id", destinationId); }
};

// The id goes through pathSegment before being joined under /api/connections/.
std::string connectionPath(const std::string& id) { return "/api/connections/" + pathSegment(id); }

}  // namespace

OrvaleClient& ConnectionEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<ConnectionRow> ConnectionEndpoints::connections() {
  return run<std::vector<ConnectionRow>>(client(), client().request("GET", "/api/connections"));
}

ConnectionRow ConnectionEndpoints::createProject(const std::string& name, const std::optional<std::string>& slug) {
  auto body = encodeJSON(CreateProjectBody{name, slug});
  return run<ConnectionRow>(client(), client().request("POST", "/api/connections/hosted", {.body = std::move(body)}));
}

ConnectionRow ConnectionEndpoints::updateProject(const std::string& id, const std::optional<std::string>& name,
                                                 const std::optional<std::string>& slug,
                                                 std::optional<bool> isDefault) {
  auto path = connectionPath(id);
  auto body = encodeJSON(UpdateProjectBody{name, slug, isDefault});
  return run<ConnectionRow>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

void ConnectionEndpoints::deleteProject(const std::string& id) {
  // Only the status is judged; the reply body is not decoded.
  client().runIgnoringBody(client().request("DELETE", connectionPath(id)));
}

std::string ConnectionEndpoints::connectZotero(const std::string& platform,
                                               const std::optional<std::string>& projectId) {
  auto body = encodeJSON(ConnectZoteroBody{platform, projectId});
  auto reply =
      run<ConnectZoteroReply>(client(), client().request("POST", "/api/zotero/connect", {.body = std::move(body)}));
  // An authorize_url that parseURL rejects fails as a decoding error quoting the value, rather
  // than being handed back for opening.
  if (!parseURL(reply.authorizeURL))
    throw OrvaleAPIError::decoding("authorize_url is not a URL: " + reply.authorizeURL);
  return std::move(reply.authorizeURL);
}

MigrationOut ConnectionEndpoints::migrate(const std::string& sourceId, const std::string& destinationId) {
  // For a source id abc this gives /api/connections/abc/migrate.
  auto path = connectionPath(sourceId) + "/migrate";
  auto body = encodeJSON(MigrateBody{destinationId});
  return run<MigrationOut>(client(), client().request("POST", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
