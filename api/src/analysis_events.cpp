// Events: the lenient event models and the three event operations.

#include "orvale/api/analysis_events.hpp"

#include <utility>

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Strings, vectors and the date are taken by value and moved in; integers, doubles, bools and
// their optionals are copied.
AnalysisEvent::AnalysisEvent(std::string id, std::string itemKey, std::string unitId, std::optional<std::int64_t> unit,
                             std::string unitLabel, std::string label, AnalysisDate date, std::string datedBy,
                             std::string place, std::optional<std::string> placeEntityId,
                             std::optional<double> latitude, std::optional<double> longitude,
                             std::vector<std::string> participants, std::string quote,
                             std::optional<std::int64_t> charStart, std::optional<std::int64_t> charEnd,
                             std::optional<std::int64_t> page, std::string pageLabel, double confidence, bool verified,
                             std::string origin, std::string status)
    : id(std::move(id)),
      itemKey(std::move(itemKey)),
      unitId(std::move(unitId)),
      unit(unit),
      unitLabel(std::move(unitLabel)),
      label(std::move(label)),
      date(std::move(date)),
      datedBy(std::move(datedBy)),
      place(std::move(place)),
      placeEntityId(std::move(placeEntityId)),
      latitude(latitude),
      longitude(longitude),
      participants(std::move(participants)),
      quote(std::move(quote)),
      charStart(charStart),
      charEnd(charEnd),
      page(page),
      pageLabel(std::move(pageLabel)),
      confidence(confidence),
      verified(verified),
      origin(std::move(origin)),
      status(std::move(status)) {}

// Only "id" is required. Every other key falls back to a default when absent: empty strings and
// lists, confidence 0, verified true, origin "model" and status "active".
AnalysisEvent AnalysisEvent::decode(const JSONObjectReader& r) {
  // Read in the order of the keys, so a reply that fails names the first broken key.
  AnalysisEvent e;
  e.id = r.required<std::string>("id");
  e.itemKey = r.defaulted<std::string>("itemKey", "");
  e.unitId = r.defaulted<std::string>("unitId", "");
  e.unit = r.optional<std::int64_t>("unit");
  e.unitLabel = r.defaulted<std::string>("unitLabel", "");
  e.label = r.defaulted<std::string>("label", "");
  // When "date" is absent the assignment is skipped, so the date keeps the value of a
  // default-constructed AnalysisEvent.
  if (auto date = r.optional<AnalysisDate>("date")) e.date = std::move(*date);
  e.datedBy = r.defaulted<std::string>("datedBy", "");
  e.place = r.defaulted<std::string>("place", "");
  e.placeEntityId = r.optional<std::string>("placeEntityId");
  e.latitude = r.optional<double>("latitude");
  e.longitude = r.optional<double>("longitude");
  e.participants = r.defaulted<std::vector<std::string>>("participants", {});
  e.quote = r.defaulted<std::string>("quote", "");
  e.charStart = r.optional<std::int64_t>("charStart");
  e.charEnd = r.optional<std::int64_t>("charEnd");
  e.page = r.optional<std::int64_t>("page");
  e.pageLabel = r.defaulted<std::string>("pageLabel", "");
  e.confidence = r.defaulted<double>("confidence", 0);
  // A reply without "verified" yields a verified event, not an unverified one.
  e.verified = r.defaulted<bool>("verified", true);
  e.origin = r.defaulted<std::string>("origin", "model");
  e.status = r.defaulted<std::string>("status", "active");
  return e;
}

// Every defaulted field is written explicitly, "date" included, so decoding the output gives back
// the same values even where the original reply left keys out.
void AnalysisEvent::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("itemKey", itemKey);
  w.write("unitId", unitId);
  w.writeIfPresent("unit", unit);
  w.write("unitLabel", unitLabel);
  w.write("label", label);
  w.write("date", date);
  w.write("datedBy", datedBy);
  w.write("place", place);
  w.writeIfPresent("placeEntityId", placeEntityId);
  w.writeIfPresent("latitude", latitude);
  w.writeIfPresent("longitude", longitude);
  w.write("participants", participants);
  w.write("quote", quote);
  w.writeIfPresent("charStart", charStart);
  w.writeIfPresent("charEnd", charEnd);
  w.writeIfPresent("page", page);
  w.write("pageLabel", pageLabel);
  w.write("confidence", confidence);
  w.write("verified", verified);
  w.write("origin", origin);
  w.write("status", status);
}

CorpusEvents::CorpusEvents(std::vector<AnalysisEvent> events, std::vector<AnalysisEvent> undatedEvents,
                           std::int64_t undated, std::int64_t total, bool truncated,
                           std::vector<std::string> unreadItemKeys)
    : events(std::move(events)),
      undatedEvents(std::move(undatedEvents)),
      undated(undated),
      total(total),
      truncated(truncated),
      unreadItemKeys(std::move(unreadItemKeys)) {}

// "undated" and "total" default to the sizes of the lists read just before them, so the lists must
// be decoded first. For example, a reply with three events and no "total" gets total 3.
CorpusEvents CorpusEvents::decode(const JSONObjectReader& r) {
  CorpusEvents c;
  c.events = r.defaulted<std::vector<AnalysisEvent>>("events", {});
  c.undatedEvents = r.defaulted<std::vector<AnalysisEvent>>("undatedEvents", {});
  c.undated = r.defaulted<std::int64_t>("undated", static_cast<std::int64_t>(c.undatedEvents.size()));
  c.total = r.defaulted<std::int64_t>("total", static_cast<std::int64_t>(c.events.size()));
  c.truncated = r.defaulted<bool>("truncated", false);
  c.unreadItemKeys = r.defaulted<std::vector<std::string>>("unreadItemKeys", {});
  return c;
}

