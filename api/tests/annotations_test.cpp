// Annotation and topic models, the highlight palette and the page height as it is sent.

#include "orvale/api/annotations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;

// Tests the annotation and topic models, the highlight colour palette and the page height text.
// onlyKey builds the annotation that a bare {"key":…} decodes to: empty strings, page 1 and empty
// lists, which is the baseline that other cases change. Decoding treats null the same as an absent
// key, but a value of the wrong type fails the whole value. A colour outside the palette stays a
// raw string on LibraryAnnotation, yet fails when decoded as HighlightColour. Page heights are
// written with the shortest digits that read back to the same value and never with an exponent.
LibraryAnnotation onlyKey(std::string key) { return {std::move(key), "", "", "", "", "", 1, {}, "", {}, {}}; }

TEST(AnnotationModels, AnnotationsDecodeLenientlyButTyped) {
  auto coloured = onlyKey("A");
  coloured.colour = "#123456";
  coloured.page = 3;
  coloured.rects = {{3, 1, 2, 3, 4}};
  // "page":null falls back to the default page, but "page":"2" fails. A missing or null key fails,
  // and so does a rect without y1 or a tag list holding a number.
  expectDecoding<LibraryAnnotation>({
      {"only key", R"({"key":"A"})", onlyKey("A")},
      {"page null", R"({"key":"A","page":null})", onlyKey("A")},
      {"page as text", R"({"key":"A","page":"2"})", std::nullopt},
      {"no key", R"({"text":"t"})", std::nullopt},
      {"key null", R"({"key":null})", std::nullopt},
      {"a colour outside the palette",
       R"({"key":"A","colour":"#123456","page":3,"rects":[{"page":3,"x0":1,"y0":2,"x1":3,"y1":4}]})", coloured},
      {"a rect without y1", R"({"key":"A","rects":[{"page":3,"x0":1,"y0":2,"x1":3}]})", std::nullopt},
      {"tags with a number", R"({"key":"A","tags":["a",1]})", std::nullopt},
  });
  // The colour outside the palette, the page and the rects all survive encoding and decoding
  // unchanged.
  EXPECT_EQ(decodeJSON<LibraryAnnotation>(encodeJSON(coloured)), coloured);
}

TEST(AnnotationModels, RepliesAndTheirDefaults) {
  // With no count sent, count is the list length, 2. A count that is sent wins, as 5 does here
  // against an empty list.
  expectDecoding<LibraryAnnotationsReply>({
      {"count from the list", R"({"annotations":[{"key":"A"},{"key":"B"}]})",
       LibraryAnnotationsReply{"", 2, {onlyKey("A"), onlyKey("B")}}},
      {"count as sent", R"({"count":5,"annotations":[]})", LibraryAnnotationsReply{"", 5, {}}},
      {"camelCase attachment key ignored", R"({"attachmentKey":"K","attachment_key":null})",
       LibraryAnnotationsReply{"", 0, {}}},
      {"snake_case attachment key", R"({"attachment_key":"K"})", LibraryAnnotationsReply{"K", 0, {}}},
      {"a rect without y1 fails the reply",
       R"({"annotations":[{"key":"A","rects":[{"page":1,"x0":1,"y0":2,"x1":3}]}]})", std::nullopt},
  });
  // The page defaults to 1. A single reply can mix snake_case attachment_key with camelCase
  // topicIds.
  expectDecoding<AnnotationCreated>(
      {{"empty", "{}", AnnotationCreated{"", "", 1, {}}},
       {"mixed styles", R"({"created":"A","attachment_key":"K","page":2,"topicIds":["t"]})",
        AnnotationCreated{"A", "K", 2, {"t"}}}});
  expectDecoding<AnnotationTopicsReply>({{"empty", "{}", AnnotationTopicsReply{"", {}}}});
  expectDecoding<AnnotationUpdated>({{"empty", "{}", AnnotationUpdated{"", "", ""}}});
  expectDecoding<TopicsReply>({{"empty", "{}", TopicsReply{{}}}});
  // Unlike the other replies, AnnotationDeleted requires "deleted", so "{}" and a null value both
  // fail.
  expectDecoding<AnnotationDeleted>({{"empty", "{}", std::nullopt},
                                     {"null", R"({"deleted":null})", std::nullopt},
                                     {"deleted", R"({"deleted":"A"})", AnnotationDeleted{"A"}}});
  const TopicRow emptyTopic{"", "", "", "", "", "", "", std::nullopt, false, std::nullopt, std::nullopt};
  expectDecoding<TopicRow>({
      {"empty", "{}", emptyTopic},
      {"autoLabel null", R"({"autoLabel":null})", emptyTopic},
      {"full", R"({"id":"t","name":"N","threshold":0.5,"autoLabel":true,"updatedAt":"2026-01-01","noteCount":4})",
       TopicRow{"t", "N", "", "", "", "", "", 0.5, true, "2026-01-01", 4}},
      {"noteCount as text", R"({"noteCount":"4"})", std::nullopt},
  });
  // Encoding always writes the eight string fields and autoLabel, but leaves out threshold,
  // updatedAt and noteCount when they are absent.
  EXPECT_EQ(
      encodeJSON(emptyTopic),
      R"({"id":"","name":"","slug":"","description":"","source":"","documentId":"","nodeId":"","autoLabel":false})");
}

// Drafts write eight keys, or ten when connectionId and key are set.
TEST(AnnotationModels, DraftsWriteEightKeysOrTen) {
  AnnotationDraftIn draft{{{1, 10, 20, 30, 40}}, 792, "t", "",           "#ffd400",
                          "highlight",           "1", {},  std::nullopt, std::nullopt};
  EXPECT_EQ(encodeJSON(draft),
            R"({"rects":[{"page":1,"x0":10.0,"y0":20.0,"x1":30.0,"y1":40.0}],"page_height":792.0,"text":"t",)"
            R"("comment":"","colour":"#ffd400","annotation_type":"highlight","page_label":"1","topic_ids":[]})");
  // An empty connectionId is still written, so presence, not emptiness, decides whether
  // connection_id and key appear.
  draft.connectionId = "";
  draft.key = "K";
  const std::string full = encodeJSON(draft);
  EXPECT_TRUE(full.ends_with(R"("topic_ids":[],"connection_id":"","key":"K"})"));
  EXPECT_EQ(decodeJSON<AnnotationDraftIn>(full), draft);
  // An infinite page height or a NaN rect coordinate both make encoding throw.
  draft.pageHeight = std::numeric_limits<double>::infinity();
  EXPECT_THROW(encodeJSON(draft), EncodingError);
  draft.pageHeight = 792;
  draft.rects[0].y1 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(encodeJSON(draft), EncodingError);
}

TEST(HighlightColourPalette, RawValuesNamesAndCoding) {
  std::vector<std::string> raws;
  for (auto colour : allHighlightColours()) raws.emplace_back(toRaw(colour));
  // allHighlightColours yields the palette in this fixed order of raw values.
  EXPECT_EQ(raws, (std::vector<std::string>{"#ffd400", "#ff6666", "#5fb236", "#2ea8e5", "#a28ae5"}));
  EXPECT_EQ(displayName(HighlightColour::purple), "Purple");
  EXPECT_EQ(kDefaultHighlightColour, HighlightColour::yellow);
  EXPECT_EQ(fromRaw<HighlightColour>("#ff6666"), HighlightColour::red);
  // fromRaw matches exactly, so uppercase, a missing '#', an empty string and colours outside the
  // palette all give nullopt.
  for (const char* other : {"#FF6666", "ff6666", "", "#000000"})
    EXPECT_EQ(fromRaw<HighlightColour>(other), std::nullopt);
  EXPECT_EQ(encodeJSON(HighlightColour::green), R"("#5fb236")");
  EXPECT_EQ(decodeJSON<HighlightColour>(R"("#2ea8e5")"), HighlightColour::blue);
  // Decoding a colour outside the palette throws, unlike LibraryAnnotation's colour field, which
  // is a plain string.
  EXPECT_THROW(decodeJSON<HighlightColour>(R"("#000000")"), DecodingError);
}

TEST(AnnotationPageHeight, ShortestRoundTripWithOneFractionalDigitForWholeNumbers) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole numbers gain ".0" (792 becomes "792.0"). 1e-7 prints as "0.0000001" and 1e21 is written
  // out in full, both without exponents. 0.1 + 0.2 needs 17 significant digits to read back
  // exactly. -0.0 keeps its sign.
  for (const auto& c : std::vector<Case>{{792, "792.0"},
                                         {841.89, "841.89"},
                                         {0, "0.0"},
                                         {-3, "-3.0"},
                                         {0.1, "0.1"},
                                         {1e-7, "0.0000001"},
                                         {1e-4, "0.0001"},
                                         {1.5e-4, "0.00015"},
                                         {1e5, "100000.0"},
                                         {123456, "123456.0"},
                                         {-2e5, "-200000.0"},
                                         {1e21, "1000000000000000000000.0"},
                                         {0.1 + 0.2, "0.30000000000000004"},
                                         {-0.0, "-0.0"},
                                         {std::numeric_limits<double>::quiet_NaN(), "nan"},
                                         {std::numeric_limits<double>::infinity(), "inf"},
                                         {-std::numeric_limits<double>::infinity(), "-inf"}})
    EXPECT_EQ(pageHeightText(c.value), c.text) << c.value;
  // Even DBL_MAX, whose integer part has 309 digits, and denorm_min are written with no exponent,
  // and strtod reads each one back to the same double.
  for (const double extreme : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min()}) {
    const std::string text = pageHeightText(extreme);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), extreme) << text;
  }
}

}  // namespace
}  // namespace orvale::api
