/*
 * Decodes and encodes the replies of reference planning and applying. A plan lists its steps with
 * counts of nodes and manuscripts to create and of reuses. A result reports the same kinds of
 * counts along with the ids and reference codes of the manuscripts it created. ReferencePlanStep
 * also derives a key and a newness flag from its fields.
 */
#include "orvale/api/catalogue_references.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Joins the three fields with "|": kind "new_node", label "Box 3" and level "series" give
// "new_node|Box 3|series".
std::string ReferencePlanStep::id() const { return kind + "|" + label + "|" + level; }

// A step counts as new when its kind begins with "new_", so "new_node" is new and any kind without
// that prefix is not.
bool ReferencePlanStep::isNew() const { return kind.starts_with("new_"); }

ReferencePlanStep ReferencePlanStep::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("kind"), r.required<std::string>("label"), r.required<std::string>("level")};
}

void ReferencePlanStep::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("label", label);
  w.write("level", level);
}

ReferencePlan::Creates ReferencePlan::Creates::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("nodes"), r.required<std::int64_t>("manuscripts")};
}

void ReferencePlan::Creates::encode(JSONObjectWriter& w) const {
  w.write("nodes", nodes);
  w.write("manuscripts", manuscripts);
}

ReferencePlan ReferencePlan::decode(const JSONObjectReader& r) {
  return {
      .steps = r.required<std::vector<ReferencePlanStep>>("steps"),
      .creates = r.required<Creates>("creates"),
      .reuses = r.required<std::int64_t>("reuses"),
  };
}

void ReferencePlan::encode(JSONObjectWriter& w) const {
  w.write("steps", steps);
  w.write("creates", creates);
  w.write("reuses", reuses);
}

ReferenceResult::Created ReferenceResult::Created::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("reference_code")};
}

void ReferenceResult::Created::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("reference_code", referenceCode);
}

// node_id and existing_manuscripts are optional, and encode omits each when absent; the counts and
// the created list are required.
ReferenceResult ReferenceResult::decode(const JSONObjectReader& r) {
  return {
      .nodesCreated = r.required<std::int64_t>("nodes_created"),
      .manuscriptsCreated = r.required<std::int64_t>("manuscripts_created"),
      .reused = r.required<std::int64_t>("reused"),
      .nodeId = r.optional<std::string>("node_id"),
      .manuscripts = r.required<std::vector<Created>>("manuscripts"),
      .existingManuscripts = r.optional<std::vector<Created>>("existing_manuscripts"),
  };
}

void ReferenceResult::encode(JSONObjectWriter& w) const {
  w.write("reused", reused);
  w.write("manuscripts", manuscripts);
  w.writeIfPresent("existing_manuscripts", existingManuscripts);
  w.write("nodes_created", nodesCreated);
  w.write("manuscripts_created", manuscriptsCreated);
  w.writeIfPresent("node_id", nodeId);
}

}  // namespace orvale::api
