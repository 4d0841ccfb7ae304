/*
 * Converts the perspective records between their JSON objects and C++ values, and hashes them for
 * unordered containers. Each decode reads keys through a JSONObjectReader as required, optional or
 * defaulted, and its encode writes the same keys back under the same names, leaving out optional
 * members that hold nothing. Defaulted keys are always written back, so an object that is decoded
 * and then encoded spells out every default it was given. The types nest: PerspectiveDetail
 * decodes a Perspective, its levels and its node trees, and each node decodes its own target and
 * children. Most hashes mix every member in turn, but the node's hash takes only its id.
 */
#include "orvale/api/perspective_models.hpp"

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Designated initializers must follow the members' declaration order, so a new member goes here in
// that position. Every key is required and none has a default.
Perspective Perspective::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .description = r.required<std::string>("description"),
      .kind = r.required<std::string>("kind"),
      .isBuiltin = r.required<bool>("is_builtin"),
      .sequenceIndex = r.required<std::int64_t>("sequence_index"),
      .connectionId = r.required<std::string>("connection_id"),
  };
}

// All seven members are written without condition, so the output has every key that decode
// requires.
void Perspective::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("description", description);
  w.write("kind", kind);
  w.write("is_builtin", isBuiltin);
  w.write("sequence_index", sequenceIndex);
  w.write("connection_id", connectionId);
}

// Every string and vector is taken by value and moved in, so a caller that passes temporaries pays
// for no copy.
ArrangementField::ArrangementField(std::string key, std::string label, std::string fieldType, bool isRequired,
                                   bool isInheritable, std::vector<std::string> controlledVocabulary,
                                   std::optional<std::string> authorityKind, std::int64_t sortOrder,
                                   std::optional<std::string> vocabularyId)
    : key(std::move(key)),
      label(std::move(label)),
      fieldType(std::move(fieldType)),
      isRequired(isRequired),
      isInheritable(isInheritable),
      controlledVocabulary(std::move(controlledVocabulary)),
      authorityKind(std::move(authorityKind)),
      sortOrder(sortOrder),
      vocabularyId(std::move(vocabularyId)) {}

ArrangementField ArrangementField::decode(const JSONObjectReader& r) {
  auto key = r.required<std::string>("key");
  // The label falls back to the key: {"key":"shelf"} gives the label "shelf". It is read in its
  // own statement because key is moved into the constructor's parameter below, and the order in
  // which arguments are evaluated is unspecified.
  auto label = r.optional<std::string>("label").value_or(key);
  // Absent members take defaults: field_type "text", both flags false, an empty vocabulary and
  // sort order 0. authority_kind and vocabulary_id stay empty optionals.
  return ArrangementField(std::move(key), std::move(label), r.defaulted<std::string>("field_type", "text"),
                          r.defaulted<bool>("is_required", false), r.defaulted<bool>("is_inheritable", false),
                          r.defaulted<std::vector<std::string>>("controlled_vocabulary", {}),
                          r.optional<std::string>("authority_kind"), r.defaulted<std::int64_t>("sort_order", 0),
                          r.optional<std::string>("vocabulary_id"));
}

// The label and the defaulted members are always written, so a field decoded from {"key":"shelf"}
// encodes with label "shelf", field_type "text" and the rest spelled out. Only the two optionals
// can be left out.
void ArrangementField::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("label", label);
  w.write("field_type", fieldType);
  w.write("is_required", isRequired);
  w.write("is_inheritable", isInheritable);
  w.write("controlled_vocabulary", controlledVocabulary);
  w.writeIfPresent("authority_kind", authorityKind);
  w.write("sort_order", sortOrder);
  w.writeIfPresent("vocabulary_id", vocabularyId);
}

PerspectiveLevel PerspectiveLevel::decode(const JSONObjectReader& r) {
  // Positional braces fill members in declaration order, so these reads must stay in the struct's
  // member order. Each element of fields is decoded through ArrangementField::decode.
  return {r.required<std::string>("id"), r.required<std::string>("name"), r.required<std::int64_t>("depth"),
          r.required<std::vector<ArrangementField>>("fields")};
}

void PerspectiveLevel::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("depth", depth);
  w.write("fields", fields);
}

