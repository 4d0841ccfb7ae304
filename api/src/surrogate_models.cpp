/*
 * Maps the surrogate types to and from the service's snake_case JSON members, and adds lookups
 * over a decoded ResourceSurrogates. Each decode marks a member as required, optional or
 * defaulted: a missing required member fails the decode, while defaulted members fill in empty
 * text, false, 0, empty containers or "user". SurrogateSetFields and SurrogateChanges only encode,
 * leaving unset members out. Through writeFieldUpdate, a nullable id in those two types can be
 * left out, written or cleared with an explicit null.
 */
#include "orvale/api/surrogate_models.hpp"

#include <algorithm>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

void writeFieldUpdate(JSONObjectWriter& w, std::string_view key, const FieldUpdate<std::string>& field) {
  // A cleared field goes out as JSON null; otherwise its value goes through writeIfPresent, which
  // writes nothing when the value is absent.
  if (field.isCleared())
    w.writeNull(key);
  else
    w.writeIfPresent(key, field.value());
}

}  // namespace

SurrogateResource SurrogateResource::decode(const JSONObjectReader& r) {
  // These brace lists fill the aggregate's fields by position, so their order must follow the
  // struct's declaration.
  return {r.required<std::string>("key"), r.required<std::string>("item_key"),
          r.optional<std::string>("manuscript_id")};
}

void SurrogateResource::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("item_key", itemKey);
  w.writeIfPresent("manuscript_id", manuscriptId);
}

ResourcePart ResourcePart::decode(const JSONObjectReader& r) {
  // All four members are required; sequence_index is read as a 64-bit integer.
  return {r.required<std::string>("id"), r.required<std::string>("label"), r.required<std::string>("kind"),
          r.required<std::int64_t>("sequence_index")};
}

void ResourcePart::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("kind", kind);
  w.write("sequence_index", sequenceIndex);
}

SurrogateVocabulary SurrogateVocabulary::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::vector<std::string>>("terms")};
}

void SurrogateVocabulary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("terms", terms);
}

SurrogateSource SurrogateSource::decode(const JSONObjectReader& r) {
  // Designated initialisers must follow declaration order in C++, so this list also shows
  // SurrogateSource's field order.
  return {
      .kind = r.required<std::string>("kind"),
      .captureId = r.optional<std::string>("capture_id"),
      .status = r.optional<std::string>("status"),
      .thumbnailPath = r.optional<std::string>("thumbnail_path"),
      .imagePath = r.optional<std::string>("image_path"),
      .attachmentKey = r.optional<std::string>("attachment_key"),
      .filePath = r.optional<std::string>("file_path"),
      .linkId = r.optional<std::string>("link_id"),
      .canvasIndex = r.optional<std::int64_t>("canvas_index"),
      .sourceKey = r.optional<std::string>("source_key"),
  };
}

void SurrogateSource::encode(JSONObjectWriter& w) const {
  // Only kind is always written; the optional members appear only when present.
  w.write("kind", kind);
  w.writeIfPresent("status", status);
  w.writeIfPresent("capture_id", captureId);
  w.writeIfPresent("thumbnail_path", thumbnailPath);
  w.writeIfPresent("image_path", imagePath);
  w.writeIfPresent("attachment_key", attachmentKey);
  w.writeIfPresent("file_path", filePath);
  w.writeIfPresent("link_id", linkId);
  w.writeIfPresent("canvas_index", canvasIndex);
  w.writeIfPresent("source_key", sourceKey);
}

Surrogate Surrogate::decode(const JSONObjectReader& r) {
  // Only id and source are required; a missing label, media, region or role reads as "", and a
  // missing sequence_index reads as 0.
  return {
      .id = r.required<std::string>("id"),
      .setId = r.defaulted<std::string>("set_id", ""),
      .label = r.defaulted<std::string>("label", ""),
      .media = r.defaulted<std::string>("media", ""),
      .source = r.required<SurrogateSource>("source"),
      .depictsPartId = r.optional<std::string>("depicts_part_id"),
      .region = r.defaulted<std::string>("region", ""),
      .role = r.defaulted<std::string>("role", ""),
      .replacesId = r.optional<std::string>("replaces_id"),
      .superseded = r.defaulted<bool>("superseded", false),
      .sequenceIndex = r.defaulted<std::int64_t>("sequence_index", 0),
  };
}

void Surrogate::encode(JSONObjectWriter& w) const {
  // Defaulted members are written even when empty, so re-encoding a decoded surrogate can add
  // members such as "label": "".
  w.write("id", id);
  w.write("label", label);
  w.write("media", media);
  w.write("source", source);
  w.write("region", region);
  w.write("role", role);
  w.write("superseded", superseded);
  w.write("set_id", setId);
  w.writeIfPresent("depicts_part_id", depictsPartId);
  w.writeIfPresent("replaces_id", replacesId);
  w.write("sequence_index", sequenceIndex);
}

