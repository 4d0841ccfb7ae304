// The fake's events, places and geography, an item's markup and body text, and promotion.

#include <algorithm>

#include "fake_analysis_state.hpp"

namespace orvale::testkit::fake_json::analysis {

namespace {

// One gazetteer record. Its id is what authorityLinks store and what clients send as authority_id.
struct ReviewAuthority {
  const char* id;
  const char* label;
  const char* uri;
  double latitude;
  double longitude;
};

// The only authorities the fake knows. Linking, coordinates and place proposals all resolve
// against these entries.
constexpr ReviewAuthority kReviewGazetteer[] = {
    {"gn:2643743", "London", "https://www.geonames.org/2643743", 51.50853, -0.12574},
    {"gn:2988507", "Paris", "https://www.geonames.org/2988507", 48.85341, 2.3488},
    {"gn:3165524", "Turin", "https://www.geonames.org/3165524", 45.07049, 7.68682},
};

const ReviewAuthority* reviewAuthorityNamed(const std::string& name) {
  // Exact, case-sensitive match on the label, used to suggest an authority for an unlinked place
  // by its name.
  for (const auto& a : kReviewGazetteer)
    if (name == a.label) return &a;
  return nullptr;
}

const ReviewAuthority* reviewAuthorityWithId(const std::string& id) {
  for (const auto& a : kReviewGazetteer)
    if (id == a.id) return &a;
  return nullptr;
}

Json reviewAuthorityJSON(const ReviewAuthority& a) {
  return Json{{"id", a.id}, {"label", a.label}, {"uri", a.uri}, {"latitude", a.latitude}, {"longitude", a.longitude}};
}

// Where an entity is linked to, if anywhere.
const ReviewAuthority* reviewLinkOf(const AnalysisState& s, const std::string& entityId) {
  auto link = s.authorityLinks.find(entityId);
  // A link whose id is not in the gazetteer reads as unlinked, the same as no link at all.
  return link == s.authorityLinks.end() ? nullptr : reviewAuthorityWithId(link->second);
}

// Undated events leave "date" and "verified" to the client's defaults.
Json reviewEventJSON(const AnalysisState& s, const std::string& id, const AnalysisState::Event& e) {
  // The event's item and every entity it references must exist, since at throws otherwise.
  const auto& item = s.items.at(e.itemKey);
  Json json{{"id", id},  {"itemKey", e.itemKey},    {"unitId", "unit-" + e.itemKey},
            {"unit", 1}, {"unitLabel", item.title}, {"label", e.label}};
  if (!e.dateText.empty()) {
    // The date text fills text, earliest and latest alike, so "1843" spans just that string at
    // year precision.
    json["date"] = {{"text", e.dateText}, {"earliest", e.dateText}, {"latest", e.dateText}, {"precision", "year"}};
    json["datedBy"] = "text";
    json["verified"] = false;
  }
  if (!e.placeEntityId.empty()) {
    json["place"] = s.entities.at(e.placeEntityId).name;
    json["placeEntityId"] = e.placeEntityId;
    // Coordinates come only from a linked authority; a place without a link keeps its name but
    // gets no latitude or longitude.
    if (const auto* a = reviewLinkOf(s, e.placeEntityId)) {
      json["latitude"] = a->latitude;
      json["longitude"] = a->longitude;
    }
  }
  Json participants = Json::array();
  for (const auto& p : e.participants) participants.push_back(s.entities.at(p).name);
  json["participants"] = participants;
  json["quote"] = e.label;
  // Confidence is fixed, and the quote repeats the label.
  json["confidence"] = 0.8;
  json["status"] = e.status;
  return json;
}

bool reviewInCorpus(const AnalysisState::Corpus& c, const std::string& itemKey) {
  return std::find(c.itemKeys.begin(), c.itemKeys.end(), itemKey) != c.itemKeys.end();
}

Response corpusEventsView(const Request& request, AnalysisState& s, const AnalysisState::Corpus& corpus) {
  std::string start = queryValue(request, "start").value_or(""), end = queryValue(request, "end").value_or("");
  std::string entity = queryValue(request, "entity_id").value_or("");
  Json dated = Json::array(), undated = Json::array(), unread = Json::array();
  for (const auto& key : corpus.itemKeys)
    if (s.items.count(key) && !analysed(s, key)) unread.push_back(key);
  for (const auto& [id, e] : s.events) {
    if (!reviewInCorpus(corpus, e.itemKey)) continue;
    // With no entity_id, names is still computed, but the next check ignores it, so every event
    // passes.
    bool names = e.placeEntityId == entity ||
                 std::find(e.participants.begin(), e.participants.end(), entity) != e.participants.end();
    if (!entity.empty() && !names) continue;
    if (e.dateText.empty()) {
      undated.push_back(reviewEventJSON(s, id, e));
    } else if ((start.empty() || e.dateText >= start) && (end.empty() || e.dateText <= end)) {
      dated.push_back(reviewEventJSON(s, id, e));
    }
  }
  // "total" and "undated" are left for the client to count.
  return jsonReply(Json{{"events", dated}, {"undatedEvents", undated}, {"unreadItemKeys", unread}});
}

Response corpusGeographyView(const Request& request, AnalysisState& s, const AnalysisState::Corpus& corpus) {
  auto layer = queryValue(request, "layer");
  Json items = Json::array();
  std::int64_t unknownDate = 0, unknownLocation = 0;
  for (const auto& [id, e] : s.events) {
    // Unlike the events view, this one leaves out rejected events and applies no entity filter.
    if (!reviewInCorpus(corpus, e.itemKey) || e.status == "rejected") continue;
    const char* recordLayer = e.dateText.empty() ? "undated" : "events";
    // A given layer keeps only "events" (dated) or "undated" records; any other value yields none.
    if (layer && *layer != recordLayer) continue;
    Json record{
        {"id", "geo-" + id},      {"layer", recordLayer},  {"role", "event"},
        {"title", e.label},       {"item_key", e.itemKey}, {"date", e.dateText},
        {"earliest", e.dateText}, {"latest", e.dateText},  {"precision", e.dateText.empty() ? "unknown" : "year"},
        {"dated_by", "text"}};
    const ReviewAuthority* a = e.placeEntityId.empty() ? nullptr : reviewLinkOf(s, e.placeEntityId);
    if (a) {
      record["latitude"] = a->latitude;
      record["longitude"] = a->longitude;
    }
    record["place"] = e.placeEntityId.empty() ? "" : s.entities.at(e.placeEntityId).name;
    record["evidence"] = {{"quote", e.label}, {"page", 1}};
    items.push_back(record);
    // Coverage counts only the records kept. unknown_date counts undated ones, and
    // unknown_location counts those without a linked authority, including events whose place is
    // set but unlinked.
    unknownDate += e.dateText.empty();
    unknownLocation += a == nullptr;
  }
  return jsonReply(Json{{"items", items},
                        {"truncated", false},
                        {"coverage", {{"unknown_date", unknownDate}, {"unknown_location", unknownLocation}}}});
}

Response updateEventRoute(const Request& request, AnalysisState& s) {
  // The first segment after the prefix is the event id; any further segments are ignored.
  std::string id = segmentsAfterPrefix(request.path, "/api/library/analysis/events/").at(0);
  auto it = s.events.find(id);
  if (it == s.events.end()) throw Refused{404, "No such event."};
  Json body = objectBody(request), edits = Json::array();
  auto& e = it->second;
  // Each key present overwrites its field and appends an edit numbered by the next lastEdit. So a
  // body setting status and date_text yields two edits, in this fixed order.
  auto edit = [&](const char* key, std::string& field) {
    if (!body.contains(key)) return;
    field = textMember(body, key);  // null is refused: a field cannot be cleared
    edits.push_back({{"id", "edit-" + std::to_string(++s.lastEdit)}, {"action", key}, {"targetId", id}});
  };
  edit("status", e.status);
  edit("date_text", e.dateText);
  edit("place_entity_id", e.placeEntityId);
  // An empty place id clears the place. A non-empty one must name a known entity, which the lookup
  // in reviewEventJSON needs.
  if (!e.placeEntityId.empty() && !s.entities.count(e.placeEntityId)) throw Refused{422, "No such place."};
  return jsonReply(Json{{"event", reviewEventJSON(s, id, e)}, {"edits", edits}});
}

Response entityAuthorityRoute(const Request& request, AnalysisState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/library/analysis/entities/");
  // Only .../entities/{id}/authority is served, and only for an entity already found.
  if (segments.size() != 2 || segments[1] != "authority" || !s.entities.count(segments[0]))
    throw Refused{404, "No such entity."};
  Json body = objectBody(request);
  // The key must be present even to unlink; a null value is what removes the link.
  if (!body.contains("authority_id")) throw Refused{422, "\"authority_id\" is required."};
  Json authority = nullptr;
  if (body["authority_id"].is_null()) {
    // Erasing a missing link does nothing, so unlinking twice succeeds and returns authority null.
    s.authorityLinks.erase(segments[0]);
  } else {
    const auto* a = reviewAuthorityWithId(textMember(body, "authority_id"));
    if (!a) throw Refused{404, "No such authority."};
    // Replaces any earlier link of the entity.
    s.authorityLinks[segments[0]] = a->id;
    authority = reviewAuthorityJSON(*a);
  }
  return jsonReply(Json{{"entity", entityJSON(s, segments[0])}, {"authority", authority}});
}

std::string reviewBodyText(const AnalysisState& s, const std::string& key) {
  std::string text;
  // Joins the reading blocks' text with newlines and no trailing one: title "T" and one name "Ada"
  // give "T\nThis names Ada.".
  for (const auto& block : readingBlocksJSON(s, key)) {
    if (!text.empty()) text += '\n';
    text += block.at("text").get<std::string>();
  }
  return text;
}

Response markupRoute(const Request& request, AnalysisState& s, const std::string& key) {
  // page is parsed only so that a non-number is refused with 400; its value is not used.
  analysisIntegerQuery(request, "page", 1);  // any page holds the whole overlay here
  std::string text = reviewBodyText(s, key);
  Json mentions = Json::array(), entities = Json::array();
  if (analysed(s, key))
    for (const auto& m : s.mentions)
      if (m.itemKey == key) {
        Json mention = mentionJSON(s, m, false);
        // The first occurrence of the written name sets the offsets, so repeated mentions of one
        // name share the same span.
        auto at = text.find(m.nameAsWritten);
        mention["charStart"] = at;
        mention["charEnd"] = at + m.nameAsWritten.size();
        mentions.push_back(mention);
        entities.push_back(entityJSON(s, m.entityId));
      }
  // charCount is the byte length of the body text, and available mirrors analysed.
  return jsonReply(Json{{"itemKey", key},
                        {"available", analysed(s, key)},
                        {"stale", false},
                        {"sourceKind", "attachment"},
                        {"attachmentKey", key + "-pdf"},
                        {"charCount", text.size()},
                        {"mentions", mentions},
                        {"entities", entities}});
}

Response bodyTextRoute(const Request& request, AnalysisState& s, const std::string& key) {
  std::string text = reviewBodyText(s, key);
  std::int64_t offset = analysisIntegerQuery(request, "offset", 0);
  // max_chars defaults to 0, which the range check refuses, so callers must always send it.
  std::int64_t size = analysisIntegerQuery(request, "max_chars", 0);
  if (offset < 0 || size < 1) throw Refused{422, "offset or max_chars out of range"};
  const auto total = static_cast<std::int64_t>(text.size());
  // A 20-character text with offset 15 and max_chars 10 returns 5 characters with hasMore false.
  // An offset at or past the end returns an empty slice.
  std::string slice = offset < total ? text.substr(offset, size) : "";
  return jsonReply(Json{{"itemKey", key},
                        {"text", slice},
                        {"offset", offset},
                        {"returned", slice.size()},
                        {"hasMore", offset + static_cast<std::int64_t>(slice.size()) < total},
                        {"totalChars", total},
                        {"sourceKind", "attachment"},
                        {"attachmentKey", nullptr}});
}

std::string reviewSectionId(const std::string& key, std::size_t index) {
  // Unit ids are one-based: index 0 of item K is "sec-K-1".
  return "sec-" + key + "-" + std::to_string(index + 1);
}

Response promotePreviewRoute(AnalysisState& s, const std::string& key) {
  const auto& item = s.items.at(key);
  Json units = Json::array();
  std::int64_t promotable = 0, already = 0;
  // operator[] adds an empty section list for an item that has none, so such an item previews no
  // units and zero counts.
  const auto& sections = s.sections[key];
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::string id = reviewSectionId(key, i);
    auto promoted = s.promotions.find(id);
    // A unit counts as promoted once promotions holds its id. promotableCount and alreadyCount
    // together equal the number of sections.
    bool done = promoted != s.promotions.end();
    Json unit{{"unitId", id},
              {"ordinal", i + 1},
              {"unitType", "letter"},
              {"label", sections[i].label},
              {"itemType", "letter"},
              {"title", sections[i].label},
              {"date", sections[i].date},
              {"creators", Json::array({Json{{"creatorType", "author"}, {"lastName", "Lovelace"}}})},
              {"summary", ""},
              {"pageStart", i + 1},
              {"place", ""},
              {"promotable", !done},
              {"alreadyPromoted", done},
              {"reason", done ? "Already promoted." : ""},
              {"containerTitle", item.title},
              {"archive", ""},
              {"archiveLocation", ""}};
    if (done) unit["promotedItemKey"] = promoted->second.itemKey;
    promotable += !done;
    already += done;
    units.push_back(unit);
  }
  auto run = s.runs.find(key);
  return jsonReply(Json{{"itemKey", key},
                        {"runId", run == s.runs.end() ? "" : run->second.id},
                        {"segmentation", "letters"},
                        {"docType", "letterbook"},
                        {"parentTitle", item.title},
                        {"catalogue", nullptr},
                        {"units", units},
                        {"promotableCount", promotable},
                        {"alreadyCount", already}});
}

Response promoteRoute(const Request& request, AnalysisState& s, const std::string& key) {
  Json body = objectBody(request);
  // unit_ids must be present and create_catalogue must be a boolean; unit_ids null selects every
  // section.
  if (!body.contains("unit_ids") || !body.contains("create_catalogue") || !body["create_catalogue"].is_boolean())
    throw Refused{422, "\"unit_ids\" and \"create_catalogue\" are required."};
  bool catalogue = body["create_catalogue"].get<bool>();
  const auto& sections = s.sections[key];
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    bool wanted = body["unit_ids"].is_null();
    if (!wanted)
      for (const auto& id : body["unit_ids"]) wanted = wanted || id == reviewSectionId(key, i);
    if (wanted) chosen.push_back(i);
  }
  Json created = Json::array();
  for (auto i : chosen) {
    std::string id = reviewSectionId(key, i);
    auto& promotion = s.promotions[id];
    // A unit keeps the item key from its first promotion, so promoting it again returns the same
    // key. New keys come from newId, which shares lastId with event ids.
    if (promotion.itemKey.empty()) promotion.itemKey = s.newId("ITEM");
    Json entry{{"unitId", id},
               {"ordinal", i + 1},
               {"itemKey", promotion.itemKey},
               {"itemType", "letter"},
               {"title", sections[i].label}};
    // With a catalogue, undated sections get an error and dated ones get a manuscript id; without
    // a catalogue neither is set.
    if (catalogue && sections[i].date.empty())
      entry["catalogueError"] = "A catalogue record needs a date.";
    else if (catalogue)
      entry["manuscriptId"] = "ms-" + id;
    created.push_back(entry);
  }
  auto run = s.runs.find(key);
  Json result{{"itemKey", key},
              {"runId", run == s.runs.end() ? "" : run->second.id},
              {"count", created.size()},
              {"created", created}};
  // The catalogue record is keyed by the parent item, not by any unit.
  if (catalogue) result["catalogue"] = {{"manuscriptId", "ms-" + key}};
  return jsonReply(result);
}

}  // namespace

