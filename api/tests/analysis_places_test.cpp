// Decoding and encoding places, authorities and geography.

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/analysis.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;

const std::string kPlacesEntityJSON = R"({"id":"e1","name":"London","kind":"place","aliases":[],"mentions":2})";

// Builds count proposals with ids e0, e1 and so on, no name, zero mentions and no authority, so
// they match the bare {"entityId":"eN"} entries decoded below.
PlaceProposals placesProposals(std::size_t count, std::int64_t remaining, std::int64_t unplaced) {
  PlaceProposals p;
  for (std::size_t i = 0; i < count; ++i) p.proposals.push_back(PlaceProposal("e" + std::to_string(i), "", 0, {}));
  p.remaining = remaining;
  p.unplaced = unplaced;
  return p;
}

// Only id is required on an authority. Null or absent coordinates decode as 0, and a latitude sent
// as text fails.
TEST(AnalysisPlaces, AuthoritiesProposalsAndLinks) {
  expectDecoding<PlaceAuthority>({
      {"only id", R"({"id":"gn:1"})", PlaceAuthority("gn:1", "", "", 0, 0)},
      {"null coordinates", R"({"id":"gn:1","latitude":null,"longitude":null})", PlaceAuthority("gn:1", "", "", 0, 0)},
      {"without id", R"({"label":"London"})", std::nullopt},
      {"latitude as text", R"({"id":"gn:1","latitude":"51"})", std::nullopt},
  });
  const PlaceAuthority london("gn:1", "London", "https://x.test/1", 51.5, -0.1);
  // Only entityId is required on a proposal. A null authority is none, while an empty authority
  // object fails because it lacks an id.
  expectDecoding<PlaceProposal>({
      {"only entityId", R"({"entityId":"e1"})", PlaceProposal("e1", "", 0, std::nullopt)},
      {"authority null", R"({"entityId":"e1","authority":null})", PlaceProposal("e1", "", 0, std::nullopt)},
      {"with an authority",
       R"({"entityId":"e1","name":"London","mentions":3,"authority":{"id":"gn:1","label":"London",)"
       R"("uri":"https://x.test/1","latitude":51.5,"longitude":-0.1}})",
       PlaceProposal("e1", "London", 3, london)},
      {"an authority without id fails", R"({"entityId":"e1","authority":{}})", std::nullopt},
      {"without entityId", R"({"name":"London"})", std::nullopt},
  });
  // A proposal's id() is its entityId.
  EXPECT_EQ(PlaceProposal("e1", "", 0, {}).id(), "e1");

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::string two = R"("proposals":[{"entityId":"e0"},{"entityId":"e1"}])";
  // When unplaced is absent, it is derived as the proposal count plus remaining, so 2 + 5 gives 7.
  // A sent value is kept as is (1). The sum saturates: 2 + the largest int64 stays at the largest
  // int64 instead of wrapping.
  expectDecoding<PlaceProposals>({
      {"empty object", "{}", placesProposals(0, 0, 0)},
      {"unplaced derived: 2 + 5", "{" + two + R"(,"remaining":5})", placesProposals(2, 5, 7)},
      {"unplaced as sent", "{" + two + R"(,"remaining":5,"unplaced":1})", placesProposals(2, 5, 1)},
      {"unplaced stops at the largest integer", "{" + two + R"(,"remaining":)" + std::to_string(kMax) + "}",
       placesProposals(2, kMax, kMax)},
  });

  auto link = decodeJSON<EntityAuthorityLink>(R"({"entity":)" + kPlacesEntityJSON + R"(,"authority":null})");
  EXPECT_EQ(link.entity.name, "London");
  EXPECT_FALSE(link.authority);
  for (const std::string bad : {"{}", R"({"entity":null})", R"({"entity":{"id":"e1"}})"})
    EXPECT_THROW(decodeJSON<EntityAuthorityLink>(bad), DecodingError) << bad;

  // The three proposals differ only in their authority: one with it, one without, one with
  // longitude 0. All three stay distinct.
  std::unordered_set<PlaceProposal> proposals{
      PlaceProposal("e1", "", 0, london), PlaceProposal("e1", "", 0, {}),
      PlaceProposal("e1", "", 0, PlaceAuthority("gn:1", "London", "https://x.test/1", 51.5, 0))};
  EXPECT_EQ(proposals.size(), 3u) << "the authority's fields take part";
}

// Every field but the id and the quote is empty, and the coordinates are optional, defaulting to
// none.
GeographyRecord geographyRecord(std::string quote, std::optional<double> latitude = std::nullopt,
                                std::optional<double> longitude = std::nullopt) {
  return GeographyRecord("g1", "", "", "", "", "", "", "", "", "", latitude, longitude, "", "", std::move(quote));
}

