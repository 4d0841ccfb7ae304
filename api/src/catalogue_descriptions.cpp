/*
 * Maps the catalogue description types to and from JSON objects, and the describe-owner enum to
 * and from its path words. Each type's decode reads keys through JSONObjectReader, and its encode
 * writes them back with JSONObjectWriter. Encode leaves absent optionals out but always writes
 * defaulted keys, so a default filled in on decode becomes explicit on the way out.
 * CatalogueDescription nests the field definitions, values and issues, and CatalogueFieldValue
 * nests an authority reference.
 */
#include "orvale/api/catalogue_descriptions.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// The switch covers all four enumerators; the fallback after it gives "node" to any value outside
// the enum, such as one cast from an out-of-range integer.
std::string_view toRaw(CatalogueDescribeOwner owner) {
  switch (owner) {
    case CatalogueDescribeOwner::node: return "node";
    case CatalogueDescribeOwner::manuscript: return "manuscript";
    case CatalogueDescribeOwner::capture: return "capture";
    case CatalogueDescribeOwner::perspectiveNode: return "perspective-node";
  }
  return "node";
}

// Inverse of toRaw, found by trying every owner in turn: "perspective-node" yields
// perspectiveNode, while any other string, including a different letter case, yields nullopt.
template <>
std::optional<CatalogueDescribeOwner> fromRaw<CatalogueDescribeOwner>(std::string_view raw) {
  for (auto owner : {CatalogueDescribeOwner::node, CatalogueDescribeOwner::manuscript, CatalogueDescribeOwner::capture,
                     CatalogueDescribeOwner::perspectiveNode})
    if (toRaw(owner) == raw) return owner;
  return std::nullopt;
}

// All four keys are required here, unlike CatalogueAuthority, whose source and coordinates may be
// missing.
CatalogueAuthorityRef CatalogueAuthorityRef::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .kind = r.required<std::string>("kind"),
      .label = r.required<std::string>("label"),
      .uri = r.required<std::string>("uri"),
  };
}

void CatalogueAuthorityRef::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("label", label);
  w.write("uri", uri);
}

// The coordinates are separate optionals, so a reply may carry a latitude without a longitude, and
// encode omits each absent one.
CatalogueAuthority CatalogueAuthority::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .kind = r.required<std::string>("kind"),
      .label = r.required<std::string>("label"),
      .uri = r.required<std::string>("uri"),
      .source = r.optional<std::string>("source"),
      .latitude = r.optional<double>("latitude"),
      .longitude = r.optional<double>("longitude"),
  };
}

void CatalogueAuthority::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("label", label);
  w.write("uri", uri);
  w.writeIfPresent("source", source);
  w.writeIfPresent("latitude", latitude);
  w.writeIfPresent("longitude", longitude);
}

// key is read first so that label can default to it: {"key":"date"} decodes with label "date",
// field type "text", both flags false, an empty vocabulary and sort order 0.
CatalogueFieldDefinition CatalogueFieldDefinition::decode(const JSONObjectReader& r) {
  auto key = r.required<std::string>("key");
  auto label = r.defaulted<std::string>("label", key);
  return {
      .key = std::move(key),
      .label = std::move(label),
      .fieldType = r.defaulted<std::string>("field_type", "text"),
      .isRequired = r.defaulted<bool>("is_required", false),
      .isInheritable = r.defaulted<bool>("is_inheritable", false),
      .controlledVocabulary = r.defaulted<std::vector<std::string>>("controlled_vocabulary", {}),
      .authorityKind = r.optional<std::string>("authority_kind"),
      .sortOrder = r.defaulted<std::int64_t>("sort_order", 0),
  };
}

// Every defaulted key is written, so an encoded definition carries explicit defaults even when the
// JSON it came from omitted them.
void CatalogueFieldDefinition::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("label", label);
  w.write("field_type", fieldType);
  w.write("is_required", isRequired);
  w.write("is_inheritable", isInheritable);
  w.write("controlled_vocabulary", controlledVocabulary);
  w.writeIfPresent("authority_kind", authorityKind);
  w.write("sort_order", sortOrder);
}

// kind defaults to an empty string, but encode always writes it, so a value decoded without kind
// is sent back with kind "".
CatalogueFieldValue CatalogueFieldValue::decode(const JSONObjectReader& r) {
  return {
      .fieldKey = r.required<std::string>("field_key"),
      .kind = r.defaulted<std::string>("kind", ""),
      // optional() already turns a JSON null into no value, so a value is never held as null.
      .value = r.optional<JSONValue>("value"),
      .authority = r.optional<CatalogueAuthorityRef>("authority"),
      .inheritedFrom = r.optional<std::string>("inherited_from"),
      .answeredBy = r.optional<std::string>("answered_by"),
  };
}

void CatalogueFieldValue::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  // Skipping a null value keeps encode in line with decode, so a value that decoded as absent is
  // not written back as null.
  if (value && !value->isNull()) w.write("value", *value);
  w.writeIfPresent("authority", authority);
  w.write("field_key", fieldKey);
  w.writeIfPresent("inherited_from", inheritedFrom);
  w.writeIfPresent("answered_by", answeredBy);
}

CatalogueDescriptionIssue CatalogueDescriptionIssue::decode(const JSONObjectReader& r) {
  return {
      .kind = r.required<std::string>("kind"),
      .fieldKey = r.required<std::string>("field_key"),
      .detail = r.required<std::string>("detail"),
  };
}

void CatalogueDescriptionIssue::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("detail", detail);
  w.write("field_key", fieldKey);
}

// All four lists are required, and inherited values are kept apart from the owner's own values.
CatalogueDescription CatalogueDescription::decode(const JSONObjectReader& r) {
  return {
      .fields = r.required<std::vector<CatalogueFieldDefinition>>("fields"),
      .values = r.required<std::vector<CatalogueFieldValue>>("values"),
      .inherited = r.required<std::vector<CatalogueFieldValue>>("inherited"),
      .issues = r.required<std::vector<CatalogueDescriptionIssue>>("issues"),
  };
}

void CatalogueDescription::encode(JSONObjectWriter& w) const {
  w.write("fields", fields);
  w.write("values", values);
  w.write("inherited", inherited);
  w.write("issues", issues);
}

}  // namespace orvale::api