void recordEvents(AnalysisState& s, const std::string& itemKey) {
  // Each call records two events for the item: one dated with the item's year, and one undated
  // with no place or participants.
  AnalysisState::Event dated{itemKey, "Letter written", s.items.at(itemKey).year}, undated{itemKey, "A visit recalled"};
  for (const auto& m : s.mentions) {
    if (m.itemKey != itemKey) continue;
    // The first place mention becomes the dated event's place, and later places are skipped. Every
    // other mention adds its entity as a participant, once per mention.
    if (s.entities.at(m.entityId).kind == "place") {
      if (dated.placeEntityId.empty()) dated.placeEntityId = m.entityId;
    } else {
      dated.participants.push_back(m.entityId);
    }
  }
  // Padded, so the events list in the order they were found.
  auto eventId = [&] {
    // lastId 41 gives "evt-000042".
    std::string n = std::to_string(++s.lastId);
    return "evt-" + std::string(n.size() < 6 ? 6 - n.size() : 0, '0') + n;
  };
  s.events[eventId()] = dated;
  s.events[eventId()] = undated;
}

std::optional<Response> corpusReviewView(const Request& request, AnalysisState& s, const std::string& id,
                                         const std::string& view) {
  // Both views resolve the corpus through corpusFor, which refuses an unknown corpus with 404.
  if (view == "events") return corpusEventsView(request, s, corpusFor(s, id, request));
  if (view == "geography") return corpusGeographyView(request, s, corpusFor(s, id, request));
  // Returning none lets the caller handle any other view name.
  return std::nullopt;
}

