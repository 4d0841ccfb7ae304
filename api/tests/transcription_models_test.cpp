// How transcription replies decode (defaults, fallbacks and what fails as a whole) and what a
// line and a mark write.

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/transcription_models.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;

// A line with only its id set, so every other field keeps the type's own default.
TranscriptionLine transcriptionModelsLine(std::string id) {
  TranscriptionLine line;
  line.id = std::move(id);
  return line;
}

TEST(TranscriptionModels, LinesDecodeWithTheirDefaults) {
  TranscriptionLine bare = transcriptionModelsLine("l1");
  // These are the expected values. When decoding fills a missing or null typeId it copies the zone
  // type, so margin and numbering set both fields alike. ownType keeps NumberingZone as its zone
  // but Heading as its type.
  TranscriptionLine margin = bare;
  margin.zoneType = margin.typeId = "MarginTextZone";
  TranscriptionLine numbering = bare;
  numbering.zoneType = numbering.typeId = "NumberingZone";
  TranscriptionLine ownType = numbering;
  ownType.typeId = "Heading";

  // Each case is a name, a JSON text and the value it must decode to; nullopt means the decode
  // must fail. order must be a JSON integer, and a bad mark, alternative or region fails the whole
  // line rather than being dropped.
  expectDecoding<TranscriptionLine>({
      {"only an id: every default", R"({"id":"l1"})", bare},
      {"nulls read as absent",
       R"({"id":"l1","order":null,"text":null,"source":null,"alternatives":null,"column":null})", bare},
      {"a null type follows the zone type", R"({"id":"l1","typeId":null,"zoneType":"MarginTextZone"})", margin},
      {"a missing type follows the zone type", R"({"id":"l1","zoneType":"NumberingZone"})", numbering},
      {"a given type stays", R"({"id":"l1","zoneType":"NumberingZone","typeId":"Heading"})", ownType},
      {"an order as text fails", R"({"id":"l1","order":"3"})", std::nullopt},
      {"a fractional order fails", R"({"id":"l1","order":1.5})", std::nullopt},
      {"no id fails", R"({"text":"a"})", std::nullopt},
      {"a mark without its reading fails the line",
       R"({"id":"l1","annotations":[{"id":"a","kind":"k","start":0,"end":1,"source":"user"}]})", std::nullopt},
      {"an alternative without options fails the line", R"({"id":"l1","alternatives":[{"start":0,"end":1}]})",
       std::nullopt},
      {"a region without a boundary fails the line", R"({"id":"l1","regions":[{"id":"r","baseline":[]}]})",
       std::nullopt},
  });
}

TEST(TranscriptionModels, ALineBuiltInCodeKeepsItsMainZoneType) {
  TranscriptionLine line = transcriptionModelsLine("l1");
  // Setting zoneType in code leaves typeId at its own default of MainZone; the type follows the
  // zone only while decoding.
  line.zoneType = "MarginTextZone";
  EXPECT_EQ(line.typeId, "MainZone");
  EXPECT_EQ(line.source, "user");
  EXPECT_EQ(line.expandedSource, "kraken");
}

TEST(TranscriptionModels, PagesAndTranscriptionsDecodeWithTheirDefaults) {
  auto page = [](std::int64_t canvas, std::string label) {
    TranscriptionPage p;
    p.canvas = canvas;
    p.label = std::move(label);
    return p;
  };
  // A missing or null label becomes the canvas plus one in decimal, so 0 gives "1" and 41 gives
  // "42". At the int64 ends the label stays exact with no wrap-around: INT64_MAX gives
  // 9223372036854775808, one past what int64 holds.
  expectDecoding<TranscriptionPage>({
      {"canvas 0 is labelled 1", R"({"canvas":0})", page(0, "1")},
      {"canvas 41 is labelled 42", R"({"canvas":41})", page(41, "42")},
      {"a null label is defaulted", R"({"canvas":2,"label":null})", page(2, "3")},
      {"a given label stays", R"({"canvas":2,"label":"3r"})", page(2, "3r")},
      {"the last canvas gets the number past it", R"({"canvas":9223372036854775807})",
       page(std::numeric_limits<std::int64_t>::max(), "9223372036854775808")},
      {"the first canvas", R"({"canvas":-9223372036854775808})",
       page(std::numeric_limits<std::int64_t>::min(), "-9223372036854775807")},
      {"no canvas fails", R"({"label":"1"})", std::nullopt},
      {"a line with an order as text fails the page", R"({"canvas":0,"lines":[{"id":"a","order":"3"}]})", std::nullopt},
  });

  // A transcription needs only its id. A bad line two levels down still fails it, and so does a
  // version given as text.
  ManuscriptTranscription bare;
  bare.id = "t1";
  expectDecoding<ManuscriptTranscription>({
      {"only an id", R"({"id":"t1"})", bare},
      {"a line with an order as text fails the transcription",
       R"({"id":"t1","pages":[{"canvas":0,"lines":[{"id":"a","order":"3"}]}]})", std::nullopt},
      {"a version as text fails", R"({"id":"t1","version":"2"})", std::nullopt},
  });
}

