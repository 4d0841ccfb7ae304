// Perspectives, their levels, and placements.

#include "orvale/api/perspectives.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Only name and fields are sent. The id and depth of the given level are dropped, so this serves
// only to describe new levels inside a create body.
struct PerspectiveLevelBody {
  const PerspectiveLevel& level;
  void encode(JSONObjectWriter& w) const {
    w.write("name", level.name);
    w.write("fields", level.fields);
  }
};

// Every field refers to the caller's arguments, which outlive it because it lives only for the
// encodeJSON call.
struct PerspectiveCreateBody {
  const std::string& name;
  const std::string& description;
  const std::vector<PerspectiveLevel>& levels;
  const std::optional<std::string>& connectionId;
  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.write("description", description);
    // kind is always sent as "custom", whatever kind the caller might expect.
    w.write("kind", std::string("custom"));
    // Each level is wrapped so that only its name and fields go out. The wrappers refer into
    // levels, which must not change while they are written.
    std::vector<PerspectiveLevelBody> bodies;
    bodies.reserve(levels.size());
    for (const auto& level : levels) bodies.push_back({level});
    w.write("levels", bodies);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Each member is sent only when set, so a member that is not set is simply not in the body.
struct PerspectiveUpdateBody {
  const PerspectiveUpdate& update;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("name", update.name);
    w.writeIfPresent("description", update.description);
    w.writeIfPresent("connection_id", update.connectionId);
  }
};

struct PerspectiveAddLevelBody {
  const std::string& name;
  const std::vector<ArrangementField>& fields;
  const std::optional<std::string>& connectionId;
  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.write("fields", fields);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct PerspectiveLevelUpdateBody {
  const LevelUpdate& update;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("name", update.name);
    // fields is written only when replacement() holds a value, so a level's fields can be left
    // untouched while only its name changes.
    w.writeIfPresent("fields", update.fields.replacement());
    w.writeIfPresent("connection_id", update.connectionId);
  }
};

// The reply wraps the list in an object under "placements". placements() unwraps it after
// decoding.
struct PlacementsReply {
  std::vector<Placement> placements;
  static PlacementsReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<Placement>>("placements")};
  }
};

std::string perspectivePath(const std::string& id) { return "/api/perspectives/" + pathSegment(id); }
// Levels are addressed by their own id alone, under "/levels/", not beneath their perspective's
// path.
std::string levelPath(const std::string& id) { return "/api/perspectives/levels/" + pathSegment(id); }

}  // namespace

// PerspectiveEndpoints is reached only as part of an OrvaleClient. This static_cast relies on that
// and checks nothing at run time.
OrvaleClient& PerspectiveEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<Perspective> PerspectiveEndpoints::perspectives(const std::optional<std::string>& connectionId) {
  // The reply is decoded as a bare JSON array of perspectives. The connection, when given, is sent
  // as a query item.
  return run<std::vector<Perspective>>(
      client(), client().request("GET", "/api/perspectives", {.query = detail::connectionQuery(connectionId)}));
}

Perspective PerspectiveEndpoints::createPerspective(const std::string& name, const std::string& description,
                                                    const std::vector<PerspectiveLevel>& levels,
                                                    const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(PerspectiveCreateBody{name, description, levels, connectionId});
  return run<Perspective>(client(), client().request("POST", "/api/perspectives", {.body = std::move(body)}));
}

Perspective PerspectiveEndpoints::updatePerspective(const std::string& id, const PerspectiveUpdate& update) {
  std::string path = perspectivePath(id);
  std::string body = encodeJSON(PerspectiveUpdateBody{update});
  return run<Perspective>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

void PerspectiveEndpoints::deletePerspective(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = perspectivePath(id);
  // runIgnoringBody runs the request but does not decode its reply, since there is nothing to
  // return.
  client().runIgnoringBody(client().request("DELETE", path, {.query = detail::connectionQuery(connectionId)}));
}

// Unlike perspectives(), this returns one perspective with its levels, its full node trees and
// their counts.
PerspectiveDetail PerspectiveEndpoints::perspective(const std::string& id,
                                                    const std::optional<std::string>& connectionId) {
  std::string path = perspectivePath(id);
  return run<PerspectiveDetail>(client(),
                                client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

PerspectiveLevel PerspectiveEndpoints::addLevel(const std::string& perspectiveId, const std::string& name,
                                                const std::vector<ArrangementField>& fields,
                                                const std::optional<std::string>& connectionId) {
  std::string path = perspectivePath(perspectiveId) + "/levels";
  std::string body = encodeJSON(PerspectiveAddLevelBody{name, fields, connectionId});
  // The new level comes back decoded, and its fields pass through ArrangementField's defaults.
  return run<PerspectiveLevel>(client(), client().request("POST", path, {.body = std::move(body)}));
}

PerspectiveLevel PerspectiveEndpoints::updateLevel(const std::string& id, const LevelUpdate& update) {
  std::string path = levelPath(id);
  std::string body = encodeJSON(PerspectiveLevelUpdateBody{update});
  return run<PerspectiveLevel>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

void PerspectiveEndpoints::deleteLevel(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = levelPath(id);
  client().runIgnoringBody(client().request("DELETE", path, {.query = detail::connectionQuery(connectionId)}));
}

std::vector<Placement> PerspectiveEndpoints::placements(const std::string& itemKey,
                                                        const std::optional<std::string>& connectionId) {
  // item_key is always sent first, and the connection is appended after it only when given.
  QueryItems query{{"item_key", itemKey}};
  detail::appendConnection(query, connectionId);
  auto request = client().request("GET", "/api/perspectives/placements", {.query = std::move(query)});
  return run<PlacementsReply>(client(), request).placements;
}

}  // namespace orvale::api
