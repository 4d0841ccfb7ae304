// Decoding and encoding of the corpus analysis models.

#include <gtest/gtest.h>

#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

const std::string kAnalysisRunJSON = R"({"id":"r1","state":"extracting","progress":0.5,"error":""})";
const std::string kAnalysisDateJSON =
    R"({"text":"May 1850","earliest":"1850-05-01","latest":"1850-05-31","precision":"month"})";
// The unit embeds the full date fixture, so an embedded unit carries a month-precision date.
const std::string kAnalysisUnitJSON = R"({"id":"u1","label":"Letter 1","summary":"S","unitType":"letter","date":)" +
                                      kAnalysisDateJSON + R"(,"place":"Leeds"})";
const std::string kAnalysisEntityJSON = R"({"id":"e1","name":"Ada","kind":"person","aliases":[],"mentions":2})";
const std::string kAnalysisMentionJSON =
    R"({"id":"m1","entityId":"e1","unitId":"u1","nameAsWritten":"A.","role":"author","quote":"q","note":"",)"
    R"("verified":true,"confidence":1})";

// The match is exact. Case, trailing spaces and the empty state all count as inactive, as do
// "done" and "failed".
TEST(AnalysisRunStates, ActiveOnlyForTheThreeStatesExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"queued", true},  {"segmenting", true}, {"extracting", true},   {"", false},
      {"Queued", false}, {"done", false},      {"extracting ", false}, {"failed", false},
  };
  for (const auto& [state, active] : cases) {
    SCOPED_TRACE(state);
    EXPECT_EQ(AnalysisRun{.state = state}.isActive(), active);
  }
  // All four run keys are listed as required, including error.
  expectRequiredKeys<AnalysisRun>(kAnalysisRunJSON, {"id", "state", "progress", "error"});
}

// An absent refused list and a null one both decode to none. An empty array stays an engaged empty
// vector, so a caller can tell "no list" from "nothing refused".
TEST(AnalysisCorpora, RefusedKeepsNoneApartFromEmptyAndMembersAreStrict) {
  const std::string summary = R"("id":"c1","name":"N","description":"D","itemCount":2,"analysedCount":1)";
  // An expected value of nullopt marks a case that must fail to decode. The last two cases show
  // that description is required and that counts must be JSON integers.
  expectDecoding<CorpusSummary>({
      {"without refused", "{" + summary + "}", CorpusSummary{"c1", "N", "D", 2, 1, std::nullopt}},
      {"refused null", "{" + summary + R"(,"refused":null})", CorpusSummary{"c1", "N", "D", 2, 1, std::nullopt}},
      {"refused empty", "{" + summary + R"(,"refused":[]})",
       CorpusSummary{"c1", "N", "D", 2, 1, std::vector<AnalysisRefusal>{}}},
      {"without description", R"({"id":"c1","name":"N","itemCount":2,"analysedCount":1})", std::nullopt},
      {"itemCount as text", R"({"id":"c1","name":"N","description":"","itemCount":"2","analysedCount":1})",
       std::nullopt},
  });
  const std::string member =
      R"({"itemKey":"K","title":"T","creators":"A; B","year":"1850","missing":false,"queued":true})";
  expectRequiredKeys<CorpusMember>(member, {"itemKey", "title", "creators", "year", "missing", "queued"});
  EXPECT_FALSE(decodeJSON<CorpusMember>(member).run);
  // The year must be a JSON string. The number 1850 is rejected.
  EXPECT_THROW(decodeJSON<CorpusMember>(R"({"itemKey":"K","title":"T","creators":"","year":1850,"missing":false,)"
                                        R"("queued":true})"),
               DecodingError)
      << "a year is text";
  // An embedded run follows the run's own required keys, so it fails without error even when done.
  EXPECT_THROW(decodeJSON<CorpusMember>(R"({"itemKey":"K","title":"T","creators":"","year":"","missing":false,)"
                                        R"("queued":true,"run":{"id":"r","state":"done","progress":1}})"),
               DecodingError)
      << "a run without error fails";

  // The id() of a refusal answers its itemKey, here "K9". Totals may be an empty object.
  auto detail = decodeJSON<CorpusDetail>(R"({"corpus":{)" + summary + R"(},"items":[)" + member +
                                         R"(],"totals":{},"refused":[{"itemKey":"K9","reason":"no text"}]})");
  EXPECT_TRUE(detail.totals.empty());
  ASSERT_TRUE(detail.refused);
  EXPECT_EQ(detail.refused->at(0).id(), "K9");
  // Totals are required even though refused may be left out.
  EXPECT_THROW(decodeJSON<CorpusDetail>(R"({"corpus":{)" + summary + R"(},"items":[]})"), DecodingError)
      << "totals are required";
}

