#pragma once

// A writing document's outline as the service reads it back: its nodes, the library items pinned
// to them as sources and the notes kept on them. Reply keys are camelCase; every key is required
// unless a member says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One node (section) of a document's outline. id, parentId, position, depth and path change only
// on the service (a move or a split); read the nodes again to see them.
struct DocumentNode {
  std::string id{};
  // None for a node at the top of the outline (the key absent or null).
  std::optional<std::string> parentId{};
  std::int64_t position = 0;  // the node's place under its parent
  std::int64_t depth = 0;
  std::string path{};  // the node's place in the outline, as the service writes it
  std::string title{};
  std::string synopsis{};
  std::string label{};
  std::string status{};
  bool includeInCompile = false;
  std::int64_t headingLevel = 0;
  std::string bodyMarkdown{};
  std::int64_t rev = 0;  // the body's revision: what a save of this body passes on
  std::int64_t wordCount = 0;
  std::int64_t targetWords = 0;

  static DocumentNode decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentNode&) const = default;
};

// The nodes of an outline in the service's order.
struct DocumentNodesReply {
  std::vector<DocumentNode> nodes{};

  static DocumentNodesReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentNodesReply&) const = default;
};

// What saving a node's body came to: stored, or refused because the body changed on the service
// since the revision the edit started from. A conflict is a result, not a failure: what to do
// with the service's revision and body is the caller's decision.
struct NodeSaveOutcome {
  struct Saved {
    std::int64_t rev = 0;  // the body's new revision
    std::int64_t wordCount = 0;
    bool operator==(const Saved&) const = default;
  };
  struct Conflict {
    std::string detail{};  // the service's message
    std::int64_t serverRev = 0;
    std::string serverBody{};
    bool operator==(const Conflict&) const = default;
  };

  std::variant<Saved, Conflict> value;

  static NodeSaveOutcome saved(std::int64_t rev, std::int64_t wordCount) { return {Saved{rev, wordCount}}; }
  static NodeSaveOutcome conflict(std::string detail, std::int64_t serverRev, std::string serverBody) {
    return {Conflict{std::move(detail), serverRev, std::move(serverBody)}};
  }
  bool isConflict() const { return std::holds_alternative<Conflict>(value); }

  bool operator==(const NodeSaveOutcome&) const = default;
};

// A library item pinned to a node as one of its sources. Strict: all thirteen keys are required.
// attachmentKey, locator, quote, role and note are what updateDocumentSource replaces.
struct DocumentSource {
  std::string id{};  // the pin's id (the sourceId of the pin calls)
  std::string nodeId{};
  std::string itemKey{};
  std::string title{};
  std::string creators{};  // one text
  std::string year{};      // text
  std::string attachmentKey{};
  std::string locator{};
  std::string quote{};
  std::string role{};
  std::string note{};
  std::string noteId{};  // given when the item was pinned; kept as the service sends it
  std::int64_t position = 0;

  static DocumentSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentSource&) const = default;
};

// A note kept on a node. Strict. The client gives position no meaning: lists keep their order.
struct DocumentNote {
  std::string id{};
  std::string nodeId{};
  std::string text{};
  std::int64_t position = 0;

  static DocumentNote decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentNote&) const = default;
};

// Where a new node goes; any combination, none required. Placement is the service's business:
// the ids are sent as given.
struct DocumentNodePlacement {
  std::optional<std::string> parentId{};
  std::optional<std::string> afterId{};
  std::optional<std::string> beforeId{};
};

// The settings of a node a patch changes: only the fields that are set are sent, so false, 0 and
// "" are changes too.
struct DocumentNodePatch {
  std::optional<std::string> title{};
  std::optional<std::string> synopsis{};
  std::optional<std::string> label{};
  std::optional<std::string> status{};
  std::optional<std::int64_t> headingLevel{};
  std::optional<bool> includeInCompile{};
  std::optional<std::int64_t> targetWords{};
};

}  // namespace orvale::api
