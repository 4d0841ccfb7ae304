// Decoding and encoding events: lenient defaults, derived counts and the review state.

#include <gtest/gtest.h>

#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/analysis.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;

// Builds the expected event: an otherwise default event with id "ev1", then the given change
// applied to it. The parameter is a plain function pointer, so only captureless lambdas can be
// passed.
AnalysisEvent eventWith(void (*change)(AnalysisEvent&)) {
  AnalysisEvent e;
  e.id = "ev1";
  change(e);
  return e;
}

// Decoding an object that holds only the id fills every other field with its default. Date
// precision is "unknown", confidence 0, verified true, origin "model", status "active", and no
// optional is set.
TEST(AnalysisEvents, DefaultsOfAnEvent) {
  auto only = decodeJSON<AnalysisEvent>(R"({"id":"ev1"})");
  EXPECT_EQ(only.date, (AnalysisDate{"", "", "", "unknown"}));
  EXPECT_EQ(only.confidence, 0);
  EXPECT_TRUE(only.verified);
  EXPECT_EQ(only.origin, "model");
  EXPECT_EQ(only.status, "active");
  EXPECT_FALSE(only.isRejected());
  EXPECT_FALSE(only.unit || only.placeEntityId || only.latitude || only.longitude || only.charStart || only.charEnd ||
               only.page);

  const std::string date = R"({"text":"1843","earliest":"1843","latest":"1843","precision":"year"})";
  // A null verified or date falls back to its default, as if the key were absent. An empty date
  // object fails, so a date that is present must carry all its own fields. Keys of the wrong type
  // fail instead of being coerced.
  expectDecoding<AnalysisEvent>({
      {"only id", R"({"id":"ev1"})", eventWith([](auto&) {})},
      {"verified null is true", R"({"id":"ev1","verified":null})", eventWith([](auto&) {})},
      {"verified false", R"({"id":"ev1","verified":false})", eventWith([](auto& e) { e.verified = false; })},
      {"date null is the default", R"({"id":"ev1","date":null})", eventWith([](auto&) {})},
      {"an empty date fails", R"({"id":"ev1","date":{}})", std::nullopt},
      {"a whole date", R"({"id":"ev1","date":)" + date + "}", eventWith([](auto& e) {
         // Date fields are given in the order text, earliest, latest, precision, matching the JSON
         // keys above.
         e.date = {"1843", "1843", "1843", "year"};
       })},
      {"without id", R"({"label":"x"})", std::nullopt},
      {"confidence as text", R"({"id":"ev1","confidence":"high"})", std::nullopt},
      {"participants as one text", R"({"id":"ev1","participants":"Ada"})", std::nullopt},
      {"a fractional unit", R"({"id":"ev1","unit":1.5})", std::nullopt},
      {"snake_case keys of several words are ignored",
       R"({"id":"ev1","item_key":"K","unit_id":"u","dated_by":"x","page_label":"iv","place_entity_id":"p",)"
       R"("char_start":1,"label":"kept","status":"rejected"})",
       eventWith([](auto& e) {
         e.label = "kept";
         e.status = "rejected";
       })},
  });
}

// isRejected matches "rejected" exactly: a different case, a trailing space or an empty status all
// count as not rejected.
TEST(AnalysisEvents, RejectedIsExact) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"rejected", true}, {"Rejected", false}, {"rejected ", false}, {"active", false}, {"", false}};
  for (const auto& [status, rejected] : cases)
    EXPECT_EQ(decodeJSON<AnalysisEvent>(R"({"id":"e","status":")" + status + "\"}").isRejected(), rejected) << status;
}

