#pragma once

// What the analysis found in items: entities, dated units, mentions of entities in units, and the
// replies built from them. Strict, without defaults; optional fields are none when missing or
// null and left out when encoded. Texts (dates, kinds, roles, statuses) are the service's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_corpora.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// An extracted entity, identified by its id.
struct AnalysisEntity {
  std::string id{};
  std::string name{};
  std::string kind{};
  std::vector<std::string> aliases{};
  std::int64_t mentions = 0;
  std::optional<std::string> itemKey{};
  std::optional<std::int64_t> corpusMentions{};
  std::optional<std::int64_t> corpusItems{};

  static AnalysisEntity decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisEntity&) const = default;
};

// A date as four texts: as written for display, its bounds and its precision.
struct AnalysisDate {
  std::string text{};
  std::string earliest{};
  std::string latest{};
  std::string precision{};

  static AnalysisDate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisDate&) const = default;
};

// One analysed unit of an item, identified by its id.
struct AnalysisUnit {
  std::string id{};
  std::string label{};
  std::string summary{};
  std::string unitType{};
  AnalysisDate date{};
  std::string place{};
  std::optional<std::string> itemKey{};
  std::optional<std::int64_t> pageStart{};
  std::optional<std::int64_t> pageEnd{};
  // The library item made from the unit by promotion.
  std::optional<std::string> promotedItemKey{};

  static AnalysisUnit decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisUnit&) const = default;
};

// One mention of an entity in a unit, identified by its id; unit, when sent, is a full copy.
struct AnalysisMention {
  std::string id{};
  std::string entityId{};
  std::string unitId{};
  std::string nameAsWritten{};
  std::string role{};
  std::string quote{};
  std::string note{};
  std::optional<std::int64_t> page{};
  bool verified = false;
  double confidence = 0;
  std::optional<std::string> itemKey{};
  std::optional<AnalysisUnit> unit{};
  std::optional<std::int64_t> charStart{};
  std::optional<std::int64_t> charEnd{};
  std::optional<std::string> status{};

  static AnalysisMention decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisMention&) const = default;
};

// One entity with the mentions that support it.
struct EntityEvidence {
  AnalysisEntity entity{};
  std::vector<AnalysisMention> mentions{};

  static EntityEvidence decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// Everything the analysis found in one item; run is none before any analysis.
struct AnalysisPayload {
  std::optional<AnalysisRun> run{};
  std::vector<AnalysisUnit> units{};
  std::vector<AnalysisEntity> entities{};
  std::vector<AnalysisMention> mentions{};

  static AnalysisPayload decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::AnalysisDate> {
  std::size_t operator()(const orvale::api::AnalysisDate& date) const noexcept;
};
