// Decoding and encoding of the writing-document models.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/documents.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// Has every DocumentSummary key, including the three optional ones, and is reused by the page and
// round-trip checks.
const std::string kFullSummary =
    R"({"id":"d1","title":"T","kind":"note","status":"draft","version":2,"updatedAt":"2026-01-02T03:04:05Z",)"
    R"("excerpt":"E","sourceCount":3})";
// Carries all eight ResearchSource keys. Its attachmentKey is the only one allowed to be left out.
const std::string kFullSource =
    R"({"itemKey":"K","attachmentKey":"A","locator":"p. 4","quote":"q","role":"supports","title":"T",)"
    R"("creators":"Doe","year":"1901"})";
// Holds just the four keys a DocumentDetail needs. Every list and flag is absent.
const std::string kMinimalDetail = R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T"})";
// One cited passage with every key, used as an element of citationSources.
const std::string kCitedPassage =
    R"({"n":1,"itemKey":"K","title":"T","creators":"Doe","year":"1901","itemType":"book","locator":"p. 4",)"
    R"("quote":"q"})";

// For each listed key, expectRequiredKeys removes it and then nulls it, and both must fail. Keys
// not listed, such as a summary's updatedAt or a version's createdAt, are shown to be optional.
TEST(DocumentModels, EveryRequiredKeyIsRequired) {
  expectRequiredKeys<DocumentSummary>(kFullSummary, {"id", "title", "kind", "status", "version"});
  expectRequiredKeys<DocumentsPage>(R"({"total":1,"start":0,"documents":[]})", {"total", "start", "documents"});
  expectRequiredKeys<ResearchSource>(kFullSource, {"itemKey", "locator", "quote", "role", "title", "creators", "year"});
  expectRequiredKeys<DocumentDetail>(kMinimalDetail, {"id", "title", "version", "bodyMarkdown"});
  expectRequiredKeys<DocumentVersion>(R"({"version":1,"excerpt":"E","createdAt":"t"})", {"version", "excerpt"});
  expectRequiredKeys<CompileReply>(R"({"bodyMarkdown":"B","html":"<p>B</p>"})", {"bodyMarkdown", "html"});
}

TEST(DocumentModels, SummaryOptionalKeys) {
  // A summary with all three optional fields empty. It is what both the missing-key and null-key
  // documents must decode to.
  const DocumentSummary bare{"d1", "T", "note", "draft", 2, std::nullopt, std::nullopt, std::nullopt};
  // Version 2.0 is accepted as the integer 2, but 2.5 is refused. Unknown keys such as "other" are
  // ignored, null optional keys mean none, and a source count given as the string "3" fails.
  expectDecoding<DocumentSummary>({
      {"all keys", kFullSummary, DocumentSummary{"d1", "T", "note", "draft", 2, "2026-01-02T03:04:05Z", "E", 3}},
      {"no optional keys", R"({"id":"d1","title":"T","kind":"note","status":"draft","version":2})", bare},
      {"null optional keys and unknown keys",
       R"({"id":"d1","title":"T","kind":"note","status":"draft","version":2.0,"updatedAt":null,"excerpt":null,)"
       R"("sourceCount":null,"other":[1]})",
       bare},
      {"a source count of the wrong type",
       R"({"id":"d1","title":"T","kind":"note","status":"draft","version":2,)"
       R"("sourceCount":"3"})",
       std::nullopt},
      {"a fractional version", R"({"id":"d1","title":"T","kind":"note","status":"draft","version":2.5})", std::nullopt},
  });
}