PerspectiveTarget PerspectiveTarget::decode(const JSONObjectReader& r) {
  // Every key has a default, so an empty object decodes to kind "none" with every string empty and
  // every optional unset.
  return {
      .kind = r.defaulted<std::string>("kind", "none"),
      .itemKey = r.defaulted<std::string>("item_key", ""),
      .title = r.defaulted<std::string>("title", ""),
      .manuscriptId = r.optional<std::string>("manuscript_id"),
      .referenceCode = r.defaulted<std::string>("reference_code", ""),
      .sourceKey = r.defaulted<std::string>("source_key", ""),
      .canvasIndex = r.optional<std::int64_t>("canvas_index"),
      .canvasLabel = r.optional<std::string>("canvas_label"),
      .region = r.defaulted<std::string>("region", ""),
      .pageId = r.optional<std::string>("page_id"),
  };
}

// The defaulted strings are written even when empty, so {} re-encodes with kind "none" and with
// item_key, title, reference_code, source_key and region as empty strings.
void PerspectiveTarget::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("item_key", itemKey);
  w.write("title", title);
  w.writeIfPresent("manuscript_id", manuscriptId);
  w.write("reference_code", referenceCode);
  w.write("source_key", sourceKey);
  w.writeIfPresent("canvas_index", canvasIndex);
  w.writeIfPresent("canvas_label", canvasLabel);
  w.write("region", region);
  w.writeIfPresent("page_id", pageId);
}

// This is recursive: children decodes each element with this same function, so the tree is as deep
// as the reply nests it.
PerspectiveNode PerspectiveNode::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .label = r.required<std::string>("label"),
      .levelId = r.required<std::string>("level_id"),
      .levelName = r.required<std::string>("level_name"),
      .depth = r.required<std::int64_t>("depth"),
      .sequenceIndex = r.required<std::int64_t>("sequence_index"),
      .parentId = r.optional<std::string>("parent_id"),
      // A JSON null inside the object is a value: the map coder keeps it as JSONValue::null().
      .values = r.required<std::map<std::string, JSONValue>>("values"),
      .target = r.required<PerspectiveTarget>("target"),
      .children = r.required<std::vector<PerspectiveNode>>("children"),
  };
}

// This is recursive like decode. The whole subtree under children is written out, and values,
// including any JSON nulls it holds, are written as a map.
void PerspectiveNode::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("level_id", levelId);
  w.write("level_name", levelName);
  w.write("depth", depth);
  w.write("sequence_index", sequenceIndex);
  // A node with no parent_id set gets no parent_id key at all, rather than a null.
  w.writeIfPresent("parent_id", parentId);
  w.write("values", values);
  w.write("target", target);
  w.write("children", children);
}

PerspectiveDetail::Counts PerspectiveDetail::Counts::decode(const JSONObjectReader& r) {
  // The values are positional: levels and then nodes, in Counts' member order.
  return {r.required<std::int64_t>("levels"), r.required<std::int64_t>("nodes")};
}

void PerspectiveDetail::Counts::encode(JSONObjectWriter& w) const {
  w.write("levels", levels);
  w.write("nodes", nodes);
}

PerspectiveDetail PerspectiveDetail::decode(const JSONObjectReader& r) {
  // The values are positional in member order: perspective, levels, nodes and counts. All four
  // keys are required.
  return {r.required<Perspective>("perspective"), r.required<std::vector<PerspectiveLevel>>("levels"),
          r.required<std::vector<PerspectiveNode>>("nodes"), r.required<Counts>("counts")};
}

void PerspectiveDetail::encode(JSONObjectWriter& w) const {
  w.write("perspective", perspective);
  w.write("levels", levels);
  w.write("nodes", nodes);
  w.write("counts", counts);
}

PlacementBreadcrumb PlacementBreadcrumb::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("label")};
}

void PlacementBreadcrumb::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
}

Placement Placement::decode(const JSONObjectReader& r) {
  // All keys are required. breadcrumb decodes each entry as an id and label pair, and target uses
  // PerspectiveTarget's defaults.
  return {
      .perspectiveId = r.required<std::string>("perspective_id"),
      .perspectiveName = r.required<std::string>("perspective_name"),
      .nodeId = r.required<std::string>("node_id"),
      .label = r.required<std::string>("label"),
      .levelName = r.required<std::string>("level_name"),
      .breadcrumb = r.required<std::vector<PlacementBreadcrumb>>("breadcrumb"),
      .target = r.required<PerspectiveTarget>("target"),
  };
}