SurrogateSet SurrogateSet::decode(const JSONObjectReader& r) {
  // origin defaults to "user" rather than "", and a set without surrogates decodes with an empty
  // list.
  return {
      .id = r.required<std::string>("id"),
      .title = r.defaulted<std::string>("title", ""),
      .madeAt = r.defaulted<std::string>("made_at", ""),
      .madeBy = r.defaulted<std::string>("made_by", ""),
      .holder = r.defaulted<std::string>("holder", ""),
      .method = r.defaulted<std::string>("method", ""),
      .purpose = r.defaulted<std::string>("purpose", ""),
      .relation = r.defaulted<std::string>("relation", ""),
      .relationToId = r.optional<std::string>("relation_to_id"),
      .isReadingSet = r.defaulted<bool>("is_reading_set", false),
      .origin = r.defaulted<std::string>("origin", "user"),
      .surrogates = r.defaulted<std::vector<Surrogate>>("surrogates", {}),
  };
}

void SurrogateSet::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("holder", holder);
  w.write("method", method);
  w.write("purpose", purpose);
  w.write("relation", relation);
  w.write("origin", origin);
  w.write("surrogates", surrogates);
  w.write("made_at", madeAt);
  w.write("made_by", madeBy);
  w.writeIfPresent("relation_to_id", relationToId);
  w.write("is_reading_set", isReadingSet);
}

std::optional<SurrogateSet> ResourceSurrogates::readingSet() const {
  // Returns a copy of the first set flagged as the reading set; any later flagged sets are
  // ignored, and no flagged set gives nullopt.
  auto it = std::find_if(sets.begin(), sets.end(), [](const SurrogateSet& set) { return set.isReadingSet; });
  if (it == sets.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> ResourceSurrogates::terms(const std::string& name) const {
  auto it = vocabularies.find(name);
  // An unknown name gives an empty list rather than failing; the terms are copied out.
  return it == vocabularies.end() ? std::vector<std::string>{} : it->second.terms;
}

std::optional<ResourcePart> ResourceSurrogates::part(const std::optional<std::string>& id) const {
  // An absent id gives nullopt at once; otherwise a linear search returns a copy of the first part
  // with that id.
  if (!id) return std::nullopt;
  auto it = std::find_if(parts.begin(), parts.end(), [&](const ResourcePart& p) { return p.id == *id; });
  if (it == parts.end()) return std::nullopt;
  return *it;
}

ResourceSurrogates ResourceSurrogates::decode(const JSONObjectReader& r) {
  // Only resource is required; missing parts, sets, reading or vocabularies decode as empty
  // containers.
  return {
      .resource = r.required<SurrogateResource>("resource"),
      .parts = r.defaulted<std::vector<ResourcePart>>("parts", {}),
      .sets = r.defaulted<std::vector<SurrogateSet>>("sets", {}),
      .reading = r.defaulted<std::map<std::string, std::string>>("reading", {}),
      .vocabularies = r.defaulted<std::map<std::string, SurrogateVocabulary>>("vocabularies", {}),
  };
}

void ResourceSurrogates::encode(JSONObjectWriter& w) const {
  w.write("resource", resource);
  w.write("parts", parts);
  w.write("sets", sets);
  w.write("reading", reading);
  w.write("vocabularies", vocabularies);
}

SurrogateRetirement SurrogateRetirement::decode(const JSONObjectReader& r) {
  // Both members are required: retired is read as one string and trashed as a list of strings.
  return {r.required<std::string>("retired"), r.required<std::vector<std::string>>("trashed")};
}

void SurrogateRetirement::encode(JSONObjectWriter& w) const {
  w.write("retired", retired);
  w.write("trashed", trashed);
}

void SurrogateSetFields::encode(JSONObjectWriter& w) const {
  // Only the fields a caller set are written, so the same type can serve a create and a partial
  // update.
  w.writeIfPresent("title", title);
  w.writeIfPresent("made_at", madeAt);
  w.writeIfPresent("made_by", madeBy);
  w.writeIfPresent("holder", holder);
  w.writeIfPresent("method", method);
  w.writeIfPresent("purpose", purpose);
  w.writeIfPresent("relation", relation);
  // relation_to_id is the one member here that can also be sent as null.
  writeFieldUpdate(w, "relation_to_id", relationToId);
  w.writeIfPresent("is_reading_set", isReadingSet);
}

void SurrogateChanges::encode(JSONObjectWriter& w) const {
  // depicts_part_id and replaces_id may be cleared with null; region, role and set_id can only be
  // set or left out.
  writeFieldUpdate(w, "depicts_part_id", depictsPartId);
  w.writeIfPresent("region", region);
  w.writeIfPresent("role", role);
  writeFieldUpdate(w, "replaces_id", replacesId);
  w.writeIfPresent("set_id", setId);
}

}  // namespace orvale::api
