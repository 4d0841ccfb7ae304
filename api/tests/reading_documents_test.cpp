// Decoding reading documents: lenient defaults, the tolerant analysis overlay and span trees.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;

// Checks how ReadingDocument and its parts are decoded from JSON, and encoded back. Most cases run
// through the shared expectDecoding table, which pairs each JSON text with the expected value, or
// with nullopt where the case names a failure. The core document fields are strict: a wrong type
// or a missing required key fails the whole document. The analysis overlay fields (unit, stale,
// mentions and entities) fall back to empty values instead of failing. The fixture strings are
// built by joining pieces, so the unit JSON embeds the date JSON and every test shares one
// spelling of each record.
const std::string kReadingDateJSON =
    R"({"text":"1843","earliest":"1843-01-01","latest":"1843-12-31","precision":"year"})";
const std::string kReadingUnitJSON =
    R"({"id":"u1","label":"L","summary":"","unitType":"letter","date":)" + kReadingDateJSON + R"(,"place":""})";
const std::string kReadingEntityJSON = R"({"id":"e1","name":"Ada","kind":"person","aliases":[],"mentions":1})";
const std::string kReadingMentionJSON =
    R"({"id":"m1","entityId":"e1","unitId":"u1","nameAsWritten":"Ada","role":"","quote":"Ada","note":"",)"
    R"("verified":false,"confidence":0.5})";

// Takes a plain function pointer, so only captureless lambdas convert to it; each case starts from
// the default document and changes just the fields it expects the decoder to set.
ReadingDocument readingDocumentWith(void (*change)(ReadingDocument&)) {
  ReadingDocument d;
  change(d);
  return d;
}

// Expected overlay values come from the same decoder the tests exercise, so these cases check that
// the overlay keeps a unit or entity, not how those records decode.
AnalysisUnit readingUnit() { return decodeJSON<AnalysisUnit>(kReadingUnitJSON); }
AnalysisEntity readingEntity() { return decodeJSON<AnalysisEntity>(kReadingEntityJSON); }

TEST(ReadingDocuments, DefaultsAndDerivedTotal) {
  const std::string threeBlocks = R"("blocks":[{"id":"a"},{"id":"b"},{"id":"c"}])";
  // Builds the three blocks as the decoder yields them from a bare id: kind "p", empty text and
  // inlines, depth 0, empty page, no canvas or offset; only totalBlocks varies between cases.
  auto withBlocks = [](std::int64_t total) {
    ReadingDocument d;
    for (const char* id : {"a", "b", "c"})
      d.blocks.push_back(ReadingDocumentBlock(id, "p", "", {}, 0, "", std::nullopt, std::nullopt));
    d.totalBlocks = total;
    return d;
  };
  // A missing or null totalBlocks is derived from the number of blocks (3 here), while an explicit
  // 120 is kept even though only three blocks arrived. A null "available" decodes as true, the
  // default.
  expectDecoding<ReadingDocument>({
      {"empty object: every default", "{}", ReadingDocument{}},
      {"available null is true", R"({"available":null})", ReadingDocument{}},
      {"available false", R"({"available":false})", readingDocumentWith([](auto& d) { d.available = false; })},
      {"available as text fails", R"({"available":"no"})", std::nullopt},
      {"three blocks count themselves", "{" + threeBlocks + "}", withBlocks(3)},
      {"an explicit total is kept", "{" + threeBlocks + R"(,"totalBlocks":120})", withBlocks(120)},
      {"a null total counts too", "{" + threeBlocks + R"(,"totalBlocks":null})", withBlocks(3)},
      {"blocks as an object fail", R"({"blocks":{}})", std::nullopt},
      {"a block without id fails", R"({"blocks":[{"kind":"p"}]})", std::nullopt},
      {"a contents entry without depth fails", R"({"contents":[{"id":"c","title":"T","index":0}]})", std::nullopt},
      {"a source without kind fails", R"({"source":{"filename":"a.pdf"}})", std::nullopt},
      {"a source with a wrong type fails", R"({"source":{"kind":"pdf","ocr":"yes"}})", std::nullopt},
      {"a null source is none", R"({"source":null})", ReadingDocument{}},
      {"a title as number fails", R"({"title":3})", std::nullopt},
  });
}

