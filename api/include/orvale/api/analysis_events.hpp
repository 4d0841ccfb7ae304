#pragma once

// Events the analysis extracted from items (what happened, when, where, who, the supporting
// quote) with their review state, and the replies that carry them. Decoding is lenient: missing
// or null keys give the defaults, a value of another JSON type fails the reply.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One extracted event, identified by its id.
struct AnalysisEvent {
  std::string id{};
  // The library item that holds the event.
  std::string itemKey{};
  // The id of the analysed unit that holds the event.
  std::string unitId{};
  // The unit's number, by which an item's events are filtered.
  std::optional<std::int64_t> unit{};
  std::string unitLabel{};
  // What happened.
  std::string label{};
  AnalysisDate date{.precision = "unknown"};
  // How the date was established.
  std::string datedBy{};
  std::string place{};
  // The id of the place entity.
  std::optional<std::string> placeEntityId{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};
  std::vector<std::string> participants{};
  // The passage that supports the event, and where it starts and ends (character offsets).
  std::string quote{};
  std::optional<std::int64_t> charStart{};
  std::optional<std::int64_t> charEnd{};
  std::optional<std::int64_t> page{};
  std::string pageLabel{};
  double confidence = 0;
  bool verified = true;
  std::string origin = "model";
  std::string status = "active";

  AnalysisEvent() = default;
  AnalysisEvent(std::string id, std::string itemKey, std::string unitId, std::optional<std::int64_t> unit,
                std::string unitLabel, std::string label, AnalysisDate date, std::string datedBy, std::string place,
                std::optional<std::string> placeEntityId, std::optional<double> latitude,
                std::optional<double> longitude, std::vector<std::string> participants, std::string quote,
                std::optional<std::int64_t> charStart, std::optional<std::int64_t> charEnd,
                std::optional<std::int64_t> page, std::string pageLabel, double confidence, bool verified,
                std::string origin, std::string status);

  // The status is exactly "rejected" (case and blanks count).
  bool isRejected() const { return status == "rejected"; }

  static AnalysisEvent decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisEvent&) const = default;
};

// The events of a corpus, dated and undated.
struct CorpusEvents {
  std::vector<AnalysisEvent> events{};
  std::vector<AnalysisEvent> undatedEvents{};
  // The number of undated events when the service does not say.
  std::int64_t undated = 0;
  // The number of dated events when the service does not say.
  std::int64_t total = 0;
  // The service cut the list short.
  bool truncated = false;
  // Items the service reports as not read yet.
  std::vector<std::string> unreadItemKeys{};

  CorpusEvents() = default;
  CorpusEvents(std::vector<AnalysisEvent> events, std::vector<AnalysisEvent> undatedEvents, std::int64_t undated,
               std::int64_t total, bool truncated, std::vector<std::string> unreadItemKeys);

  static CorpusEvents decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CorpusEvents&) const = default;
};

// The events of one item.
struct ItemEvents {
  std::string itemKey{};
  bool read = false;
  // `read` when the service does not say.
  bool eventsRead = false;
  std::vector<AnalysisEvent> events{};

  static ItemEvents decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ItemEvents&) const = default;
};

// One edit an update recorded, identified by its id.
struct AnalysisEditRecord {
  std::string id{};
  // What the edit did, as the service names it.
  std::string action{};
  std::optional<std::string> targetId{};

  static AnalysisEditRecord decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisEditRecord&) const = default;
};

// The event after an update ("event" is required) and the edits recorded.
struct EventUpdate {
  AnalysisEvent event{};
  std::vector<AnalysisEditRecord> edits{};

  static EventUpdate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const EventUpdate&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::AnalysisEvent> {
  std::size_t operator()(const orvale::api::AnalysisEvent& event) const noexcept;
};
