// Decoding an item's markup and body text, and promotion previews and results: all strict.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/analysis.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

// A mention with every key it requires, embedded as the single element of the markup below.
const std::string kItemsMentionJSON =
    R"({"id":"m1","entityId":"e1","unitId":"u1","nameAsWritten":"Ada","role":"","quote":"Ada","note":"",)"
    R"("verified":false,"confidence":0.5})";
const std::string kItemsMarkupJSON =
    R"({"itemKey":"K1","available":true,"stale":false,"sourceKind":"attachment","charCount":12,"mentions":[)" +
    kItemsMentionJSON + R"(],"entities":[]})";
// A slice of three characters at offset 0 out of 10 in total, with more to follow.
const std::string kItemsBodyJSON =
    R"({"itemKey":"K1","text":"abc","offset":0,"returned":3,"hasMore":true,"totalChars":10,"sourceKind":"note"})";

// expectRequiredKeys is given the complete JSON and the keys that each must be present for
// decoding to succeed.
TEST(AnalysisItems, MarkupAndBodyTextAreStrict) {
  expectRequiredKeys<AnalysisMarkup>(
      kItemsMarkupJSON, {"itemKey", "available", "stale", "sourceKind", "charCount", "mentions", "entities"});
  auto markup = decodeJSON<AnalysisMarkup>(kItemsMarkupJSON);
  // attachmentKey is not in the JSON, so it decodes as absent.
  EXPECT_FALSE(markup.attachmentKey);
  EXPECT_EQ(markup.mentions.size(), 1u);
  // This mention lacks quote. Appending it after a valid mention fails the whole markup, so one
  // bad element rejects the array.
  const std::string badMention = R"({"id":"m2","entityId":"e1","unitId":"u1","nameAsWritten":"A","role":"",)"
                                 R"("note":"","verified":false,"confidence":1})";
  auto withBadMention = nlohmann::json::parse(kItemsMarkupJSON);
  withBadMention["mentions"].push_back(nlohmann::json::parse(badMention));
  EXPECT_THROW(decodeJSON<AnalysisMarkup>(withBadMention.dump()), DecodingError) << "one mention without quote";
  auto staleText = nlohmann::json::parse(kItemsMarkupJSON);
  // A boolean sent as the text "false" is not coerced and fails.
  staleText["stale"] = "false";
  EXPECT_THROW(decodeJSON<AnalysisMarkup>(staleText.dump()), DecodingError);

  expectRequiredKeys<AnalysisBodyText>(
      kItemsBodyJSON, {"itemKey", "text", "offset", "returned", "hasMore", "totalChars", "sourceKind"});
  const AnalysisBodyText body{"K1", "abc", 0, 3, true, 10, "note", std::nullopt};
  // Returns the sent body JSON with one key replaced or added, re-serialised for decoding.
  auto with = [&](const char* key, nlohmann::json value) {
    auto json = nlohmann::json::parse(kItemsBodyJSON);
    json[key] = std::move(value);
    return json.dump();
  };
  // An integral float such as 3.0 is accepted as an integer, but 1.5 fails. returned is kept as
  // sent, even 99 for a three-character text. A null attachmentKey decodes the same as an absent
  // one.
  expectDecoding<AnalysisBodyText>({
      {"as sent", kItemsBodyJSON, body},
      {"totalChars 3.0 is 3", with("totalChars", 3.0), AnalysisBodyText{"K1", "abc", 0, 3, true, 3, "note", {}}},
      {"a fractional totalChars fails", with("totalChars", 1.5), std::nullopt},
      {"returned is not checked against the text", with("returned", 99),
       AnalysisBodyText{"K1", "abc", 0, 99, true, 10, "note", {}}},
      {"an empty slice", with("text", ""), AnalysisBodyText{"K1", "", 0, 3, true, 10, "note", {}}},
      {"a null attachment key", with("attachmentKey", nullptr), body},
      {"an attachment key", with("attachmentKey", "A1"), AnalysisBodyText{"K1", "abc", 0, 3, true, 10, "note", "A1"}},
  });
  // The unset attachmentKey is omitted, leaving only the seven required keys.
  auto encoded = nlohmann::json::parse(encodeJSON(body));
  EXPECT_EQ(encoded.size(), 7u);
  EXPECT_FALSE(encoded.contains("attachmentKey"));
}

// A unit with all sixteen required keys and none of its optionals.
const std::string kPromoteUnitJSON =
    R"({"unitId":"u1","ordinal":1,"unitType":"letter","label":"L1","itemType":"letter","title":"T","date":"1843",)"
    R"("creators":[{"creatorType":"author","lastName":"Lovelace"}],"summary":"","place":"","promotable":true,)"
    R"("alreadyPromoted":false,"reason":"","containerTitle":"C","archive":"","archiveLocation":""})";

// catalogue is spliced in just before "units", so it must be empty or a complete key and value
// ending in a comma.
std::string promotePreviewJSON(const std::string& units, const std::string& catalogue) {
  return R"({"itemKey":"K1","runId":"r1","segmentation":"letters","docType":"letterbook","parentTitle":"P",)" +
         catalogue + R"("units":)" + units + R"(,"promotableCount":4,"alreadyCount":9})";
}