// The shared "title" and "offset" keys must still decode next to each broken overlay field, which
// shows that a bad overlay value never fails the rest of the reply.
TEST(ReadingDocuments, TheAnalysisOverlayFallsBackAndNeverFailsTheReply) {
  const std::string rest = R"("title":"Kept","offset":4)";
  auto kept = [](void (*change)(ReadingDocument&)) {
    ReadingDocument d;
    d.title = "Kept";
    d.offset = 4;
    change(d);
    return d;
  };
  // The same unit as the fixture but without its date; decoding it as a unit fails, so the overlay
  // leaves the unit empty.
  const std::string unitWithoutDate = R"({"id":"u1","label":"L","summary":"","unitType":"letter","place":""})";
  // A mention that lacks required keys ("m2") empties the whole mentions list instead of dropping
  // just that entry. Entities given as the number 3 decode as an empty list.
  expectDecoding<ReadingDocument>({
      {"a unit without date is none", "{" + rest + R"(,"unit":)" + unitWithoutDate + "}", kept([](auto&) {})},
      {"a unit as text is none", "{" + rest + R"(,"unit":"u1"})", kept([](auto&) {})},
      {"a whole unit is kept", "{" + rest + R"(,"unit":)" + kReadingUnitJSON + "}",
       kept([](auto& d) { d.unit = readingUnit(); })},
      {"stale as text is false", "{" + rest + R"(,"stale":"yes"})", kept([](auto&) {})},
      {"stale true", "{" + rest + R"(,"stale":true})", kept([](auto& d) { d.stale = true; })},
      {"one malformed mention empties the mentions, entities still decode",
       "{" + rest + R"(,"mentions":[)" + kReadingMentionJSON + R"(,{"id":"m2"}],"entities":[)" + kReadingEntityJSON +
           "]}",
       kept([](auto& d) { d.entities = {readingEntity()}; })},
      {"mentions as an object are empty", "{" + rest + R"(,"mentions":{},"entities":3})", kept([](auto&) {})},
      {"valid mentions are kept", "{" + rest + R"(,"mentions":[)" + kReadingMentionJSON + "]}",
       kept([](auto& d) { d.mentions = {decodeJSON<AnalysisMention>(kReadingMentionJSON)}; })},
  });
}

TEST(ReadingDocuments, BlocksAndSpans) {
  // Only "id" is required. A null kind or null inlines give the defaults, canvas must be a whole
  // number, and page must be a string ("iv" is a valid page label).
  expectDecoding<ReadingDocumentBlock>({
      {"only id", R"({"id":"b1"})", ReadingDocumentBlock("b1", "p", "", {}, 0, "", std::nullopt, std::nullopt)},
      {"everything", R"({"id":"b1","kind":"h2","text":"T","inlines":[{}],"depth":2,"page":"iv","canvas":7,"offset":9})",
       ReadingDocumentBlock("b1", "h2", "T", {ReadingSpan{}}, 2, "iv", 7, 9)},
      {"nulls give defaults", R"({"id":"b1","kind":null,"inlines":null,"canvas":null})",
       ReadingDocumentBlock("b1", "p", "", {}, 0, "", std::nullopt, std::nullopt)},
      {"a fractional canvas fails", R"({"id":"b1","canvas":1.5})", std::nullopt},
      {"a page as number fails", R"({"id":"b1","page":4})", std::nullopt},
  });

  // plainText joins a span's own text with its children's text, depth first and in order: "A" +
  // "b" + ("c" + "d") gives "Abcd". Kind and label add nothing.
  const std::vector<std::pair<std::string, std::string>> plainTexts = {
      {R"({"text":"A","children":[{"text":"b"},{"children":[{"text":"c"},{"text":"d"}]}]})", "Abcd"},
      {"{}", ""},
      {R"({"kind":"em","label":"ignored","text":"x"})", "x"},
      {R"({"children":[{"children":[{"children":[{"text":"deep"}]}]},{"text":"!"}]})", "deep!"},
  };
  for (const auto& [json, text] : plainTexts) {
    SCOPED_TRACE(json);
    EXPECT_EQ(decodeJSON<ReadingSpan>(json).plainText(), text);
  }
  // A span decoded from "{}" has kind "text" and no children.
  auto empty = decodeJSON<ReadingSpan>("{}");
  EXPECT_EQ(empty.kind, "text");
  EXPECT_TRUE(empty.children.empty());
}