TEST(TranscriptionModels, AnEmptyStateHasNothingButFalseFlags) {
  // An empty object decodes with every flag false and every optional empty.
  auto state = decodeJSON<TranscriptionState>("{}");
  EXPECT_FALSE(state.krakenAvailable);
  EXPECT_FALSE(state.visionAvailable);
  EXPECT_FALSE(state.selectedModel);
  EXPECT_FALSE(state.transcription);
  EXPECT_FALSE(state.conventions);
  EXPECT_FALSE(state.canvasFolios);

  auto full = decodeJSON<TranscriptionState>(
      R"({"krakenAvailable":true,"selectedModel":"m","transcription":{"id":"t"},)"
      R"("conventions":{"language":"la","printed":true},"canvasFolios":["1r",null,"2r"]})");
  EXPECT_TRUE(full.krakenAvailable);
  ASSERT_TRUE(full.transcription);
  EXPECT_EQ(full.transcription->id, "t");
  // Conventions decoded from a partial object fill in the absent members, giving nullopt as the
  // first member and an empty string as the third.
  EXPECT_EQ(full.conventions, (HandConventions{std::nullopt, "la", "", true}));
  // Null folio entries keep their positions as empty optionals.
  EXPECT_EQ(full.canvasFolios, (std::vector<std::optional<std::string>>{"1r", std::nullopt, "2r"}));
}

TEST(TranscriptionModels, SnapshotListsAreStrictAndDetailsLenient) {
  // A listed snapshot must carry its version and label, while a detail needs only an id and
  // defaults a missing label.
  expectDecoding<TranscriptionSnapshot>({
      {"complete", R"({"id":"s","version":3,"label":"L","source":"user"})",
       TranscriptionSnapshot{"s", 3, "L", "user", std::nullopt}},
      {"without a label", R"({"id":"s","version":3,"source":"user"})", std::nullopt},
      {"without a version", R"({"id":"s","label":"L","source":"user"})", std::nullopt},
  });
  TranscriptionSnapshotDetail detail;
  detail.id = "s";
  detail.version = 3;
  expectDecoding<TranscriptionSnapshotDetail>({
      {"a detail without a label", R"({"id":"s","version":3})", detail},
      {"a detail without an id", R"({"version":3})", std::nullopt},
  });
}

TEST(TranscriptionModels, EncodingWritesEveryKeyButAbsentOptionals) {
  // Parses with ordered_json so the keys come back in the order encodeJSON wrote them; a plain
  // json object would sort them.
  auto keys = [](const std::string& json) {
    std::vector<std::string> out;
    const auto document = nlohmann::ordered_json::parse(json);
    for (const auto& [key, value] : document.items()) out.push_back(key);
    return out;
  };
  // A default line writes these 15 keys in this order. confidence and needsReview, absent
  // optionals here, are left out rather than written as null.
  EXPECT_EQ(keys(encodeJSON(transcriptionModelsLine("l1"))),
            (std::vector<std::string>{"id", "order", "text", "baseline", "boundary", "source", "alternatives",
                                      "expandedText", "expandedSource", "zoneType", "zoneSource", "typeId", "column",
                                      "annotations", "regions"}));
  // A default annotation writes six keys; its unset typeId and needsReview are left out.
  EXPECT_EQ(keys(encodeJSON(TranscriptionAnnotation{})),
            (std::vector<std::string>{"id", "kind", "reading", "start", "end", "source"}));

  TranscriptionLine full = transcriptionModelsLine("l1");
  full.confidence = 0.5;
  full.needsReview = false;
  full.baseline = {{1.5, 2.0}};
  // In the round trip, 0.5, a false needsReview and the fractional baseline point all come back
  // equal, so false is kept distinct from absent.
  EXPECT_EQ(decodeJSON<TranscriptionLine>(encodeJSON(full)), full);

  TranscriptionPage page;
  page.canvas = std::numeric_limits<std::int64_t>::max();
  // The largest canvas is written digit for digit. The empty label is written as "" rather than
  // replaced by the decode-time default.
  EXPECT_EQ(encodeJSON(page), R"({"canvas":9223372036854775807,"label":"","width":0,"height":0,"lines":[]})");
}

TEST(TranscriptionModels, UnencodableNumbersAndTextFail) {
  TranscriptionLine line = transcriptionModelsLine("l1");
  line.confidence = std::numeric_limits<double>::quiet_NaN();
  // NaN has no JSON form, so encoding throws EncodingError instead of writing it.
  EXPECT_THROW(encodeJSON(line), EncodingError);
  line.confidence.reset();
  // Infinity inside a boundary point fails the same way. Each bad field is cleared before the next
  // is set, so every throw comes from a single field.
  line.boundary = {{0, std::numeric_limits<double>::infinity()}};
  EXPECT_THROW(encodeJSON(line), EncodingError);
  line.boundary.clear();
  // Text that is not valid UTF-8 also throws.
  line.text = "\xC3";
  EXPECT_THROW(encodeJSON(line), EncodingError);
}

}  // namespace
}  // namespace orvale::api
