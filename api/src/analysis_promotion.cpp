// Promotion of analysed units: the strict preview and result models and their two operations.

#include "orvale/api/analysis_promotion.hpp"

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// creatorType is required. firstName and lastName may each be absent and are then left out by
// encode.
PromoteCreator PromoteCreator::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("creatorType"), r.optional<std::string>("firstName"),
          r.optional<std::string>("lastName")};
}

void PromoteCreator::encode(JSONObjectWriter& w) const {
  w.write("creatorType", creatorType);
  w.writeIfPresent("firstName", firstName);
  w.writeIfPresent("lastName", lastName);
}

// This model is strict. Only pageStart, pageEnd and promotedItemKey are read as optional, and
// every other member, creators included, goes through required.
PromoteProposal PromoteProposal::decode(const JSONObjectReader& r) {
  return {
      .unitId = r.required<std::string>("unitId"),
      .ordinal = r.required<std::int64_t>("ordinal"),
      .unitType = r.required<std::string>("unitType"),
      .label = r.required<std::string>("label"),
      .itemType = r.required<std::string>("itemType"),
      .title = r.required<std::string>("title"),
      .date = r.required<std::string>("date"),
      .creators = r.required<std::vector<PromoteCreator>>("creators"),
      .summary = r.required<std::string>("summary"),
      .pageStart = r.optional<std::int64_t>("pageStart"),
      .pageEnd = r.optional<std::int64_t>("pageEnd"),
      .place = r.required<std::string>("place"),
      .promotable = r.required<bool>("promotable"),
      .alreadyPromoted = r.required<bool>("alreadyPromoted"),
      .promotedItemKey = r.optional<std::string>("promotedItemKey"),
      .reason = r.required<std::string>("reason"),
      .containerTitle = r.required<std::string>("containerTitle"),
      .archive = r.required<std::string>("archive"),
      .archiveLocation = r.required<std::string>("archiveLocation"),
  };
}

// The members are written in the order decode reads them. The three optional members appear only
// when they hold a value.
void PromoteProposal::encode(JSONObjectWriter& w) const {
  w.write("unitId", unitId);
  w.write("ordinal", ordinal);
  w.write("unitType", unitType);
  w.write("label", label);
  w.write("itemType", itemType);
  w.write("title", title);
  w.write("date", date);
  w.write("creators", creators);
  w.write("summary", summary);
  w.writeIfPresent("pageStart", pageStart);
  w.writeIfPresent("pageEnd", pageEnd);
  w.write("place", place);
  w.write("promotable", promotable);
  w.write("alreadyPromoted", alreadyPromoted);
  w.writeIfPresent("promotedItemKey", promotedItemKey);
  w.write("reason", reason);
  w.write("containerTitle", containerTitle);
  w.write("archive", archive);
  w.write("archiveLocation", archiveLocation);
}

// The preview's catalogue needs manuscriptId and title. nodeId may be absent.
PromotePreview::Catalogue PromotePreview::Catalogue::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("manuscriptId"), r.optional<std::string>("nodeId"), r.required<std::string>("title")};
}

void PromotePreview::Catalogue::encode(JSONObjectWriter& w) const {
  w.write("manuscriptId", manuscriptId);
  w.writeIfPresent("nodeId", nodeId);
  w.write("title", title);
}

// catalogue is the only optional member. units, promotableCount and alreadyCount are each read
// with required, and nothing here checks the counts against units.
PromotePreview PromotePreview::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .runId = r.required<std::string>("runId"),
      .segmentation = r.required<std::string>("segmentation"),
      .docType = r.required<std::string>("docType"),
      .parentTitle = r.required<std::string>("parentTitle"),
      .catalogue = r.optional<Catalogue>("catalogue"),
      .units = r.required<std::vector<PromoteProposal>>("units"),
      .promotableCount = r.required<std::int64_t>("promotableCount"),
      .alreadyCount = r.required<std::int64_t>("alreadyCount"),
  };
}

