// The fake catalogue's authorities and descriptions. Setting a node's "isdiah:place" to a place
// authority gives its repository the authority's coordinates and label.

#include "fake_catalogue_state.hpp"

namespace orvale::testkit::fake_catalogue {

namespace {

// Serves the fake catalogue's authorities and the describe read and write, each route using the
// catalogue picked by the request's connection. Description values live in the catalogue's
// descriptions map under an "owner/id" key, which ownerKey builds only after finding the owner. A
// value may point at an authority by id. describe reads that map back against two fixed fields.
// setValue keeps at most one value per field key and, for a node's place field, also copies the
// authority id onto the node.
constexpr char kPlaceField[] = "isdiah:place";

Json authorityRefJSON(const Authority& a) {
  return {{"id", a.id}, {"kind", a.kind}, {"label", a.label}, {"uri", a.uri}};
}

// Absent and null both give no value; any other non-number is refused with 422 rather than
// ignored.
std::optional<double> optionalNumber(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw Refusal{422, "\"" + key + "\" must be a number."};
  return it->get<double>();
}

// The "kind" query parameter filters by exact match, and when it is repeated the last one wins.
// Source and coordinates appear only when set, unlike in the creation reply.
Response listAuthorities(const Request& request, State& state) {
  std::optional<std::string> kind;
  for (const auto& item : request.query)
    if (item.name == "kind") kind = item.value;
  Json authorities = Json::array();
  for (const auto& a : state.catalogue(queryConnection(request)).authorities) {
    if (kind && a.kind != *kind) continue;
    Json json = authorityRefJSON(a);
    if (a.source) json["source"] = *a.source;
    if (a.latitude) json["latitude"] = *a.latitude;
    if (a.longitude) json["longitude"] = *a.longitude;
    authorities.push_back(std::move(json));
  }
  return reply({{"authorities", std::move(authorities)}});
}

Response createAuthority(const Request& request, State& state) {
  Json body = bodyOf(request);
  Authority authority{state.newId(), requiredText(body, "kind"),       requiredText(body, "label"),      "",
                      std::nullopt,  optionalNumber(body, "latitude"), optionalNumber(body, "longitude")};
  // The uri starts empty and the source unset; each is taken from the body only when it is a
  // string, and other JSON types are skipped without error.
  if (auto uri = body.find("uri"); uri != body.end() && uri->is_string()) authority.uri = *uri;
  if (auto source = body.find("source"); source != body.end() && source->is_string()) authority.source = *source;
  state.catalogue(bodyConnection(body)).authorities.push_back(authority);
  return reply(authorityRefJSON(authority), 201);
}

// "node/<id>", "manuscript/<id>" or "capture/<id>", after checking the object exists.
std::string ownerKey(const Request& request, Catalogue& catalogue) {
  auto segments = segmentsAfter(request.path, "/api/catalogue/describe/");
  if (segments.size() != 2) throw Refusal{404, "Not Found"};
  const auto& owner = segments[0];
  const auto& id = segments[1];
  // A capture has no top-level list, so it is found by scanning every manuscript's captures. Any
  // other owner word stays unknown and gives 404.
  bool known = (owner == "node" && catalogue.node(id)) || (owner == "manuscript" && catalogue.manuscript(id));
  if (owner == "capture")
    for (const auto& m : catalogue.manuscripts)
      for (const auto& c : m.captures) known = known || c.id == id;
  if (!known) throw Refusal{404, "Nothing to describe at " + owner + "/" + id + "."};
  return owner + "/" + id;
}

Response describe(const Request& request, State& state) {
  Catalogue& catalogue = state.catalogue(queryConnection(request));
  std::string key = ownerKey(request, catalogue);
  Json fields = Json::array({
      {{"key", "dc:title"}, {"label", "Title"}, {"sort_order", 0}},
      {{"key", kPlaceField},
       {"label", "Place"},
       {"field_type", "authority"},
       {"authority_kind", "place"},
       {"sort_order", 1}},
  });
  Json values = Json::array();
  // Indexing with [] adds an empty entry for an owner never described, so the reply simply lists
  // no values.
  for (const auto& stored : catalogue.descriptions[key]) {
    // A value holding an authority id reports kind "authority"; its authority reference is left
    // out when that id no longer resolves.
    Json value{{"field_key", stored.fieldKey}, {"kind", stored.authorityId ? "authority" : "value"}};
    if (!stored.value.is_null()) value["value"] = stored.value;
    if (stored.authorityId)
      if (const Authority* a = catalogue.authority(*stored.authorityId)) value["authority"] = authorityRefJSON(*a);
    values.push_back(std::move(value));
  }
  return reply({{"fields", std::move(fields)},
                {"values", std::move(values)},
                {"inherited", Json::array()},
                {"issues", Json::array()}});
}

Response setValue(const Request& request, State& state) {
  Json body = bodyOf(request);
  Catalogue& catalogue = state.catalogue(bodyConnection(body));
  std::string key = ownerKey(request, catalogue);
  // Either member is enough. With only authority_id, the stored value is JSON null, which describe
  // then leaves out.
  if (!body.contains("value") && !body.contains("authority_id")) throw Refusal{422, "\"value\" is required."};
  StoredValue stored{requiredText(body, "field_key"), body.value("value", Json()), std::nullopt};
  if (auto authority = body.find("authority_id"); authority != body.end() && authority->is_string()) {
    if (!catalogue.authority(*authority)) throw Refusal{404, "No such authority."};
    stored.authorityId = authority->get<std::string>();
  }
  // Only a node's place field is mirrored onto the node, and substr(5) drops "node/". A place
  // write without a string authority_id clears placeAuthorityId. The lookup cannot fail because
  // ownerKey already found the node.
  if (key.starts_with("node/") && stored.fieldKey == kPlaceField)
    catalogue.node(key.substr(5))->placeAuthorityId = stored.authorityId;

  auto& values = catalogue.descriptions[key];
  // Because the old value is erased and the new one appended, a rewritten field moves to the end
  // of the list.
  std::erase_if(values, [&](const StoredValue& v) { return v.fieldKey == stored.fieldKey; });
  values.push_back(std::move(stored));
  return reply({{"ok", true}});
}

}  // namespace

void installDescriptionRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.on("GET", "/api/catalogue/authorities", guarded(state, listAuthorities));
  service.on("POST", "/api/catalogue/authorities", guarded(state, createAuthority));
  service.onPrefix("GET", "/api/catalogue/describe/", guarded(state, describe));
  service.onPrefix("PUT", "/api/catalogue/describe/", guarded(state, setValue));
}

}  // namespace orvale::testkit::fake_catalogue