void Placement::encode(JSONObjectWriter& w) const {
  w.write("perspective_id", perspectiveId);
  w.write("perspective_name", perspectiveName);
  w.write("node_id", nodeId);
  w.write("label", label);
  w.write("level_name", levelName);
  w.write("breadcrumb", breadcrumb);
  w.write("target", target);
}

NodeDeleteSummary NodeDeleteSummary::decode(const JSONObjectReader& r) {
  // The values are positional: the label, then the count of nodes.
  return {r.required<std::string>("label"), r.required<std::int64_t>("nodes")};
}

void NodeDeleteSummary::encode(JSONObjectWriter& w) const {
  w.write("label", label);
  w.write("nodes", nodes);
}

}  // namespace orvale::api

// The order of the add calls is part of the value, so reordering them changes every hash.
std::size_t std::hash<orvale::api::Perspective>::operator()(const orvale::api::Perspective& p) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer()
      .add(p.id)
      .add(p.name)
      .add(p.description)
      .add(p.kind)
      .add(p.isBuiltin)
      .add(p.sequenceIndex)
      .add(p.connectionId)
      .value();
}

std::size_t std::hash<orvale::api::ArrangementField>::operator()(
    const orvale::api::ArrangementField& f) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer()
      .add(f.key)
      .add(f.label)
      .add(f.fieldType)
      .add(f.isRequired)
      .add(f.isInheritable)
      .add(f.controlledVocabulary)
      .add(f.authorityKind)
      .add(f.sortOrder)
      .add(f.vocabularyId)
      .value();
}

std::size_t std::hash<orvale::api::PerspectiveLevel>::operator()(
    const orvale::api::PerspectiveLevel& l) const noexcept {
  using orvale::api::HashMixer;
  // fields is mixed as a whole vector, element by element, through its own hash.
  return HashMixer().add(l.id).add(l.name).add(l.depth).add(l.fields).value();
}

std::size_t std::hash<orvale::api::PerspectiveTarget>::operator()(
    const orvale::api::PerspectiveTarget& t) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer()
      .add(t.kind)
      .add(t.itemKey)
      .add(t.title)
      .add(t.manuscriptId)
      .add(t.referenceCode)
      .add(t.sourceKey)
      .add(t.canvasIndex)
      .add(t.canvasLabel)
      .add(t.region)
      .add(t.pageId)
      .value();
}

// Only the id is hashed, so the children subtree is never walked. Nodes that share an id fall into
// the same bucket whatever their other members hold.
std::size_t std::hash<orvale::api::PerspectiveNode>::operator()(const orvale::api::PerspectiveNode& n) const noexcept {
  return std::hash<std::string>{}(n.id);
}

std::size_t std::hash<orvale::api::PlacementBreadcrumb>::operator()(
    const orvale::api::PlacementBreadcrumb& b) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer().add(b.id).add(b.label).value();
}

std::size_t std::hash<orvale::api::Placement>::operator()(const orvale::api::Placement& p) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer()
      .add(p.perspectiveId)
      .add(p.perspectiveName)
      .add(p.nodeId)
      .add(p.label)
      .add(p.levelName)
      .add(p.breadcrumb)
      .add(p.target)
      .value();
}

// This covers the seven target members that writeNodeTarget sends.
std::size_t std::hash<orvale::api::NodeTargetIn>::operator()(const orvale::api::NodeTargetIn& t) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer()
      .add(t.itemKey)
      .add(t.manuscriptId)
      .add(t.sourceKey)
      .add(t.canvasIndex)
      .add(t.canvasLabel)
      .add(t.region)
      .add(t.pageId)
      .value();
}

std::size_t std::hash<orvale::api::NodeDeleteSummary>::operator()(
    const orvale::api::NodeDeleteSummary& s) const noexcept {
  using orvale::api::HashMixer;
  return HashMixer().add(s.label).add(s.nodes).value();
}
