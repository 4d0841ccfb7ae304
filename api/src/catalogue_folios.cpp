/*
 * Maps the folio and numbering types to and from JSON and sends a manuscript's folio requests. A
 * numbering system nests a scheme of segments, each of which may carry a style. A folio state
 * holds the manuscript, its folios with their captures, and a pool of captures. A placement is
 * built by fill or insert and posted whole as a request body. Each endpoint method builds its path
 * from foliosPath, and the replies decode into a CatalogueFolioState or a CatalogueFolioLabel.
 */
#include "orvale/api/catalogue_folios.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::connectionQuery;
using Style = CatalogueNumberingSystem::Style;
using Segment = CatalogueNumberingSystem::Segment;
using Scheme = CatalogueNumberingSystem::Scheme;
using LabelMap = std::map<std::string, std::string>;

// Only form is required; every other style setting is optional and omitted on encode when absent,
// so a style holding just a form encodes as a single key.
Style Style::decode(const JSONObjectReader& r) {
  return {
      .form = r.required<std::string>("form"),
      .numeralSystem = r.optional<std::string>("numeral_system"),
      .startNumber = r.optional<std::int64_t>("start_number"),
      .startSide = r.optional<std::string>("start_side"),
      .prefix = r.optional<std::string>("prefix"),
      .quireSize = r.optional<std::int64_t>("quire_size"),
      .signatureSides = r.optional<bool>("signature_sides"),
  };
}

void Style::encode(JSONObjectWriter& w) const {
  w.write("form", form);
  w.writeIfPresent("prefix", prefix);
  w.writeIfPresent("numeral_system", numeralSystem);
  w.writeIfPresent("start_number", startNumber);
  w.writeIfPresent("start_side", startSide);
  w.writeIfPresent("quire_size", quireSize);
  w.writeIfPresent("signature_sides", signatureSides);
}

// start, end and kind are required and taken as sent; label and style are optional and left out on
// encode when absent.
Segment Segment::decode(const JSONObjectReader& r) {
  return {
      .start = r.required<std::int64_t>("start"),
      .end = r.required<std::int64_t>("end"),
      .kind = r.required<std::string>("kind"),
      .label = r.optional<std::string>("label"),
      .style = r.optional<Style>("style"),
  };
}

void Segment::encode(JSONObjectWriter& w) const {
  w.write("start", start);
  w.write("end", end);
  w.write("kind", kind);
  w.writeIfPresent("label", label);
  w.writeIfPresent("style", style);
}

// A missing segments key decodes as an empty scheme, but encode always writes the list, so it goes
// back as an empty array.
Scheme Scheme::decode(const JSONObjectReader& r) { return {r.defaulted<std::vector<Segment>>("segments", {})}; }

void Scheme::encode(JSONObjectWriter& w) const { w.write("segments", segments); }

CatalogueNumberingSystem CatalogueNumberingSystem::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("name"), r.required<Scheme>("scheme")};
}

void CatalogueNumberingSystem::encode(JSONObjectWriter& w) const {
  w.write("name", name);
  w.write("scheme", scheme);
}

// Only id is required; title and reference code default to empty strings and the numbering systems
// to none.
CatalogueFolioManuscript CatalogueFolioManuscript::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .title = r.defaulted<std::string>("title", ""),
      .referenceCode = r.defaulted<std::string>("reference_code", ""),
      .numberingSystems = r.defaulted<std::vector<CatalogueNumberingSystem>>("numbering_systems", {}),
  };
}

void CatalogueFolioManuscript::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("reference_code", referenceCode);
  w.write("numbering_systems", numberingSystems);
}

// pageId is the only optional key and is omitted on encode when absent. The other missing keys
// decode as 0 or empty strings and are written back explicitly.
CatalogueCapture CatalogueCapture::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .position = r.defaulted<std::int64_t>("position", 0),
      .label = r.defaulted<std::string>("label", ""),
      .status = r.defaulted<std::string>("status", ""),
      .pageId = r.optional<std::string>("page_id"),
      .error = r.defaulted<std::string>("error", ""),
      .facsimileId = r.defaulted<std::string>("facsimile_id", ""),
  };
}

void CatalogueCapture::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("position", position);
  w.write("label", label);
  w.write("status", status);
  w.write("error", error);
  w.writeIfPresent("page_id", pageId);
  w.write("facsimile_id", facsimileId);
}

// id and sequenceIndex are required. label and override default to empty strings, and the label
// map and captures default to empty collections.
CatalogueFolio CatalogueFolio::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .sequenceIndex = r.required<std::int64_t>("sequence_index"),
      .label = r.defaulted<std::string>("label", ""),
      .override = r.defaulted<std::string>("override", ""),
      .labelsBySystem = r.defaulted<LabelMap>("labels_by_system", {}),
      .captures = r.defaulted<std::vector<CatalogueCapture>>("captures", {}),
  };
}

void CatalogueFolio::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("captures", captures);
  w.write("override", override);
  w.write("sequence_index", sequenceIndex);
  w.write("labels_by_system", labelsBySystem);
}

