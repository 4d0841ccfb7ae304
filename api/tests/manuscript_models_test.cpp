// How facsimile replies decode and how a leaf image reads its reply headers.

#include "orvale/api/manuscript_models.hpp"

#include <gtest/gtest.h>

#include "decoding_table.hpp"

namespace orvale::api {
namespace {

// The same value goes into both the width and height headers under different casings. Only an
// optional single sign followed by ASCII digits within the int64 range parses. Spaces, units,
// decimals, a bare or doubled sign, and INT64_MAX plus one all give no value.
TEST(ManuscriptModels, LeafSizeHeadersAreStrictIntegers) {
  struct LeafHeaderCase {
    std::optional<std::string> value;  // none: no header
    std::optional<std::int64_t> expected;
  };
  const std::vector<LeafHeaderCase> cases = {
      {"640", 640},
      {"+640", 640},
      {"-5", -5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {" 640", std::nullopt},
      {"640 ", std::nullopt},
      {"640px", std::nullopt},
      {"6.4", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"+-5", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"\xd9\xa6", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // value_or names the case in which no header is set at all.
    SCOPED_TRACE(c.value.value_or("(none)"));
    HTTPHeaders headers;
    if (c.value) headers.set("X-IIIF-Width", *c.value);
    if (c.value) headers.set("x-iiif-height", *c.value);  // names match without regard to case
    LeafImage image = LeafImage::fromReply("img", headers);
    EXPECT_EQ(image.width, c.expected);
    EXPECT_EQ(image.height, c.expected);
  }

  // The two headers are read independently, and a missing label is empty.
  LeafImage half = LeafImage::fromReply("img", HTTPHeaders{{"X-IIIF-HEIGHT", "480"}, {"X-IIIF-Width", "wide"}});
  // The non-numeric width stays empty, yet the height still parses to 480. With no label header
  // the label is the empty string.
  EXPECT_EQ(half, (LeafImage{"img", "", std::nullopt, 480}));
}

// Label bytes that already form valid UTF-8 are kept exactly. Otherwise every byte is read as one
// ISO 8859-1 character and re-encoded, so no label ever holds invalid UTF-8.
TEST(ManuscriptModels, CanvasLabelsAreAlwaysText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"f. 1r", "f. 1r"},
      {" f. 1r ", " f. 1r "},                // kept untrimmed
      {"Fol. 3\xc3\xa9", "Fol. 3\xc3\xa9"},  // UTF-8 as it is
      {"Fol. 3\xe9", "Fol. 3\xc3\xa9"},      // ISO 8859-1 converted
      {"\xff\xc3", "\xc3\xbf\xc3\x83"},      // a cut-short sequence read as 8859-1 too
  };
  for (const auto& [header, label] : cases) {
    LeafImage image = LeafImage::fromReply("", HTTPHeaders{{"X-IIIF-Canvas-Label", header}});
    EXPECT_EQ(image.canvasLabel, label);
  }
}

// Each case gives a name, a JSON text, and either the expected value or nullopt for a reply that
// must fail. Absent and null fields both fall back to defaults, but a value of the wrong JSON type
// fails the whole reply.
TEST(ManuscriptModels, FacsimileRepliesDecode) {
  tests::expectDecoding<FacsimileState>({
      {"an empty object gives the defaults", "{}", FacsimileState{}},
      {"nulls give the defaults",
       R"({"linked":null,"available":null,"capturesAvailable":null,"facsimile":null,"captures":null,"sources":null})",
       FacsimileState{}},
      {"an empty link has empty strings and no optionals", R"({"linked":true,"facsimile":{}})",
       FacsimileState{.linked = true, .facsimile = FacsimileLink{}}},
      {"canvasCount as text fails", R"({"facsimile":{"canvasCount":"12"}})", std::nullopt},
      {"a flag as a number fails", R"({"linked":1})", std::nullopt},
      {"a source missing a key fails the reply",
       R"({"sources":[{"key":"S","kind":"iiif","status":"ok","error":"","label":"L","manifestUrl":"m","pageCount":2,"repository":"R"}]})",
       std::nullopt},
      {"captures with a count as a float fails", R"({"captures":{"count":1.5}})", std::nullopt},
  });

  // This source holds every key, shelfmark included. The failing case above is the same object
  // without shelfmark.
  const std::string source =
      R"({"key":"iiif:1","kind":"iiif","status":"ready","error":"","label":"Hours","manifestUrl":"https://m",)"
      R"("pageCount":212,"repository":"Bodleian","shelfmark":"MS Douce 1"})";
  tests::expectRequiredKeys<FacsimileSource>(
      source, {"key", "kind", "status", "error", "label", "manifestUrl", "pageCount", "repository", "shelfmark"});
  const std::string leaves =
      R"({"sourceKey":"S","canvases":[{"index":0,"label":"1r","width":null},{"index":1,"label":"1v","width":800,"height":1200}],)"
      R"("totalCanvases":2,"returned":2,"offset":0,"hasMore":false})";
  tests::expectRequiredKeys<LeavesPage>(leaves,
                                        {"sourceKey", "canvases", "totalCanvases", "returned", "offset", "hasMore"});
  tests::expectRequiredKeys<ManuscriptLeaf>(R"({"index":0,"label":"1r"})", {"index", "label"});
  LeavesPage page = decodeJSON<LeavesPage>(leaves);
  // A null width decodes as absent, just like a missing height.
  EXPECT_EQ(page.canvases[0], (ManuscriptLeaf{0, "1r", std::nullopt, std::nullopt}));
  EXPECT_EQ(page.canvases[1], (ManuscriptLeaf{1, "1v", 800, 1200}));
  // Encoding leaves absent width and height out rather than writing null.
  EXPECT_EQ(encodeJSON(page.canvases[0]), R"({"index":0,"label":"1r"})");

  auto captures = decodeJSON<CapturesSummary>(R"({"facsimileId":"F1","count":3})");
  // sourceKey() puts "captures:" before the facsimile id, even when the id is empty.
  EXPECT_EQ(captures.sourceKey(), "captures:F1");
  EXPECT_EQ(CapturesSummary{}.sourceKey(), "captures:");
}

}  // namespace
}  // namespace orvale::api