// The first item uses camelCase and the second snake_case. Only the snake_case keys model_label
// and estimated_cost_usd are read, and a null reason decodes to none. The total is the sent 9, not
// the 0.25 from the items.
TEST(AnalysisEstimates, SnakeCaseExceptionsAndRequiredSkipped) {
  auto estimate = decodeJSON<CorpusEstimate>(
      R"({"items":[{"itemKey":"K1","title":"T","status":"ready","modelLabel":"big","estimatedCostUSD":1.5},)"
      R"({"itemKey":"K2","title":"T","status":"ready","reason":null,"model_label":"small","estimated_cost_usd":0.25}],)"
      R"("toRun":2,"totalEstimatedCostUsd":9})");
  ASSERT_EQ(estimate.items.size(), 2u);
  EXPECT_FALSE(estimate.items[0].modelLabel) << "camel case is not read";
  EXPECT_FALSE(estimate.items[0].estimatedCostUSD);
  EXPECT_EQ(estimate.items[1].modelLabel, "small");
  EXPECT_EQ(estimate.items[1].estimatedCostUSD, 0.25);
  EXPECT_FALSE(estimate.items[1].reason);
  EXPECT_EQ(estimate.totalEstimatedCostUsd, 9) << "as sent, not summed";
  // Absent optionals are left out when encoding, so only the three set keys are written.
  EXPECT_EQ(encodeJSON(estimate.items[0]), R"({"itemKey":"K1","title":"T","status":"ready"})");

  // skipped must be present and must be an array. An empty array is accepted, while a missing key
  // or null fails.
  EXPECT_TRUE(decodeJSON<CorpusAnalysisStarted>(R"({"queued":0,"skipped":[]})").skipped.empty());
  EXPECT_THROW(decodeJSON<CorpusAnalysisStarted>(R"({"queued":0})"), DecodingError);
  EXPECT_THROW(decodeJSON<CorpusAnalysisStarted>(R"({"queued":0,"skipped":null})"), DecodingError);
}

TEST(AnalysisFindings, StrictModelsAndTheirOptionals) {
  expectRequiredKeys<AnalysisEntity>(kAnalysisEntityJSON, {"id", "name", "kind", "aliases", "mentions"});
  expectRequiredKeys<AnalysisUnit>(kAnalysisUnitJSON, {"id", "label", "summary", "unitType", "date", "place"});
  expectRequiredKeys<AnalysisMention>(kAnalysisMentionJSON, {"id", "entityId", "unitId", "nameAsWritten", "role",
                                                             "quote", "note", "verified", "confidence"});
  // The integer 1 decodes into the double confidence as 1.0.
  AnalysisMention base = decodeJSON<AnalysisMention>(kAnalysisMentionJSON);
  EXPECT_EQ(base.confidence, 1.0) << "an integer confidence is a number";
  // This drops the closing brace of the mention fixture and appends a unit key, keeping every
  // other field.
  auto withUnit = [](const std::string& unit) {
    return kAnalysisMentionJSON.substr(0, kAnalysisMentionJSON.size() - 1) + R"(,"unit":)" + unit + "}";
  };
  // A null unit equals an absent one, so the decoded mention equals base.
  expectDecoding<AnalysisMention>({
      {"a null unit is none", withUnit("null"), base},
      {"an embedded unit without a date fails",
       withUnit(R"({"id":"u1","label":"L","summary":"S","unitType":"t","place":"p"})"), std::nullopt},
      {"a verified flag as text fails",
       R"({"id":"m1","entityId":"e1","unitId":"u1","nameAsWritten":"A.","role":"r","quote":"q","note":"",)"
       R"("verified":"true","confidence":1})",
       std::nullopt},
  });
  auto embedded = decodeJSON<AnalysisMention>(withUnit(kAnalysisUnitJSON));
  ASSERT_TRUE(embedded.unit);
  EXPECT_EQ(embedded.unit->date.precision, "month");
  // The embedded unit takes part in equality.
  EXPECT_NE(embedded, base);

  // The confidence is written back as 1.0, not 1.
  EXPECT_EQ(encodeJSON(base),
            R"({"id":"m1","entityId":"e1","unitId":"u1","nameAsWritten":"A.","role":"author","quote":"q","note":"",)"
            R"("verified":true,"confidence":1.0})")
      << "the six absent optionals are left out";
  // A round trip through encoding keeps the embedded unit and its date.
  EXPECT_EQ(decodeJSON<AnalysisMention>(encodeJSON(embedded)), embedded);

  // The entity mention count must be an integer, so 1.5 is rejected.
  EXPECT_THROW(decodeJSON<AnalysisEntity>(R"({"id":"e1","name":"A","kind":"k","aliases":[],"mentions":1.5})"),
               DecodingError);
  // A null run is accepted, but the mentions key is required.
  auto payload = decodeJSON<AnalysisPayload>(R"({"run":null,"units":[],"entities":[],"mentions":[]})");
  EXPECT_FALSE(payload.run);
  EXPECT_THROW(decodeJSON<AnalysisPayload>(R"({"units":[],"entities":[]})"), DecodingError);
}

