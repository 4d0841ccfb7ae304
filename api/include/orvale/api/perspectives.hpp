#pragma once

// The perspective endpoints: perspectives and their levels, the node tree one node at a time, and
// where an item stands. Writes carry the connection id in the body, reads and deletes in the
// query; an empty one is sent, none leaves it out. Identifiers fill one path segment each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_value.hpp"
#include "orvale/api/list_update.hpp"
#include "orvale/api/perspective_models.hpp"

namespace orvale::api {

class OrvaleClient;

// What updatePerspective changes; members left none are not sent ({} is still sent).
struct PerspectiveUpdate {
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  std::optional<std::string> connectionId{};
};

// What updateLevel changes; a member left none (or kept) is not sent. Given fields replace the
// whole list: `.fields = Fields::replaceWith({})` empties it.
struct LevelUpdate {
  using Fields = ListUpdate<ArrangementField>;

  std::optional<std::string> name{};
  Fields fields = Fields::keep();
  std::optional<std::string> connectionId{};
};

// A new node: its place, field values (JSON nulls are sent) and target. A target whose members
// are all none is the same as no target.
struct NewPerspectiveNode {
  std::string label{};
  std::optional<std::string> parentId{};
  std::map<std::string, JSONValue> values{};
  std::optional<NodeTargetIn> target{};
  std::optional<std::string> connectionId{};
};

// What updatePerspectiveNode changes. A given target is sent whole, its none members as null,
// so a target clears what it leaves none; no target leaves the node's target as it is.
struct PerspectiveNodeUpdate {
  std::optional<std::string> label{};
  std::optional<NodeTargetIn> target{};
  std::optional<std::string> connectionId{};
};

// Where movePerspectiveNode puts a node; members left none are not sent (an index of 0 is sent).
struct PerspectiveNodeMove {
  std::optional<std::string> parentId{};
  std::optional<std::int64_t> sequenceIndex{};
  std::optional<std::string> connectionId{};
};

class PerspectiveEndpoints {
 public:
  // --- perspectives and levels ---

  std::vector<Perspective> perspectives(const std::optional<std::string>& connectionId = std::nullopt);
  // Asks for a "custom" perspective; of each level only its name and fields are sent.
  Perspective createPerspective(const std::string& name, const std::string& description,
                                const std::vector<PerspectiveLevel>& levels,
                                const std::optional<std::string>& connectionId = std::nullopt);
  Perspective updatePerspective(const std::string& id, const PerspectiveUpdate& update);
  // Any 2xx reply succeeds, whatever its body.
  void deletePerspective(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  PerspectiveDetail perspective(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  PerspectiveLevel addLevel(const std::string& perspectiveId, const std::string& name,
                            const std::vector<ArrangementField>& fields,
                            const std::optional<std::string>& connectionId = std::nullopt);
  PerspectiveLevel updateLevel(const std::string& id, const LevelUpdate& update);
  // Any 2xx reply succeeds, whatever its body.
  void deleteLevel(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

  // --- placements ---

  // Every node that points at the item, in the service's order; an empty key is sent too.
  std::vector<Placement> placements(const std::string& itemKey,
                                    const std::optional<std::string>& connectionId = std::nullopt);

  // --- nodes ---

  PerspectiveNode createPerspectiveNode(const std::string& perspectiveId, const NewPerspectiveNode& node);
  PerspectiveNode updatePerspectiveNode(const std::string& id, const PerspectiveNodeUpdate& update);
  PerspectiveNode movePerspectiveNode(const std::string& id, const PerspectiveNodeMove& move);
  NodeDeleteSummary deletePerspectiveNode(const std::string& id,
                                          const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
