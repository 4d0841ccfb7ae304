// Place authorities, proposals and links, a corpus's geography, and their three operations.

#include "orvale/api/analysis_places.hpp"

#include <utility>

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/base/saturating.hpp"

namespace orvale::api {

PlaceAuthority::PlaceAuthority(std::string id, std::string label, std::string uri, double latitude, double longitude)
    : id(std::move(id)), label(std::move(label)), uri(std::move(uri)), latitude(latitude), longitude(longitude) {}

// Only id is required. A missing label or uri decodes as "", and a missing coordinate decodes as
// 0, so a missing latitude cannot be told apart from a real latitude of 0 once decoded.
PlaceAuthority PlaceAuthority::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.defaulted<std::string>("label", ""), r.defaulted<std::string>("uri", ""),
          r.defaulted<double>("latitude", 0), r.defaulted<double>("longitude", 0)};
}

// All five members are always written. An authority decoded without label, uri or coordinates
// therefore encodes with "", "" and 0 in their place.
void PlaceAuthority::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("uri", uri);
  w.write("latitude", latitude);
  w.write("longitude", longitude);
}

PlaceProposal::PlaceProposal(std::string entityId, std::string name, std::int64_t mentions,
                             std::optional<PlaceAuthority> authority)
    : entityId(std::move(entityId)), name(std::move(name)), mentions(mentions), authority(std::move(authority)) {}

// entityId is required, name defaults to "" and mentions to 0. authority stays empty when the
// reply has none, and encode then leaves it out.
PlaceProposal PlaceProposal::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("entityId"), r.defaulted<std::string>("name", ""),
          r.defaulted<std::int64_t>("mentions", 0), r.optional<PlaceAuthority>("authority")};
}

void PlaceProposal::encode(JSONObjectWriter& w) const {
  w.write("entityId", entityId);
  w.write("name", name);
  w.write("mentions", mentions);
  w.writeIfPresent("authority", authority);
}

PlaceProposals PlaceProposals::decode(const JSONObjectReader& r) {
  PlaceProposals p;
  p.proposals = r.defaulted<std::vector<PlaceProposal>>("proposals", {});
  p.remaining = r.defaulted<std::int64_t>("remaining", 0);
  // This default is computed from the two members decoded above, so they must be read first. For
  // example, with 3 proposals and remaining 7, a reply without "unplaced" gives 10. saturatingAdd
  // keeps a huge remaining from overflowing the sum.
  p.unplaced = r.defaulted<std::int64_t>(
      "unplaced", base::saturatingAdd(static_cast<std::int64_t>(p.proposals.size()), p.remaining));
  return p;
}

void PlaceProposals::encode(JSONObjectWriter& w) const {
  w.write("proposals", proposals);
  w.write("remaining", remaining);
  // unplaced is always written, so a reply that left it out encodes with the derived count.
  w.write("unplaced", unplaced);
}

// The entity is required and the authority optional, so a link whose authority was removed decodes
// with an empty authority.
EntityAuthorityLink EntityAuthorityLink::decode(const JSONObjectReader& r) {
  return {r.required<AnalysisEntity>("entity"), r.optional<PlaceAuthority>("authority")};
}

void EntityAuthorityLink::encode(JSONObjectWriter& w) const {
  w.write("entity", entity);
  w.writeIfPresent("authority", authority);
}

GeographyRecord::GeographyRecord(std::string id, std::string layer, std::string role, std::string title,
                                 std::string itemKey, std::string date, std::string earliest, std::string latest,
                                 std::string precision, std::string datedBy, std::optional<double> latitude,
                                 std::optional<double> longitude, std::string place, std::string url, std::string quote)
    : id(std::move(id)),
      layer(std::move(layer)),
      role(std::move(role)),
      title(std::move(title)),
      itemKey(std::move(itemKey)),
      date(std::move(date)),
      earliest(std::move(earliest)),
      latest(std::move(latest)),
      precision(std::move(precision)),
      datedBy(std::move(datedBy)),
      latitude(latitude),
      longitude(longitude),
      place(std::move(place)),
      url(std::move(url)),
      quote(std::move(quote)) {}