// Holds the same folio fields without captures, all of them required; it is the reply type of
// overrideFolioLabel.
CatalogueFolioLabel CatalogueFolioLabel::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .sequenceIndex = r.required<std::int64_t>("sequence_index"),
      .label = r.required<std::string>("label"),
      .override = r.required<std::string>("override"),
      .labelsBySystem = r.required<LabelMap>("labels_by_system"),
  };
}

void CatalogueFolioLabel::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("override", override);
  w.write("sequence_index", sequenceIndex);
  w.write("labels_by_system", labelsBySystem);
}

// manuscript may be absent, while folios and pool must be present; encode mirrors this by leaving
// manuscript out when absent.
CatalogueFolioState CatalogueFolioState::decode(const JSONObjectReader& r) {
  return {
      .manuscript = r.optional<CatalogueFolioManuscript>("manuscript"),
      .folios = r.required<std::vector<CatalogueFolio>>("folios"),
      .pool = r.required<std::vector<CatalogueCapture>>("pool"),
  };
}

void CatalogueFolioState::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("manuscript", manuscript);
  w.write("folios", folios);
  w.write("pool", pool);
}

CataloguePlacementAssignment CataloguePlacementAssignment::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("page_id"), r.required<std::vector<std::string>>("capture_ids")};
}

void CataloguePlacementAssignment::encode(JSONObjectWriter& w) const {
  w.write("page_id", pageId);
  w.write("capture_ids", captureIds);
}

// Builds a fill placement: the assignments are used, before_page_id is absent and groups is empty.
CataloguePlacement CataloguePlacement::fill(std::vector<CataloguePlacementAssignment> assignments,
                                            std::optional<std::string> connectionId) {
  return {"fill", std::move(assignments), std::nullopt, {}, std::move(connectionId)};
}

// Builds an insert placement: assignments is empty, and the before id and the capture id groups
// are taken as given.
CataloguePlacement CataloguePlacement::insert(std::optional<std::string> before,
                                              std::vector<std::vector<std::string>> groups,
                                              std::optional<std::string> connectionId) {
  return {"insert", {}, std::move(before), std::move(groups), std::move(connectionId)};
}

// Both assignments and groups are required, matching encode, which writes both lists in either
// mode.
CataloguePlacement CataloguePlacement::decode(const JSONObjectReader& r) {
  return {
      .mode = r.required<std::string>("mode"),
      .assignments = r.required<std::vector<CataloguePlacementAssignment>>("assignments"),
      .beforePageId = r.optional<std::string>("before_page_id"),
      .groups = r.required<std::vector<std::vector<std::string>>>("groups"),
      .connectionId = r.optional<std::string>("connection_id"),
  };
}

void CataloguePlacement::encode(JSONObjectWriter& w) const {
  w.write("mode", mode);
  // The list a mode does not use goes out as an empty array; for example, a fill placement sends
  // groups as [].
  w.write("assignments", assignments);
  w.write("groups", groups);
  w.writeIfPresent("before_page_id", beforePageId);
  w.writeIfPresent("connection_id", connectionId);
}

// The endpoints. Each write encodes its body first, then builds the request (which asks for the
// token), then sends: a body that cannot be encoded never costs a token.

namespace {

struct FolioLabelBody {
  // Reference member, valid only while overrideFolioLabel's label argument lives, which covers the
  // encodeJSON call there.
  const std::string& label;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("label", label);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// The manuscript id goes through pathSegment before being joined, and every folio endpoint below
// builds on this path.
std::string foliosPath(const std::string& manuscriptId) {
  return "/api/catalogue/manuscripts/" + pathSegment(manuscriptId) + "/folios";
}

}  // namespace

// Valid only when this object is the CatalogueFolioEndpoints base of an OrvaleClient, because
// static_cast performs no runtime check.
OrvaleClient& CatalogueFolioEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

// The connection id travels in the query string for this read, and the reply is the manuscript's
// whole folio state.
CatalogueFolioState CatalogueFolioEndpoints::catalogueFolios(const std::string& manuscriptId,
                                                             const std::optional<std::string>& connectionId) {
  return run<CatalogueFolioState>(
      client(), client().request("GET", foliosPath(manuscriptId), {.query = connectionQuery(connectionId)}));
}

CatalogueFolioState CatalogueFolioEndpoints::placeCatalogueCaptures(const std::string& manuscriptId,
                                                                    const CataloguePlacement& placement) {
  // The placement is encoded whole, including its own connection id, so this method takes no
  // separate connection argument. The reply decodes as a full CatalogueFolioState.
  std::string body = encodeJSON(placement);
  return run<CatalogueFolioState>(
      client(), client().request("POST", foliosPath(manuscriptId) + "/place", {.body = std::move(body)}));
}

CatalogueFolioLabel CatalogueFolioEndpoints::overrideFolioLabel(const std::string& manuscriptId,
                                                                const std::string& pageId, const std::string& label,
                                                                const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(FolioLabelBody{label, connectionId});
  // The page id is appended after foliosPath and goes through pathSegment in the same way as the
  // manuscript id.
  std::string path = foliosPath(manuscriptId) + "/" + pathSegment(pageId);
  return run<CatalogueFolioLabel>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