// Absent and null lists both decode to none, while [] decodes to an empty list, and the two
// compare unequal. One malformed element fails the whole reply, and isCurrent given as 1 is not
// read as a boolean.
TEST(DocumentModels, DetailListsAbsentDifferFromEmpty) {
  DocumentDetail bare{
      "d1",         "T",          2,           "# T", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt};
  // empty differs from bare only in holding two empty lists instead of none.
  DocumentDetail empty = bare;
  empty.sources = std::vector<ResearchSource>{};
  empty.citationSources = std::vector<AskSource>{};
  // full sets every optional field, to match the "every key" document below.
  DocumentDetail full = bare;
  full.sources = std::vector<ResearchSource>{{"K", "A", "p. 4", "q", "supports", "T", "Doe", "1901"}};
  full.citationSources = std::vector<AskSource>{
      {1, "K", std::nullopt, "T", "Doe", "1901", "book", "p. 4", "q", std::nullopt, std::nullopt, std::nullopt}};
  full.kind = "research";
  full.status = "final";
  full.isCurrent = false;
  full.zoteroNoteKey = "Z1";
  full.zoteroNoteConflict = true;

  // Each case is decoded independently; the ones with no expected value must throw DecodingError.
  expectDecoding<DocumentDetail>({
      {"no lists", kMinimalDetail, bare},
      {"null lists",
       R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","sources":null,)"
       R"("citationSources":null})",
       bare},
      {"empty lists", R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","sources":[],"citationSources":[]})",
       empty},
      {"every key",
       R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","sources":[)" + kFullSource +
           R"(],"citationSources":[)" + kCitedPassage +
           R"(],"kind":"research","status":"final",)"
           R"("isCurrent":false,)"
           R"("zoteroNoteKey":"Z1","zoteroNoteConflict":true})",
       full},
      {"a source without its year fails the reply",
       R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","sources":[{"itemKey":"K","locator":"",)"
       R"("quote":"","role":"","title":"","creators":""}]})",
       std::nullopt},
      {"a cited passage without its quote fails the reply",
       R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","citationSources":[)" + kCitedPassage +
           R"(,{"n":2,"itemKey":"K","title":"T","creators":"","year":"","itemType":"book","locator":""}]})",
       std::nullopt},
      {"sources that are not a list", R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","sources":{}})",
       std::nullopt},
      {"isCurrent as a number", R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T","isCurrent":1})",
       std::nullopt},
  });
}

// A missing or null attachmentKey both give none. A year given as the number 1901 is refused,
// because the field must be a string.
TEST(DocumentModels, ASourceWithoutAttachmentKey) {
  expectDecoding<ResearchSource>({
      {"absent", R"({"itemKey":"K","locator":"","quote":"","role":"","title":"","creators":"","year":""})",
       ResearchSource{"K", std::nullopt, "", "", "", "", "", ""}},
      {"null",
       R"({"itemKey":"K","attachmentKey":null,"locator":"","quote":"","role":"","title":"","creators":"","year":""})",
       ResearchSource{"K", std::nullopt, "", "", "", "", "", ""}},
      {"a year given as a number",
       R"({"itemKey":"K","locator":"","quote":"","role":"","title":"","creators":"",)"
       R"("year":1901})",
       std::nullopt},
  });
}

// Encoding writes the reply keys back, so a model survives a round trip; absent fields stay out.
TEST(DocumentModels, EncodingRoundTripsAndLeavesAbsentFieldsOut) {
  // Decoding what was encoded must give back an equal summary.
  auto summary = decodeJSON<DocumentSummary>(kFullSummary);
  EXPECT_EQ(decodeJSON<DocumentSummary>(encodeJSON(summary)), summary);
  // The exact string shows that the three empty optional fields are left out entirely and that
  // keys come out in this fixed order.
  EXPECT_EQ(encodeJSON(DocumentSummary{"d", "T", "k", "s", 1, std::nullopt, std::nullopt, std::nullopt}),
            R"({"id":"d","title":"T","kind":"k","status":"s","version":1})");

  // An empty sources list is written back as [], while the absent citationSources stays out.
  // Absent and empty remain distinct after encoding.
  auto detail = decodeJSON<DocumentDetail>(R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"B","sources":[],)"
                                           R"("isCurrent":true})");
  EXPECT_EQ(encodeJSON(detail), R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"B","sources":[],)"
                                R"("isCurrent":true})");
  // The page nests a full summary, so the round trip also covers encoding of the elements.
  auto page = decodeJSON<DocumentsPage>(R"({"total":9,"start":5,"documents":[)" + kFullSummary + "]}");
  EXPECT_EQ(decodeJSON<DocumentsPage>(encodeJSON(page)), page);
  auto source = decodeJSON<ResearchSource>(kFullSource);
  EXPECT_EQ(decodeJSON<ResearchSource>(encodeJSON(source)), source);
}

}  // namespace
}  // namespace orvale::api