TEST(ReadingDocuments, SpanNestingIsCappedAndLongChainsNeedNoRecursion) {
  // Wraps depth spans, each with text "x", inside a single block, so the flattened text is depth
  // copies of "x".
  auto nested = [](std::size_t depth) {
    std::string json;
    for (std::size_t i = 0; i < depth; ++i) json += R"({"text":"x","children":[)";
    json += "{}";
    for (std::size_t i = 0; i < depth; ++i) json += "]}";
    return R"({"blocks":[{"id":"b","inlines":[)" + json + "]}]}";
  };
  // Each span adds two levels (object and children array); blocks, a block and inlines add four.
  auto within = decodeReply<ReadingDocument>(nested(120));
  // 120 spans give 240 levels plus 4, so 244 levels decode; 200 spans give 404 levels and are
  // refused. The cap therefore lies between these two depths.
  EXPECT_EQ(within.blocks.at(0).inlines.at(0).plainText(), std::string(120, 'x'));
  // The refusal has to arrive as an OrvaleAPIError of kind decoding; if nothing is thrown, FAIL
  // ends the test.
  try {
    decodeReply<ReadingDocument>(nested(200));
    FAIL() << "expected decoding";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
  }

  // plainText walks a built chain far deeper than any reply may be.
  ReadingSpan chain{.text = "end"};
  // Each pass moves the current chain into a new parent, so the finished chain is 100,000 levels
  // deep with "end" at the bottom.
  for (int i = 0; i < 100'000; ++i) {
    ReadingSpan parent;
    parent.children.push_back(std::move(chain));
    chain = std::move(parent);
  }
  // Only the deepest span carries text, so the result is exactly "end"; a walk that recursed once
  // per level would risk running out of stack at this depth.
  EXPECT_EQ(chain.plainText(), "end");
  // Destroying the chain recurses once per level; take it apart from the top instead.
  while (!chain.children.empty()) {
    // The child is moved into a local before the assignment, because assigning straight from
    // chain.children would destroy the parent that owns the source. Each old level is destroyed
    // after its only child has been moved out, so every destruction stays shallow.
    ReadingSpan child = std::move(chain.children.front());
    chain = std::move(child);
  }
}

TEST(ReadingDocuments, EncodesWithTheSameKeysAndReadsBack) {
  ReadingDocument d;
  d.itemKey = "K1";
  d.source = ReadingSource{"attachment"};
  d.source->filename = "a.pdf";
  d.source->ocr = true;
  d.blocks = {ReadingDocumentBlock("b1", "p", "Ab", {ReadingSpan{"text", "A", "", {ReadingSpan{"text", "b"}}}}, 1, "3",
                                   std::nullopt, 12)};
  d.contents = {{"c1", "Part", 0, 1}};
  d.totalBlocks = 9;
  d.unit = readingUnit();
  d.entities = {readingEntity()};
  auto json = nlohmann::json::parse(encodeJSON(d));
  // Absent optionals are left out of the JSON rather than written as null: the block has no canvas
  // and the source has no textId.
  EXPECT_FALSE(json["blocks"][0].contains("canvas"));
  EXPECT_FALSE(json["source"].contains("textId"));
  EXPECT_EQ(json["totalBlocks"], 9);
  // The round trip covers the overlay fields as well, so encoding writes unit and entities under
  // the same keys the decoder reads.
  EXPECT_EQ(decodeJSON<ReadingDocument>(json.dump()), d);
  // A default document writes neither source nor unit, but it still writes "available" as true.
  auto bare = nlohmann::json::parse(encodeJSON(ReadingDocument{}));
  EXPECT_FALSE(bare.contains("source"));
  EXPECT_FALSE(bare.contains("unit"));
  EXPECT_EQ(bare["available"], true);
}

}  // namespace
}  // namespace orvale::api
