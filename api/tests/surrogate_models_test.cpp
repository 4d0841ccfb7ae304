// How surrogate replies decode, what the look-ups on them find, and how the partial bodies
// encode their three-state fields.

#include "orvale/api/surrogate_models.hpp"

#include <gtest/gtest.h>

#include "decoding_table.hpp"

namespace orvale::api {
namespace {

// Decodes surrogate replies and checks their defaults and the inputs that make a whole reply fail,
// encodes a set to check key order and a lossless round trip, runs the reply's look-ups on
// duplicate matches, and checks that partial-update bodies keep absent, cleared and set apart.
// surrogateSetsOf decodes a full ResourceSurrogates reply and keeps only its sets, so set-level
// cases go through the same decoder as real replies.
std::vector<SurrogateSet> surrogateSetsOf(const std::string& json) { return decodeJSON<ResourceSurrogates>(json).sets; }

TEST(SurrogateModels, RepliesDecodeWithTheirDefaults) {
  auto bare = decodeJSON<ResourceSurrogates>(R"({"resource":{"key":"R1","item_key":"K1"}})");
  EXPECT_EQ(bare.resource, (SurrogateResource{"R1", "K1", std::nullopt}));
  EXPECT_TRUE(bare.parts.empty());
  EXPECT_TRUE(bare.sets.empty());
  EXPECT_TRUE(bare.reading.empty());
  EXPECT_TRUE(bare.vocabularies.empty());

  // Shared resource text: each set case is wrapped in a reply that has one, so the only reason a
  // reply can fail is the part under test.
  const std::string resource = R"("resource":{"key":"R1","item_key":"K1"})";
  SurrogateSet onlyId{.id = "s1"};
  EXPECT_EQ(onlyId.origin, "user");
  EXPECT_EQ(surrogateSetsOf("{" + resource + R"(,"sets":[{"id":"s1"}]})"), std::vector<SurrogateSet>{onlyId});
  // A null origin decodes to the same "user" default as a missing one.
  EXPECT_EQ(surrogateSetsOf("{" + resource + R"(,"sets":[{"id":"s1","origin":null}]})"),
            std::vector<SurrogateSet>{onlyId});
  Surrogate minimal{.id = "g1", .source = {.kind = "capture"}};
  EXPECT_EQ(surrogateSetsOf("{" + resource +
                            R"(,"sets":[{"id":"s1","surrogates":[{"id":"g1","source":{"kind":"capture"}}]}]})")
                .at(0)
                .surrogates,
            std::vector<Surrogate>{minimal});

  // The whole reply fails; the type has no equality, so these are checked one by one.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"no resource", R"({"parts":[]})"},
      {"a set without an id", "{" + resource + R"(,"sets":[{"title":"x"}]})"},
      {"a surrogate without a source", "{" + resource + R"(,"sets":[{"id":"s1","surrogates":[{"id":"g1"}]}]})"},
      {"a source without a kind",
       "{" + resource + R"(,"sets":[{"id":"s1","surrogates":[{"id":"g1","source":{"image_path":"/m"}}]}]})"},
      {"a part missing its sequence index", "{" + resource + R"(,"parts":[{"id":"p","label":"1r","kind":"leaf"}]})"},
      {"a flag given as text", "{" + resource + R"(,"sets":[{"id":"s1","is_reading_set":"true"}]})"},
      {"a reading value that is not text", "{" + resource + R"(,"reading":{"a":1}})"},
  };
  // The case name is streamed into the failure message so a failing row can be told apart from the
  // others.
  for (const auto& [name, json] : failing) EXPECT_THROW(decodeJSON<ResourceSurrogates>(json), DecodingError) << name;
  // Both types are checked against a complete reply and the list of keys each must have.
  tests::expectRequiredKeys<SurrogateRetirement>(R"({"retired":"s1","trashed":["a.jpg"]})", {"retired", "trashed"});
  tests::expectRequiredKeys<ResourcePart>(R"({"id":"p","label":"1r","kind":"leaf","sequence_index":0})",
                                          {"id", "label", "kind", "sequence_index"});
}

TEST(SurrogateModels, EncodingFollowsEachTypesOwnOrder) {
  Surrogate surrogate{
      .id = "g1",
      .setId = "s1",
      .label = "1r",
      .media = "image",
      .source = {.kind = "capture", .captureId = "c9", .status = "ready", .imagePath = "/m/1.jpg", .canvasIndex = 3},
      .depictsPartId = "p1",
      .sequenceIndex = 2};
  SurrogateSet set{.id = "s1", .title = "Scans", .madeAt = "2024", .relationToId = "s0", .surrogates = {surrogate}};
  // Defaulted strings and flags are written out as "" and false rather than left out. Keys follow
  // each type's own order: the source writes status before capture_id, and the surrogate writes
  // set_id after superseded, whatever the order the fields were given in.
  EXPECT_EQ(encodeJSON(set),
            R"({"id":"s1","title":"Scans","holder":"","method":"","purpose":"","relation":"","origin":"user",)"
            R"("surrogates":[{"id":"g1","label":"1r","media":"image","source":{"kind":"capture","status":"ready",)"
            R"("capture_id":"c9","image_path":"/m/1.jpg","canvas_index":3},"region":"","role":"","superseded":false,)"
            R"("set_id":"s1","depicts_part_id":"p1","sequence_index":2}],"made_at":"2024","made_by":"",)"
            R"("relation_to_id":"s0","is_reading_set":false})");
  // Decoding the encoded text gives back an equal set, so the key order loses no field.
  EXPECT_EQ(decodeJSON<SurrogateSet>(encodeJSON(set)), set);
}

TEST(SurrogateModels, LookUpsFindTheFirstMatch) {
  // Two parts share the id p1 and two sets are flagged as reading sets, so each look-up has to
  // choose between matches.
  auto value = decodeJSON<ResourceSurrogates>(
      R"({"resource":{"key":"R1","item_key":"K1"},)"
      R"("parts":[{"id":"p1","label":"first","kind":"leaf","sequence_index":0},{"id":"p1","label":"second","kind":"leaf","sequence_index":1}],)"
      R"("sets":[{"id":"a"},{"id":"b","is_reading_set":true},{"id":"c","is_reading_set":true}],)"
      R"("vocabularies":{"roles":{"id":"role-list","terms":["recto","verso"]},"other":{"id":"purposes","terms":["x"]}}})");
  ASSERT_TRUE(value.readingSet());
  // b is returned over c only because it comes first in sets.
  EXPECT_EQ(value.readingSet()->id, "b");
  EXPECT_EQ(value.terms("roles"), (std::vector<std::string>{"recto", "verso"}));
  // Only the map key "roles" finds terms; the inner id "purposes" is never matched.
  EXPECT_TRUE(value.terms("purposes").empty()) << "terms are found by map key, not by vocabulary id";
  // Of the two parts with id p1, the one listed first, labelled "first", is returned.
  EXPECT_EQ(value.part("p1")->label, "first");
  EXPECT_FALSE(value.part("p9"));
  EXPECT_FALSE(value.part(std::nullopt));

  // Only set a is left, and it has no flag, so there is no reading set.
  value.sets.erase(value.sets.begin() + 1, value.sets.end());
  EXPECT_FALSE(value.readingSet());
}

TEST(SurrogateModels, ThreeStateFieldsEncodeAbsentClearedOrSet) {
  struct ThreeStateCase {
    std::string name;
    SurrogateSetFields fields;
    std::string json;
  };
  // These give three different bodies: cleared encodes null, an empty value encodes "", and an
  // untouched field encodes nothing.
  SurrogateSetFields cleared;
  cleared.relationToId = FieldUpdate<std::string>::cleared();
  SurrogateSetFields emptySet;
  emptySet.relationToId = "";
  SurrogateSetFields titleOnly;
  titleOnly.title = "Scans";
  SurrogateSetFields notReading;
  notReading.isReadingSet = false;
  const std::vector<ThreeStateCase> cases = {
      {"all absent", {}, "{}"},
      {"cleared is null", cleared, R"({"relation_to_id":null})"},
      {"set to empty is the empty string", emptySet, R"({"relation_to_id":""})"},
      {"one plain field", titleOnly, R"({"title":"Scans"})"},
      {"false is sent", notReading, R"({"is_reading_set":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(c.fields), c.json) << c.name;

  SurrogateChanges changes;
  changes.depictsPartId = FieldUpdate<std::string>::cleared();
  EXPECT_EQ(encodeJSON(changes), R"({"depicts_part_id":null})");
  changes.replacesId = "g0";
  changes.setId = "s2";
  changes.role = "";
  // Keys come in the type's order, not in the order they were assigned: role was set last but is
  // written second, and an empty role is still sent.
  EXPECT_EQ(encodeJSON(changes), R"({"depicts_part_id":null,"role":"","replaces_id":"g0","set_id":"s2"})");

  EXPECT_TRUE(FieldUpdate<std::string>().isAbsent());
  EXPECT_FALSE(FieldUpdate<std::string>("").isAbsent());
  // An empty value counts as set, not cleared: one encodes "" and the other encodes null.
  EXPECT_NE(FieldUpdate<std::string>(""), FieldUpdate<std::string>::cleared());
}

}  // namespace
}  // namespace orvale::api
