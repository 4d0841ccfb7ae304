// Entities, units and mentions, and the two reads that return them.

#include "orvale/api/analysis_findings.hpp"

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Only "itemKey", "corpusMentions" and "corpusItems" are optional. Unlike the lenient event model,
// any other missing key fails the decode.
AnalysisEntity AnalysisEntity::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .kind = r.required<std::string>("kind"),
      .aliases = r.required<std::vector<std::string>>("aliases"),
      .mentions = r.required<std::int64_t>("mentions"),
      .itemKey = r.optional<std::string>("itemKey"),
      .corpusMentions = r.optional<std::int64_t>("corpusMentions"),
      .corpusItems = r.optional<std::int64_t>("corpusItems"),
  };
}

void AnalysisEntity::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("kind", kind);
  w.write("aliases", aliases);
  w.write("mentions", mentions);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("corpusMentions", corpusMentions);
  w.writeIfPresent("corpusItems", corpusItems);
}

// All four parts are required strings. Earliest and latest are kept as text, and nothing here
// parses them or checks their order.
AnalysisDate AnalysisDate::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("text"), r.required<std::string>("earliest"), r.required<std::string>("latest"),
          r.required<std::string>("precision")};
}

void AnalysisDate::encode(JSONObjectWriter& w) const {
  w.write("text", text);
  w.write("earliest", earliest);
  w.write("latest", latest);
  w.write("precision", precision);
}

// A unit's date is required, whereas an event's date may be absent. The page range and the item
// keys are optional.
AnalysisUnit AnalysisUnit::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .label = r.required<std::string>("label"),
      .summary = r.required<std::string>("summary"),
      .unitType = r.required<std::string>("unitType"),
      .date = r.required<AnalysisDate>("date"),
      .place = r.required<std::string>("place"),
      .itemKey = r.optional<std::string>("itemKey"),
      .pageStart = r.optional<std::int64_t>("pageStart"),
      .pageEnd = r.optional<std::int64_t>("pageEnd"),
      .promotedItemKey = r.optional<std::string>("promotedItemKey"),
  };
}

void AnalysisUnit::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("summary", summary);
  w.write("unitType", unitType);
  w.write("date", date);
  w.write("place", place);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("pageStart", pageStart);
  w.writeIfPresent("pageEnd", pageEnd);
  w.writeIfPresent("promotedItemKey", promotedItemKey);
}

// A mention may carry its whole unit nested under "unit", besides the required "unitId". "status"
// stays absent when the reply leaves it out; nothing fills in a default for it.
AnalysisMention AnalysisMention::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .entityId = r.required<std::string>("entityId"),
      .unitId = r.required<std::string>("unitId"),
      .nameAsWritten = r.required<std::string>("nameAsWritten"),
      .role = r.required<std::string>("role"),
      .quote = r.required<std::string>("quote"),
      .note = r.required<std::string>("note"),
      .page = r.optional<std::int64_t>("page"),
      .verified = r.required<bool>("verified"),
      .confidence = r.required<double>("confidence"),
      .itemKey = r.optional<std::string>("itemKey"),
      .unit = r.optional<AnalysisUnit>("unit"),
      .charStart = r.optional<std::int64_t>("charStart"),
      .charEnd = r.optional<std::int64_t>("charEnd"),
      .status = r.optional<std::string>("status"),
  };
}

void AnalysisMention::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("entityId", entityId);
  w.write("unitId", unitId);
  w.write("nameAsWritten", nameAsWritten);
  w.write("role", role);
  w.write("quote", quote);
  w.write("note", note);
  w.writeIfPresent("page", page);
  w.write("verified", verified);
  w.write("confidence", confidence);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("unit", unit);
  w.writeIfPresent("charStart", charStart);
  w.writeIfPresent("charEnd", charEnd);
  w.writeIfPresent("status", status);
}

// Both the entity and its list of mentions are required.
EntityEvidence EntityEvidence::decode(const JSONObjectReader& r) {
  return {r.required<AnalysisEntity>("entity"), r.required<std::vector<AnalysisMention>>("mentions")};
}

void EntityEvidence::encode(JSONObjectWriter& w) const {
  w.write("entity", entity);
  w.write("mentions", mentions);
}

// "run" is optional, so an item that has never been analysed still decodes; the three lists are
// required, though they may be empty.
AnalysisPayload AnalysisPayload::decode(const JSONObjectReader& r) {
  return {
      .run = r.optional<AnalysisRun>("run"),
      .units = r.required<std::vector<AnalysisUnit>>("units"),
      .entities = r.required<std::vector<AnalysisEntity>>("entities"),
      .mentions = r.required<std::vector<AnalysisMention>>("mentions"),
  };
}

void AnalysisPayload::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("run", run);
  w.write("units", units);
  w.write("entities", entities);
  w.write("mentions", mentions);
}

// The item key is escaped with pathSegment, so a key holding a slash still names a single path
// segment.
AnalysisPayload AnalysisEndpoints::itemAnalysis(const std::string& itemKey,
                                                const std::optional<std::string>& connectionId) {
  std::string path = "/api/library/analysis/items/" + pathSegment(itemKey);
  return run<AnalysisPayload>(client(),
                              client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

// The limit is fixed at 500 and placed before the connection. A caller cannot change it, and at
// most the mentions the server returns under that limit reach the caller.
EntityEvidence AnalysisEndpoints::entityEvidence(const std::string& id,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = "/api/library/analysis/entities/" + pathSegment(id);
  QueryItems query{{"limit", "500"}};
  detail::appendConnection(query, connectionId);
  return run<EntityEvidence>(client(), client().request("GET", path, {.query = std::move(query)}));
}

}  // namespace orvale::api

// The four strings are mixed in a fixed order. Two dates with the same text but different bounds
// or precision hash differently.
std::size_t std::hash<orvale::api::AnalysisDate>::operator()(const orvale::api::AnalysisDate& d) const noexcept {
  return orvale::api::HashMixer().add(d.text).add(d.earliest).add(d.latest).add(d.precision).value();
}