GeographyRecord GeographyRecord::decode(const JSONObjectReader& r) {
  GeographyRecord g;
  g.id = r.required<std::string>("id");
  g.layer = r.defaulted<std::string>("layer", "");
  g.role = r.defaulted<std::string>("role", "");
  g.title = r.defaulted<std::string>("title", "");
  // The wire keys here are snake_case ("item_key", "dated_by") while the members are camelCase.
  // decode and encode must keep the same spelling.
  g.itemKey = r.defaulted<std::string>("item_key", "");
  g.date = r.defaulted<std::string>("date", "");
  g.earliest = r.defaulted<std::string>("earliest", "");
  g.latest = r.defaulted<std::string>("latest", "");
  g.precision = r.defaulted<std::string>("precision", "");
  g.datedBy = r.defaulted<std::string>("dated_by", "");
  // Unlike PlaceAuthority, whose coordinates default to 0, these stay empty when missing and are
  // left out again by encode.
  g.latitude = r.optional<double>("latitude");
  g.longitude = r.optional<double>("longitude");
  g.place = r.defaulted<std::string>("place", "");
  g.url = r.defaulted<std::string>("url", "");
  // The evidence is any JSON object; only a string "quote" in it counts.
  if (auto evidence = r.optional<JSONValue::Object>("evidence")) {
    auto quote = evidence->find("quote");
    // When evidence is missing, has no quote, or its quote is not a string, g.quote keeps its
    // default value.
    if (quote != evidence->end() && quote->second.kind() == JSONValue::Kind::string) g.quote = quote->second.asString();
  }
  return g;
}

void GeographyRecord::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("layer", layer);
  w.write("role", role);
  w.write("title", title);
  w.write("item_key", itemKey);
  w.write("date", date);
  w.write("earliest", earliest);
  w.write("latest", latest);
  w.write("precision", precision);
  w.write("dated_by", datedBy);
  w.writeIfPresent("latitude", latitude);
  w.writeIfPresent("longitude", longitude);
  w.write("place", place);
  w.write("url", url);
  // Evidence is always written back as an object holding only "quote", even when quote is empty.
  // Any other members the reply's evidence had are not kept.
  w.write("evidence", std::map<std::string, std::string>{{"quote", quote}});
}

CorpusGeography::Coverage::Coverage(std::int64_t unknownDate, std::int64_t unknownLocation)
    : unknownDate(unknownDate), unknownLocation(unknownLocation) {}

CorpusGeography::Coverage CorpusGeography::Coverage::decode(const JSONObjectReader& r) {
  // Both counts default to 0 when the reply or its coverage object leaves them out.
  return {r.defaulted<std::int64_t>("unknown_date", 0), r.defaulted<std::int64_t>("unknown_location", 0)};
}

void CorpusGeography::Coverage::encode(JSONObjectWriter& w) const {
  w.write("unknown_date", unknownDate);
  w.write("unknown_location", unknownLocation);
}

CorpusGeography::CorpusGeography(std::vector<GeographyRecord> items, std::optional<std::int64_t> total, bool truncated,
                                 Coverage coverage)
    : items(std::move(items)), truncated(truncated), coverage(coverage) {
  // this->items must be used here, because the parameter items has already been moved into the
  // member. When total is empty it falls back to the count: for example, 12 items and no "total"
  // give total 12.
  this->total = total.value_or(static_cast<std::int64_t>(this->items.size()));
}

CorpusGeography CorpusGeography::decode(const JSONObjectReader& r) {
  auto items = r.defaulted<std::vector<GeographyRecord>>("items", {});
  // total is read as optional so that the constructor can tell a missing total from a real 0 and
  // put the item count in its place.
  auto total = r.optional<std::int64_t>("total");
  return CorpusGeography(std::move(items), total, r.defaulted<bool>("truncated", false),
                         r.defaulted<Coverage>("coverage", {}));
}