// When undated and total are absent, they are taken from the array sizes: three events and two
// undated give 3 and 2. When they are sent, the sent numbers are kept even if they disagree with
// the arrays (total 120, undated 0).
TEST(AnalysisEvents, CorpusAndItemEventsDeriveTheirCounts) {
  const std::string three = R"("events":[{"id":"a"},{"id":"b"},{"id":"c"}])";
  const std::string twoUndated = R"("undatedEvents":[{"id":"x"},{"id":"y"}])";
  // Builds the expected CorpusEvents. Dated events take ids from "abc" and undated ones start at
  // index 3, so they get "x" and "y", matching the JSON above. The last two arguments stay as in
  // an empty object.
  auto events = [](std::size_t dated, std::size_t undated, std::int64_t undatedCount, std::int64_t total) {
    std::vector<AnalysisEvent> d, u;
    for (std::size_t i = 0; i < dated; ++i) d.push_back(eventWith([](auto&) {}));
    for (std::size_t i = 0; i < undated; ++i) u.push_back(eventWith([](auto&) {}));
    const char* ids = "abcxy";
    for (std::size_t i = 0; i < dated; ++i) d[i].id = std::string(1, ids[i]);
    for (std::size_t i = 0; i < undated; ++i) u[i].id = std::string(1, ids[3 + i]);
    return CorpusEvents(d, u, undatedCount, total, false, {});
  };
  expectDecoding<CorpusEvents>({
      {"empty object", "{}", events(0, 0, 0, 0)},
      {"derived", "{" + three + "," + twoUndated + "}", events(3, 2, 2, 3)},
      {"explicit", "{" + three + "," + twoUndated + R"(,"total":120,"undated":0})", events(3, 2, 0, 120)},
      {"an event without id fails", R"({"events":[{}]})", std::nullopt},
      {"unread keys as text fail", R"({"unreadItemKeys":"K1"})", std::nullopt},
  });

  // eventsRead defaults to read when it is absent, as in row two, but an explicit eventsRead
  // overrides it. A null read decodes as false without affecting eventsRead, and itemKey defaults
  // to empty.
  const std::vector<std::tuple<std::string, bool, bool>> items = {
      {"{}", false, false},
      {R"({"read":true})", true, true},
      {R"({"read":true,"eventsRead":false})", true, false},
      {R"({"read":null,"eventsRead":true})", false, true},
  };
  for (const auto& [json, read, eventsRead] : items) {
    auto decoded = decodeJSON<ItemEvents>(json);
    EXPECT_EQ(decoded.read, read) << json;
    EXPECT_EQ(decoded.eventsRead, eventsRead) << json;
    EXPECT_EQ(decoded.itemKey, "");
  }
}

// The event key is required and may not be null. edits defaults to empty, and an empty edit object
// decodes to a default AnalysisEditRecord.
TEST(AnalysisEvents, UpdatesNeedTheirEvent) {
  auto update = decodeJSON<EventUpdate>(R"({"event":{"id":"ev1"}})");
  EXPECT_EQ(update.event.id, "ev1");
  EXPECT_TRUE(update.edits.empty());
  auto edited = decodeJSON<EventUpdate>(R"({"event":{"id":"ev1"},"edits":[{"id":"d1","action":"status"},{}]})");
  EXPECT_EQ(edited.edits[0], (AnalysisEditRecord{"d1", "status", std::nullopt}));
  EXPECT_EQ(edited.edits[1], AnalysisEditRecord{});
  EXPECT_THROW(decodeJSON<EventUpdate>(R"({"edits":[]})"), DecodingError);
  EXPECT_THROW(decodeJSON<EventUpdate>(R"({"event":null})"), DecodingError);
}

TEST(AnalysisEvents, EncodingLeavesOutAbsentOptionalsAndHashesEveryField) {
  // A default event encodes to 15 keys. Unset optionals are left out rather than written as null,
  // but the date is always written.
  auto json = nlohmann::json::parse(encodeJSON(eventWith([](auto&) {})));
  EXPECT_EQ(json.size(), 15u);
  for (const char* key : {"unit", "placeEntityId", "latitude", "longitude", "charStart", "charEnd", "page"})
    EXPECT_FALSE(json.contains(key)) << key;
  EXPECT_EQ(json["date"]["precision"], "unknown");

  // Every optional is set here, so the round trip below covers every field.
  AnalysisEvent full("ev1", "K", "u1", 0, "L", "Letter", {"1843", "1843", "1843", "year"}, "text", "London", "p1", 51.5,
                     -0.1, {"Ada"}, "q", 3, 9, 2, "ii", 0.5, false, "human", "rejected");
  EXPECT_EQ(decodeJSON<AnalysisEvent>(encodeJSON(full)), full);
  EXPECT_TRUE(full.isRejected());

  // variants[0] is full itself, and each other variant changes one field. The unordered_set needs
  // std::hash for AnalysisEvent, and its size of eight shows that no two variants compare equal.
  std::vector<AnalysisEvent> variants(8, full);
  variants[1].unit = std::nullopt;
  variants[2].date.latest = "1844";
  variants[3].latitude = 51.6;
  variants[4].participants = {};
  variants[5].confidence = 0.6;
  variants[6].verified = true;
  variants[7].status = "active";
  std::unordered_set<AnalysisEvent> set(variants.begin(), variants.end());
  EXPECT_EQ(set.size(), variants.size());
  // Non-default trailing arguments (true and one key) make sure they survive encoding too.
  CorpusEvents corpus({full}, {}, 0, 1, true, {"K2"});
  EXPECT_EQ(decodeJSON<CorpusEvents>(encodeJSON(corpus)), corpus);
}

}  // namespace
}  // namespace orvale::api