TEST(AnalysisPlaces, GeographyRecordsAndTheirEvidence) {
  // Only a string quote inside an evidence object is read. Any other quote type, an empty object
  // or null evidence gives an empty quote, while evidence sent as text fails. Keys such as itemKey
  // and datedBy are ignored because the record reads snake_case.
  expectDecoding<GeographyRecord>({
      {"only id", R"({"id":"g1"})", geographyRecord("")},
      {"a string quote", R"({"id":"g1","evidence":{"quote":"at London","page":3}})", geographyRecord("at London")},
      {"empty evidence", R"({"id":"g1","evidence":{}})", geographyRecord("")},
      {"a null quote", R"({"id":"g1","evidence":{"quote":null}})", geographyRecord("")},
      {"a number quote", R"({"id":"g1","evidence":{"quote":3}})", geographyRecord("")},
      {"an object quote", R"({"id":"g1","evidence":{"quote":{"text":"x"}}})", geographyRecord("")},
      {"null evidence", R"({"id":"g1","evidence":null})", geographyRecord("")},
      {"evidence as text fails", R"({"id":"g1","evidence":"at London"})", std::nullopt},
      {"a top-level quote and camelCase keys are ignored", R"({"id":"g1","quote":"q","itemKey":"K","datedBy":"x"})",
       geographyRecord("")},
      {"without id fails", R"({"layer":"events"})", std::nullopt},
  });
  // A record is located only when both coordinates are present. (0, 0) counts, while a latitude
  // alone does not.
  EXPECT_FALSE(geographyRecord("").isLocated());
  EXPECT_FALSE(geographyRecord("", 51.5).isLocated());
  EXPECT_TRUE(geographyRecord("", 0.0, 0.0).isLocated());

  GeographyRecord full("g1", "events", "event", "Letter", "K1", "1843", "1843-01-01", "1843-12-31", "year", "text",
                       51.5, -0.12, "London", "https://x.test/g1", "written at London");
  // Encoding uses snake_case keys and wraps the quote in an evidence object. Decoding that output
  // gives back the same record.
  auto json = nlohmann::json::parse(encodeJSON(full));
  EXPECT_EQ(json["item_key"], "K1");
  EXPECT_EQ(json["dated_by"], "text");
  EXPECT_EQ(json["evidence"], nlohmann::json({{"quote", "written at London"}}));
  EXPECT_EQ(decodeJSON<GeographyRecord>(json.dump()), full);
  // Absent coordinates are left out, but evidence is always written, with an empty quote if need
  // be. The round trip still gives an equal record.
  auto bare = nlohmann::json::parse(encodeJSON(geographyRecord("")));
  EXPECT_FALSE(bare.contains("latitude"));
  EXPECT_EQ(bare["evidence"]["quote"], "");
  EXPECT_EQ(decodeJSON<GeographyRecord>(bare.dump()), geographyRecord(""));

  // The five records differ in quote, latitude or longitude, so all five stay in the set.
  std::unordered_set<GeographyRecord> records{full, geographyRecord(""), geographyRecord("x"), geographyRecord("", 1.0),
                                              geographyRecord("", std::nullopt, 1.0)};
  EXPECT_EQ(records.size(), 5u);
}

TEST(AnalysisPlaces, CorpusGeographyCountsItsItems) {
  std::vector<GeographyRecord> four(4, geographyRecord(""));
  // When total is absent it falls back to the item count. A given total wins even when it is
  // larger: 120 against four items.
  EXPECT_EQ(CorpusGeography(four, std::nullopt, false, {}).total, 4);
  EXPECT_EQ(CorpusGeography(four, 120, false, {}).total, 120);
  EXPECT_EQ(CorpusGeography({}, std::nullopt, false, {}).total, 0);

  std::vector<GeographyRecord> three(3, geographyRecord(""));
  const std::string items = R"("items":[{"id":"g1"},{"id":"g1"},{"id":"g1"}])";
  // An empty object, or an empty coverage object, gives zero coverage. Coverage keys are read in
  // snake_case only, so unknownDate: 7 is ignored. Coverage sent as a number fails.
  expectDecoding<CorpusGeography>({
      {"empty object", "{}", CorpusGeography({}, std::nullopt, false, {0, 0})},
      {"total derived", "{" + items + "}", CorpusGeography(three, std::nullopt, false, {})},
      {"total as sent", "{" + items + R"(,"total":9})", CorpusGeography(three, 9, false, {})},
      {"empty coverage", R"({"coverage":{}})", CorpusGeography({}, std::nullopt, false, {})},
      {"coverage in snake_case", R"({"coverage":{"unknown_date":2,"unknown_location":5,"unknownDate":7}})",
       CorpusGeography({}, std::nullopt, false, {2, 5})},
      {"coverage as a number fails", R"({"coverage":3})", std::nullopt},
  });
  // A record with a total, truncation and coverage set comes back equal after a round trip.
  CorpusGeography geography(three, 7, true, {1, 2});
  EXPECT_EQ(decodeJSON<CorpusGeography>(encodeJSON(geography)), geography);
}

}  // namespace
}  // namespace orvale::api
