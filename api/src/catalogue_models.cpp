/*
 * Decodes and encodes the catalogue's repository, manuscript row, node reference and deletion
 * summary objects, and gives a manuscript row a display name. A CatalogueRepository carries its
 * CatalogueManuscriptRow list nested inside it, so decoding a repository also yields its rows.
 */
#include "orvale/api/catalogue_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Prefers the shelfmark, then the title: a row with an empty shelfmark and the title "Psalter"
// shows "Psalter", and a row with both empty shows "(untitled)".
std::string CatalogueManuscriptRow::displayName() const {
  if (!shelfmark.empty()) return shelfmark;
  if (!title.empty()) return title;
  return "(untitled)";
}

// node_id is the only optional key and is left out on encode when absent.
CatalogueManuscriptRow CatalogueManuscriptRow::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .shelfmark = r.required<std::string>("shelfmark"),
      .repository = r.required<std::string>("repository"),
      .itemKey = r.required<std::string>("item_key"),
      .nodeId = r.optional<std::string>("node_id"),
  };
}

void CatalogueManuscriptRow::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("shelfmark", shelfmark);
  w.write("repository", repository);
  w.write("item_key", itemKey);
  w.writeIfPresent("node_id", nodeId);
}

// Latitude and longitude are decoded separately, and each is omitted on encode when absent; a
// missing manuscripts list becomes empty.
CatalogueRepository CatalogueRepository::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .referenceCode = r.defaulted<std::string>("reference_code", ""),
      .latitude = r.optional<double>("latitude"),
      .longitude = r.optional<double>("longitude"),
      .placeLabel = r.defaulted<std::string>("place_label", ""),
      .manuscripts = r.defaulted<std::vector<CatalogueManuscriptRow>>("manuscripts", {}),
  };
}

void CatalogueRepository::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.writeIfPresent("latitude", latitude);
  w.writeIfPresent("longitude", longitude);
  w.write("manuscripts", manuscripts);
  w.write("reference_code", referenceCode);
  w.write("place_label", placeLabel);
}

CatalogueNodeRef CatalogueNodeRef::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("title"), r.required<std::string>("level")};
}

void CatalogueNodeRef::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("level", level);
}

// The counts arrive as 64-bit integers and are kept as sent.
CatalogueNodeDeletion CatalogueNodeDeletion::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("title"), r.required<std::int64_t>("nodes"), r.required<std::int64_t>("manuscripts")};
}

void CatalogueNodeDeletion::encode(JSONObjectWriter& w) const {
  w.write("title", title);
  w.write("nodes", nodes);
  w.write("manuscripts", manuscripts);
}

}  // namespace orvale::api