TEST(AnalysisFindings, DatesCompareAndHashOverTheirFourTexts) {
  AnalysisDate a{"1850", "1850-01-01", "1850-12-31", "year"};
  EXPECT_EQ(a, decodeJSON<AnalysisDate>(
                   R"({"text":"1850","earliest":"1850-01-01","latest":"1850-12-31","precision":"year"})"));
  EXPECT_EQ(std::hash<AnalysisDate>{}(a), std::hash<AnalysisDate>{}(AnalysisDate(a)));
  // Each variant changes a different one of the four fields. The set ends with 5 entries, which
  // shows that equality compares all four texts, case included ("Year" is not "year").
  std::vector<AnalysisDate> variants = {a, a, a, a};
  variants[0].text = "1851";
  variants[1].earliest = "";
  variants[2].latest = "1850-12-30";
  variants[3].precision = "Year";
  std::unordered_set<AnalysisDate> set{a};
  for (const auto& v : variants) {
    EXPECT_NE(v, a);
    set.insert(v);
  }
  EXPECT_EQ(set.size(), 5u);
  // Fields do not run into one another.
  EXPECT_NE(std::hash<AnalysisDate>{}(AnalysisDate{"ab", "", "", ""}),
            std::hash<AnalysisDate>{}(AnalysisDate{"a", "b", "", ""}));
}

// Ids join their parts with ":" and no escaping. A colon inside a part can therefore collide:
// "a:b" with "c" and "a" with "b:c" both give "a:b:c:", and three empty parts give "::".
TEST(AnalysisViews, IdentitiesJoinWithoutEscapingAndViewsAreStrict) {
  const std::vector<std::pair<CorpusNetwork::Edge, std::string>> edges = {
      {{.source = "e1", .target = "e2", .relType = "wrote to"}, "e1:e2:wrote to"},
      {{.source = "", .target = "", .relType = ""}, "::"},
      {{.source = "a:b", .target = "c", .relType = ""}, "a:b:c:"},
      {{.source = "a", .target = "b:c", .relType = ""}, "a:b:c:"},
  };
  for (const auto& [edge, id] : edges) EXPECT_EQ(edge.id(), id);
  // A proposal id joins the two entity ids, so two empty ids give ":".
  EXPECT_EQ((MergeProposal{.a = {.id = ""}, .b = {.id = ""}}).id(), ":");
  EXPECT_EQ((MergeProposal{.a = {.id = "e1"}, .b = {.id = "e2"}}).id(), "e1:e2");

  EXPECT_TRUE(decodeJSON<CorpusTimeline>(R"({"units":[],"undated":0,"truncated":false})").units.empty());
  EXPECT_THROW(decodeJSON<CorpusTimeline>(R"({"units":[],"undated":0})"), DecodingError);
  EXPECT_THROW(decodeJSON<CorpusNetwork>(R"({"nodes":[],"edges":[]})"), DecodingError);
  auto network = decodeJSON<CorpusNetwork>(
      R"({"nodes":[)" + kAnalysisEntityJSON +
      R"(],"edges":[{"source":"e1","target":"e2","relType":"r","detail":"","weight":3,"evidence":["m1"]}],"truncated":true})");
  // The weight is read as given: 3.
  EXPECT_EQ(network.edges.at(0).weight, 3);
  EXPECT_TRUE(network.truncated);
  // A proposal without its b entity fails.
  EXPECT_THROW(decodeJSON<MergeProposal>(R"({"score":0.9,"kind":"person","a":)" + kAnalysisEntityJSON + "}"),
               DecodingError);
}

}  // namespace
}  // namespace orvale::api