Response itemReviewRoute(const Request& request, AnalysisState& s, const std::string& key, const std::string& what) {
  // POST serves only promote; every other POST is 404.
  if (request.method == "POST") {
    if (what == "promote") return promoteRoute(request, s, key);
    throw Refused{404, "Not Found"};
  }
  if (what == "events") {
    auto unit = queryValue(request, "unit");
    Json events = Json::array();
    for (const auto& [id, e] : s.events)
      if (e.itemKey == key && (!unit || *unit == "1")) events.push_back(reviewEventJSON(s, id, e));
    // "eventsRead" is left for the client to take from "read".
    return jsonReply(Json{{"itemKey", key}, {"read", analysed(s, key)}, {"events", events}});
  }
  if (what == "markup") return markupRoute(request, s, key);
  if (what == "body-text") return bodyTextRoute(request, s, key);
  if (what == "promote") return promotePreviewRoute(s, key);
  throw Refused{404, "Not Found"};
}

Response lookupPlacesRoute(const Request& request, AnalysisState& s, const std::string& corpusId) {
  auto& corpus = corpusFor(s, corpusId, request);
  // The corpus is resolved first, so an unknown corpus gives 404 before a body or a Content-Type
  // header is refused with 400.
  if (!request.body.empty() || request.headers.get("Content-Type")) throw Refused{400, "A lookup takes no body."};
  // limit defaults to 0, which proposes nothing and counts every candidate in remaining.
  std::int64_t limit = analysisIntegerQuery(request, "limit", 0);
  Json proposals = Json::array();
  std::int64_t remaining = 0;
  std::vector<std::string> seen;
  for (const auto& m : s.mentions) {
    const auto& entity = s.entities.at(m.entityId);
    // Candidates are place entities mentioned in the corpus that have no authority link. seen
    // keeps each entity once, in mention order.
    if (entity.kind != "place" || !reviewInCorpus(corpus, m.itemKey) || s.authorityLinks.count(m.entityId) ||
        std::find(seen.begin(), seen.end(), m.entityId) != seen.end())
      continue;
    seen.push_back(m.entityId);
    // Entities past the limit still enter seen, so remaining counts distinct places: limit 1 with
    // three unlinked places gives one proposal and remaining 2.
    if (static_cast<std::int64_t>(proposals.size()) >= limit) {
      ++remaining;
      continue;
    }
    Json proposal = entityJSON(s, m.entityId);
    Json out{{"entityId", m.entityId}, {"name", entity.name}, {"mentions", proposal["mentions"]}};
    // An authority is suggested only when the entity's name exactly equals a gazetteer label.
    if (const auto* a = reviewAuthorityNamed(entity.name)) out["authority"] = reviewAuthorityJSON(*a);
    proposals.push_back(out);
  }
  // "unplaced" is left for the client to work out.
  return jsonReply(Json{{"proposals", proposals}, {"remaining", remaining}});
}

void installReviewRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  // Only event edits and authority links are registered here, each by prefix, so the id follows in
  // the path.
  service.onPrefix("PATCH", "/api/library/analysis/events/", guardedRoute<State>(state, updateEventRoute));
  service.onPrefix("PUT", "/api/library/analysis/entities/", guardedRoute<State>(state, entityAuthorityRoute));
}

}  // namespace orvale::testkit::fake_json::analysis