void CorpusGeography::encode(JSONObjectWriter& w) const {
  w.write("items", items);
  // total is always written, so a decoded reply that had none encodes with its item count.
  w.write("total", total);
  w.write("truncated", truncated);
  w.write("coverage", coverage);
}

namespace {

// Always one member: the authority's id, or null to remove the link.
struct AuthorityLinkBody {
  // The body holds a reference. It is built and encoded within one statement in
  // setEntityAuthority, while the caller's authorityId is still alive.
  const std::optional<std::string>& authorityId;
  void encode(JSONObjectWriter& w) const { w.writeNullable("authority_id", authorityId); }
};

}  // namespace

// POST with limit as its only fixed item. A connection item, when given, follows it.
PlaceProposals AnalysisEndpoints::lookupPlaces(const std::string& corpusId, std::int64_t limit,
                                               const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(corpusId) + "/places/lookup";
  QueryItems query{{"limit", std::to_string(limit)}};
  detail::appendConnection(query, connectionId);
  // Looking places up in outside gazetteers takes its time.
  return run<PlaceProposals>(client(), client().request("POST", path, {.query = std::move(query), .timeout = 120}));
}

EntityAuthorityLink AnalysisEndpoints::setEntityAuthority(const std::string& entityId,
                                                          const std::optional<std::string>& authorityId,
                                                          const std::optional<std::string>& connectionId) {
  // This path is built from the entity id with pathSegment directly, under /entities rather than
  // the corpus or item prefixes.
  std::string path = "/api/library/analysis/entities/" + pathSegment(entityId) + "/authority";
  // The body is encoded before the request, and an empty authorityId is sent as a null member.
  std::string body = encodeJSON(AuthorityLinkBody{authorityId});
  return run<EntityAuthorityLink>(
      client(),
      client().request("PUT", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

CorpusGeography AnalysisEndpoints::corpusGeography(const std::string& id, const std::string& start,
                                                   const std::string& end, const std::string& layer,
                                                   const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/geography";
  QueryItems query;
  // start and end are sent only when not empty. For example, start "", end "1900" and layer "all"
  // send only end=1900, plus any connection item.
  if (!start.empty()) query.push_back({"start", start});
  if (!end.empty()) query.push_back({"end", end});
  // "all" asks for every layer by leaving the item out; any other text, an empty one too, is sent.
  if (layer != "all") query.push_back({"layer", layer});
  detail::appendConnection(query, connectionId);
  return run<CorpusGeography>(client(), client().request("GET", path, {.query = std::move(query)}));
}

}  // namespace orvale::api

std::size_t std::hash<orvale::api::PlaceAuthority>::operator()(const orvale::api::PlaceAuthority& a) const noexcept {
  // Every member goes into the mixer, in member order, so reordering these calls changes the hash
  // values produced.
  return orvale::api::HashMixer().add(a.id).add(a.label).add(a.uri).add(a.latitude).add(a.longitude).value();
}

std::size_t std::hash<orvale::api::PlaceProposal>::operator()(const orvale::api::PlaceProposal& p) const noexcept {
  // The optional authority is mixed in as a whole, using the mixer's overload for an optional
  // value.
  return orvale::api::HashMixer().add(p.entityId).add(p.name).add(p.mentions).add(p.authority).value();
}

// All fifteen stored members are hashed, including quote and the two optional coordinates.
std::size_t std::hash<orvale::api::GeographyRecord>::operator()(const orvale::api::GeographyRecord& g) const noexcept {
  return orvale::api::HashMixer()
      .add(g.id)
      .add(g.layer)
      .add(g.role)
      .add(g.title)
      .add(g.itemKey)
      .add(g.date)
      .add(g.earliest)
      .add(g.latest)
      .add(g.precision)
      .add(g.datedBy)
      .add(g.latitude)
      .add(g.longitude)
      .add(g.place)
      .add(g.url)
      .add(g.quote)
      .value();
}