TEST(AnalysisPromotion, PreviewsAreStrictApartFromTheirOptionals) {
  expectRequiredKeys<PromoteProposal>(
      kPromoteUnitJSON,
      {"unitId", "ordinal", "unitType", "label", "itemType", "title", "date", "creators", "summary", "place",
       "promotable", "alreadyPromoted", "reason", "containerTitle", "archive", "archiveLocation"});
  // id() returns the unitId.
  auto unit = decodeJSON<PromoteProposal>(kPromoteUnitJSON);
  EXPECT_EQ(unit.id(), "u1");
  EXPECT_FALSE(unit.pageStart || unit.pageEnd || unit.promotedItemKey);
  // The creator's middle field is absent in the JSON and decodes as nullopt.
  EXPECT_EQ(unit.creators[0], (PromoteCreator{"author", std::nullopt, "Lovelace"}));

  const std::string one = "[" + kPromoteUnitJSON + "]";
  auto nullTitle = nlohmann::json::parse(kPromoteUnitJSON);
  nullTitle["title"] = nullptr;
  // A missing or null catalogue both leave it unset. Counts are kept as sent (4 and 9) even with
  // no units, unlike the derived counts of events. A null title, or a catalogue without its title,
  // fails.
  for (const auto& [name, json, ok] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"catalogue missing", promotePreviewJSON(one, ""), true},
           {"catalogue null", promotePreviewJSON(one, R"("catalogue":null,)"), true},
           {"no units, counts as sent", promotePreviewJSON("[]", ""), true},
           {"a unit with a null title", promotePreviewJSON("[" + nullTitle.dump() + "]", ""), false},
           {"a catalogue without title", promotePreviewJSON(one, R"("catalogue":{"manuscriptId":"m"},)"), false},
       }) {
    SCOPED_TRACE(name);
    if (!ok) {
      EXPECT_THROW(decodeJSON<PromotePreview>(json), DecodingError);
      continue;
    }
    auto preview = decodeJSON<PromotePreview>(json);
    EXPECT_FALSE(preview.catalogue);
    EXPECT_EQ(preview.promotableCount, 4);
    EXPECT_EQ(preview.alreadyCount, 9);
    // A preview decoded without a catalogue must round-trip unchanged.
    EXPECT_EQ(decodeJSON<PromotePreview>(encodeJSON(preview)), preview);
  }
  auto withCatalogue = decodeJSON<PromotePreview>(
      promotePreviewJSON(one, R"("catalogue":{"manuscriptId":"m","nodeId":null,"title":"MS"},)"));
  // A null nodeId inside the catalogue decodes as nullopt.
  EXPECT_EQ(withCatalogue.catalogue, (PromotePreview::Catalogue{"m", std::nullopt, "MS"}));
  // snake_case keys are not read, so the camelCase required keys are missing and decoding fails.
  EXPECT_THROW(decodeJSON<PromotePreview>(
                   R"({"item_key":"K1","run_id":"r1","segmentation":"","doc_type":"","parent_title":"","units":[],)"
                   R"("promotable_count":0,"already_count":0})"),
               DecodingError)
      << "snake_case";
}

TEST(AnalysisPromotion, ResultsCarryCatalogueErrorsAsData) {
  // The first created entry carries only its two required keys. The second carries a
  // catalogueError string, which decodes as data rather than failing the result.
  auto result = decodeJSON<PromoteResult>(
      R"({"itemKey":"K1","runId":"r1","count":2,"catalogue":{"manuscriptId":"ms-K1"},"created":[)"
      R"({"unitId":"u1","ordinal":1},)"
      R"({"unitId":"u2","ordinal":2,"itemKey":"N2","itemType":"letter","title":"T","url":"https://x.test/N2",)"
      R"("manuscriptId":null,"catalogueError":"A catalogue record needs a date."}]})");
  // Every field of an entry apart from unitId and ordinal is optional and stays unset when absent.
  EXPECT_EQ(result.created[0], (PromoteResult::Created{"u1", 1, {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(result.created[1].catalogueError, "A catalogue record needs a date.");
  EXPECT_FALSE(result.created[1].manuscriptId);
  // catalogue's second field is absent and decodes as nullopt.
  EXPECT_EQ(result.catalogue, (PromoteResult::Catalogue{"ms-K1", std::nullopt}));
  EXPECT_EQ(decodeJSON<PromoteResult>(encodeJSON(result)), result);
  // Only these four keys are required; catalogue may be left out.
  expectRequiredKeys<PromoteResult>(R"({"itemKey":"K1","runId":"r1","count":0,"created":[]})",
                                    {"itemKey", "runId", "count", "created"});
  // Each created entry needs its ordinal as well as its unitId.
  EXPECT_THROW(decodeJSON<PromoteResult>(R"({"itemKey":"K","runId":"r","count":1,"created":[{"unitId":"u"}]})"),
               DecodingError)
      << "an entry without its ordinal";
  // As with previews, snake_case keys are not accepted.
  EXPECT_THROW(decodeJSON<PromoteResult>(R"({"item_key":"K","run_id":"r","count":0,"created":[]})"), DecodingError);
}

}  // namespace
}  // namespace orvale::api
