#pragma once

// The in-memory state behind FakeCatalogue and the pieces its route files share.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_json_route.hpp"
#include "orvale/testing/fake_catalogue.hpp"

namespace orvale::testkit::fake_catalogue {

using fake_json::Json;
using fake_json::Request;
using fake_json::Response;

struct Node {
  std::string id;
  std::optional<std::string> parentId;
  std::string title;
  std::string level;
  std::string referenceCode;
  std::vector<std::string> alternativeNames;
  // Set through the node's "isdiah:place" description value.
  std::optional<std::string> placeAuthorityId;
};

struct Capture {
  std::string id;
  std::string label;
  std::optional<std::string> pageId;
  std::int64_t position = 0;
};

struct Folio {
  std::string id;
  std::string override;
};

struct Manuscript {
  std::string id;
  std::string nodeId;
  std::string title;
  std::string shelfmark;
  std::string itemKey;
  std::vector<Folio> folios;
  std::vector<Capture> captures;
};

struct Authority {
  std::string id;
  std::string kind;
  std::string label;
  std::string uri;
  std::optional<std::string> source;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

struct StoredValue {
  std::string fieldKey;
  Json value;
  std::optional<std::string> authorityId;
};

struct Catalogue {
  std::vector<Node> nodes;  // in creation order
  std::vector<Manuscript> manuscripts;
  std::vector<Authority> authorities;
  // Description values by "owner/id".
  std::map<std::string, std::vector<StoredValue>> descriptions;

  Node* node(const std::string& id);
  Manuscript* manuscript(const std::string& id);
  Authority* authority(const std::string& id);
  // The node and everything below it, the node first.
  std::vector<std::string> subtree(const std::string& id) const;
  // The repository a node belongs to (itself when it is one).
  const Node* repositoryOf(const std::string& nodeId);
};

// A request the fake service turns down with a status and its detail message.
using Refusal = fake_json::Refused;

}  // namespace orvale::testkit::fake_catalogue

namespace orvale::testkit {

struct FakeCatalogue::State {
  std::mutex mutex;
  std::map<std::string, fake_catalogue::Catalogue> catalogues;
  std::uint64_t lastId = 0;

  // "00000000-0000-4000-8000-000000000001", "…002", …
  std::string newId();
  fake_catalogue::Catalogue& catalogue(const std::string& connectionId) { return catalogues[connectionId]; }
};

}  // namespace orvale::testkit

namespace orvale::testkit::fake_catalogue {

using State = FakeCatalogue::State;
// A route runs with the state locked; it may throw Refusal.
using Route = std::function<Response(const Request&, State&)>;

Response reply(const Json& body, int status = 200);

// Checks the bearer token, locks the state, runs the route and turns a Refusal into its reply.
using fake_json::guardedRoute;
template <class AnyState>
FakeService::Handler guardedState(std::shared_ptr<AnyState> state,
                                  std::function<Response(const Request&, AnyState&)> route) {
  return guardedRoute<AnyState>(std::move(state), std::move(route));
}

FakeService::Handler guarded(std::shared_ptr<State> state, Route route);

// The decoded path segments after `prefix`.
std::vector<std::string> segmentsAfter(const std::string& path, const std::string& prefix);
// Reads and deletes carry the connection in the query, writes in the body.
std::string queryConnection(const Request& request);
Json bodyOf(const Request& request);  // a JSON object, or Refusal 400
std::string bodyConnection(const Json& body);
// A required text member of a body, or Refusal 422.
std::string requiredText(const Json& body, const std::string& key);

// PATCH of one folio's label; shares its path prefix with linking an item.
Response overrideFolioLabel(const Request& request, State& state);

void installNodeRoutes(FakeService& service, const std::shared_ptr<State>& state);
void installDescriptionRoutes(FakeService& service, const std::shared_ptr<State>& state);
void installFolioRoutes(FakeService& service, const std::shared_ptr<State>& state);
void installReferenceRoutes(FakeService& service, const std::shared_ptr<State>& state);

}  // namespace orvale::testkit::fake_catalogue