void PromotePreview::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("runId", runId);
  w.write("segmentation", segmentation);
  w.write("docType", docType);
  w.write("parentTitle", parentTitle);
  w.writeIfPresent("catalogue", catalogue);
  w.write("units", units);
  w.write("promotableCount", promotableCount);
  w.write("alreadyCount", alreadyCount);
}

// Only unitId and ordinal are required for a created entry. The six other members may each be
// absent, and encode then leaves them out.
PromoteResult::Created PromoteResult::Created::decode(const JSONObjectReader& r) {
  return {
      .unitId = r.required<std::string>("unitId"),
      .ordinal = r.required<std::int64_t>("ordinal"),
      .itemKey = r.optional<std::string>("itemKey"),
      .itemType = r.optional<std::string>("itemType"),
      .title = r.optional<std::string>("title"),
      .url = r.optional<std::string>("url"),
      .manuscriptId = r.optional<std::string>("manuscriptId"),
      .catalogueError = r.optional<std::string>("catalogueError"),
  };
}

void PromoteResult::Created::encode(JSONObjectWriter& w) const {
  w.write("unitId", unitId);
  w.write("ordinal", ordinal);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("itemType", itemType);
  w.writeIfPresent("title", title);
  w.writeIfPresent("url", url);
  w.writeIfPresent("manuscriptId", manuscriptId);
  w.writeIfPresent("catalogueError", catalogueError);
}

// Unlike the preview's catalogue, this one has no title: only manuscriptId and an optional nodeId.
PromoteResult::Catalogue PromoteResult::Catalogue::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("manuscriptId"), r.optional<std::string>("nodeId")};
}

void PromoteResult::Catalogue::encode(JSONObjectWriter& w) const {
  w.write("manuscriptId", manuscriptId);
  w.writeIfPresent("nodeId", nodeId);
}

// count and the created list are both required, and each is read on its own. Nothing here compares
// count with created.size().
PromoteResult PromoteResult::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .runId = r.required<std::string>("runId"),
      .count = r.required<std::int64_t>("count"),
      .catalogue = r.optional<Catalogue>("catalogue"),
      .created = r.required<std::vector<Created>>("created"),
  };
}

void PromoteResult::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("runId", runId);
  w.write("count", count);
  w.writeIfPresent("catalogue", catalogue);
  w.write("created", created);
}

namespace {

// Both members always: the flag, and the unit ids or null for every unit.
struct PromoteUnitsBody {
  // The body holds a reference to the caller's unitIds. It is built and encoded within one
  // statement in promoteUnits.
  const std::optional<std::vector<std::string>>& unitIds;
  bool createCatalogue;
  // create_catalogue is written first, then unit_ids. An empty unitIds becomes a JSON null instead
  // of being left out.
  void encode(JSONObjectWriter& w) const {
    w.write("create_catalogue", createCatalogue);
    w.writeNullable("unit_ids", unitIds);
  }
};

}  // namespace

// GET on the item's "/promote" path, with only a connection item, if any, as its query.
PromotePreview AnalysisEndpoints::promotePreview(const std::string& itemKey,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = detail::analysisItemPath(itemKey) + "/promote";
  return run<PromotePreview>(client(), client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

PromoteResult AnalysisEndpoints::promoteUnits(const std::string& itemKey,
                                              const std::optional<std::vector<std::string>>& unitIds,
                                              bool createCatalogue, const std::optional<std::string>& connectionId) {
  // This is the same path as promotePreview. The method, POST here, is what separates reading the
  // preview from promoting units.
  std::string path = detail::analysisItemPath(itemKey) + "/promote";
  // The body is encoded before the request is built. The request then carries both the connection
  // query and this body.
  std::string body = encodeJSON(PromoteUnitsBody{unitIds, createCatalogue});
  return run<PromoteResult>(
      client(),
      client().request("POST", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

}  // namespace orvale::api