void CorpusEvents::encode(JSONObjectWriter& w) const {
  w.write("events", events);
  w.write("undatedEvents", undatedEvents);
  w.write("undated", undated);
  w.write("total", total);
  w.write("truncated", truncated);
  w.write("unreadItemKeys", unreadItemKeys);
}

// "eventsRead" falls back to "read", so a reply holding only "read": true yields eventsRead true;
// "read" must be decoded first.
ItemEvents ItemEvents::decode(const JSONObjectReader& r) {
  ItemEvents i;
  i.itemKey = r.defaulted<std::string>("itemKey", "");
  i.read = r.defaulted<bool>("read", false);
  i.eventsRead = r.defaulted<bool>("eventsRead", i.read);
  i.events = r.defaulted<std::vector<AnalysisEvent>>("events", {});
  return i;
}

void ItemEvents::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("read", read);
  w.write("eventsRead", eventsRead);
  w.write("events", events);
}

// All three keys are lenient: missing "id" or "action" give empty strings, and a missing
// "targetId" stays absent.
AnalysisEditRecord AnalysisEditRecord::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("id", ""), r.defaulted<std::string>("action", ""),
          r.optional<std::string>("targetId")};
}

void AnalysisEditRecord::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("action", action);
  w.writeIfPresent("targetId", targetId);
}

// The event is required, while "edits" defaults to an empty list.
EventUpdate EventUpdate::decode(const JSONObjectReader& r) {
  return {r.required<AnalysisEvent>("event"), r.defaulted<std::vector<AnalysisEditRecord>>("edits", {})};
}

void EventUpdate::encode(JSONObjectWriter& w) const {
  w.write("event", event);
  w.write("edits", edits);
}

namespace {

// An empty value means no filter and adds nothing, so this helper can never send a filter whose
// value is empty.
void addEventFilter(QueryItems& query, const char* name, const std::string& value) {
  if (!value.empty()) query.push_back({name, value});
}

// Each member is left out when absent and never sent as null: a field cannot be cleared here.
struct EventChangeBody {
  const std::optional<std::string>& status;
  const std::optional<std::string>& dateText;
  const std::optional<std::string>& placeEntityId;
  // Keys are snake_case ("date_text", "place_entity_id"), unlike the camelCase keys of
  // AnalysisEvent.
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("status", status);
    w.writeIfPresent("date_text", dateText);
    w.writeIfPresent("place_entity_id", placeEntityId);
  }
};

}  // namespace

// Filters go in the order start, end, entity_id, with the connection last; each is left out when
// empty.
CorpusEvents AnalysisEndpoints::corpusEvents(const std::string& id, const std::string& start, const std::string& end,
                                             const std::string& entityId,
                                             const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/events";
  QueryItems query;
  addEventFilter(query, "start", start);
  addEventFilter(query, "end", end);
  addEventFilter(query, "entity_id", entityId);
  detail::appendConnection(query, connectionId);
  return run<CorpusEvents>(client(), client().request("GET", path, {.query = std::move(query)}));
}

// The unit is sent as decimal text, so unit 3 becomes "unit=3"; with no unit the query holds only
// the connection, if there is one.
ItemEvents AnalysisEndpoints::itemEvents(const std::string& key, std::optional<std::int64_t> unit,
                                         const std::optional<std::string>& connectionId) {
  std::string path = detail::analysisItemPath(key) + "/events";
  QueryItems query;
  if (unit) query.push_back({"unit", std::to_string(*unit)});
  detail::appendConnection(query, connectionId);
  return run<ItemEvents>(client(), client().request("GET", path, {.query = std::move(query)}));
}

// The path is built here rather than with a detail helper, and the id is escaped by pathSegment.
// When status, date text and place are all absent, the body has no members.
EventUpdate AnalysisEndpoints::updateEvent(const std::string& id, const std::optional<std::string>& status,
                                           const std::optional<std::string>& dateText,
                                           const std::optional<std::string>& placeEntityId,
                                           const std::optional<std::string>& connectionId) {
  std::string path = "/api/library/analysis/events/" + pathSegment(id);
  std::string body = encodeJSON(EventChangeBody{status, dateText, placeEntityId});
  return run<EventUpdate>(
      client(),
      client().request("PATCH", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

}  // namespace orvale::api

// Every field is mixed in, in constructor order. Reordering the calls changes every hash value. A
// field added to AnalysisEvent but not here leaves events that differ only in it with equal
// hashes.
std::size_t std::hash<orvale::api::AnalysisEvent>::operator()(const orvale::api::AnalysisEvent& e) const noexcept {
  return orvale::api::HashMixer()
      .add(e.id)
      .add(e.itemKey)
      .add(e.unitId)
      .add(e.unit)
      .add(e.unitLabel)
      .add(e.label)
      .add(e.date)
      .add(e.datedBy)
      .add(e.place)
      .add(e.placeEntityId)
      .add(e.latitude)
      .add(e.longitude)
      .add(e.participants)
      .add(e.quote)
      .add(e.charStart)
      .add(e.charEnd)
      .add(e.page)
      .add(e.pageLabel)
      .add(e.confidence)
      .add(e.verified)
      .add(e.origin)
      .add(e.status)
      .value();
}
