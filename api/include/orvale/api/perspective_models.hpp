#pragma once

// Perspectives: user-made arrangements of a connection's library in levels with typed fields,
// their node trees, where an item stands in them, and what a node points at.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

// One perspective as listed, created or changed. Strict.
struct Perspective {
  std::string id{};
  std::string name{};
  std::string description{};
  std::string kind{};
  bool isBuiltin = false;
  std::int64_t sequenceIndex = 0;
  std::string connectionId{};

  static Perspective decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Perspective&) const = default;
};

// One typed field of a level, identified by its key. Lenient: only "key" is required; a missing
// or null label is the key. Encodes seven keys always, "authority_kind" and "vocabulary_id" when
// set; label and field type are sent as they stand, an empty label too.
struct ArrangementField {
  std::string key{};
  std::string label{};
  std::string fieldType = "text";
  bool isRequired = false;
  bool isInheritable = false;
  std::vector<std::string> controlledVocabulary{};
  std::optional<std::string> authorityKind{};
  std::int64_t sortOrder = 0;
  std::optional<std::string> vocabularyId{};

  // Every member given: fields callers build are sent as they stand.
  ArrangementField(std::string key, std::string label, std::string fieldType, bool isRequired, bool isInheritable,
                   std::vector<std::string> controlledVocabulary, std::optional<std::string> authorityKind,
                   std::int64_t sortOrder, std::optional<std::string> vocabularyId);

  const std::string& id() const { return key; }

  static ArrangementField decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ArrangementField&) const = default;
};

// One level of a perspective. Strict.
struct PerspectiveLevel {
  std::string id{};
  std::string name{};
  std::int64_t depth = 0;
  std::vector<ArrangementField> fields{};

  static PerspectiveLevel decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PerspectiveLevel&) const = default;
};

// What a node points at, as the service reports it. Lenient: every key may be missing or null.
struct PerspectiveTarget {
  std::string kind = "none";
  std::string itemKey{};
  std::string title{};
  std::optional<std::string> manuscriptId{};
  std::string referenceCode{};
  std::string sourceKey{};
  std::optional<std::int64_t> canvasIndex{};
  std::optional<std::string> canvasLabel{};
  std::string region{};
  std::optional<std::string> pageId{};

  static PerspectiveTarget decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PerspectiveTarget&) const = default;
};

// One node with its subtree. Strict; JSON nulls inside values are kept. Equality and hashing
// look at the id alone, as the service identifies nodes: compare whole trees member by member.
struct PerspectiveNode {
  std::string id{};
  std::string label{};
  std::string levelId{};
  std::string levelName{};
  std::int64_t depth = 0;
  std::int64_t sequenceIndex = 0;
  std::optional<std::string> parentId{};
  std::map<std::string, JSONValue> values{};
  PerspectiveTarget target{};
  std::vector<PerspectiveNode> children{};

  static PerspectiveNode decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PerspectiveNode& other) const { return id == other.id; }
};

// A perspective with its levels and node tree, and the service's counts (not checked against
// the lists).
struct PerspectiveDetail {
  struct Counts {
    std::int64_t levels = 0;
    std::int64_t nodes = 0;

    static Counts decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Counts&) const = default;
  };

  Perspective perspective{};
  std::vector<PerspectiveLevel> levels{};
  std::vector<PerspectiveNode> nodes{};
  Counts counts{};

  static PerspectiveDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// One step of the path to a placed node. Strict.
struct PlacementBreadcrumb {
  std::string id{};
  std::string label{};

  static PlacementBreadcrumb decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PlacementBreadcrumb&) const = default;
};

// A node of a perspective that points at an item; identified by its node id. Strict.
struct Placement {
  std::string perspectiveId{};
  std::string perspectiveName{};
  std::string nodeId{};
  std::string label{};
  std::string levelName{};
  std::vector<PlacementBreadcrumb> breadcrumb{};
  PerspectiveTarget target{};

  const std::string& id() const { return nodeId; }

  static Placement decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Placement&) const = default;
};

// What a node points at, as a caller sets it. Copied flat into the node bodies.
struct NodeTargetIn {
  std::optional<std::string> itemKey{};
  std::optional<std::string> manuscriptId{};
  std::optional<std::string> sourceKey{};
  std::optional<std::int64_t> canvasIndex{};
  std::optional<std::string> canvasLabel{};
  std::optional<std::string> region{};
  std::optional<std::string> pageId{};

  bool operator==(const NodeTargetIn&) const = default;
};

// The reply of deleting a node: its label and how many nodes went. Strict.
struct NodeDeleteSummary {
  std::string label{};
  std::int64_t nodes = 0;

  static NodeDeleteSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const NodeDeleteSummary&) const = default;
};

}  // namespace orvale::api

#define ORVALE_API_DECLARE_HASH(Type)                                \
  template <>                                                        \
  struct std::hash<orvale::api::Type> {                              \
    std::size_t operator()(const orvale::api::Type&) const noexcept; \
  };
ORVALE_API_DECLARE_HASH(Perspective)
ORVALE_API_DECLARE_HASH(ArrangementField)
ORVALE_API_DECLARE_HASH(PerspectiveLevel)
ORVALE_API_DECLARE_HASH(PerspectiveTarget)
ORVALE_API_DECLARE_HASH(PerspectiveNode)
ORVALE_API_DECLARE_HASH(PlacementBreadcrumb)
ORVALE_API_DECLARE_HASH(Placement)
ORVALE_API_DECLARE_HASH(NodeTargetIn)
ORVALE_API_DECLARE_HASH(NodeDeleteSummary)
#undef ORVALE_API_DECLARE_HASH
