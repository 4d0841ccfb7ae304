// Decoding and encoding of the ask assistant's models: which keys are required, what lenient keys
// fall back to, and the keys and order the encoders write.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/ask.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

// Tests how the ask assistant's models decode and encode. Full JSON samples are checked against
// lists of required keys. Lenient keys treat null the same as absent and fall back to defaults,
// but a value of the wrong type fails the decode, and a bad nested element fails everything that
// contains it. Stored turns keep their sources and proposal as raw JSONValue. Encoders write keys
// in a fixed order and leave out absent optional fields, so decoding the output gives back an
// equal value.
const std::string kAskFullSource =
    R"({"n":3,"itemKey":"K","attachmentKey":"A","title":"T","creators":"Doe","year":"1601","itemType":"manuscript",)"
    R"("locator":"f. 2r","quote":"Item paid","page":4,"rects":[{"page":4,"x0":0.5,"y0":1.5,"x1":2.25,"y1":3.75}],)"
    R"("facsimile":{"shelfmark":"MS 1","repository":"R","manifestUrl":"https://m.test/1","leaves":120,)"
    R"("itemKey":"K","sourceKey":"S","viewerUrl":"https://v.test/1","label":"f. 2r"}})";
// The proposal sample includes the optional sourceKey, threadId and turnId keys, so the encoding
// test covers them too.
const std::string kAskFullProposal =
    R"({"id":"p1","source":1,"itemKey":"K","repository":"R","shelfmark":"MS 1","manifestUrl":"https://m.test/1",)"
    R"("sourceKey":"S","leaf":"12r","question":"Q","dailyLimit":5,"threadId":"t1","turnId":"u1"})";
// The save reply sample sets every optional key, including collectionKey, zoteroNoteKey and both
// timestamps.
const std::string kAskSaveReply =
    R"({"id":"d1","url":"/documents/d1","kind":"note","title":"T","status":"draft","version":1,)"
    R"("collectionKey":"C","createdSurface":"macos","createdBy":"u","zoteroNoteKey":"Z","zoteroNoteConflict":false,)"
    R"("createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","alreadySaved":true})";
// AskContext uses snake_case keys, unlike the camelCase of most ask models.
const std::string kAskContext =
    R"({"document_id":"d1","node_id":"n1","document_title":"D","section_title":"S","synopsis":"Y",)"
    R"("pinned_item_keys":["K1","K2"],"section_text":"Text"})";

TEST(AskModels, EveryRequiredKeyIsRequired) {
  // Each list names the keys checked as required in its sample. Keys in a sample that are not
  // listed, such as a source's attachmentKey, page, rects and facsimile, are not checked as
  // required.
  expectRequiredKeys<AskSourceRect>(R"({"page":1,"x0":0,"y0":0,"x1":1,"y1":1})", {"page", "x0", "y0", "x1", "y1"});
  expectRequiredKeys<AskFacsimile>(R"({"shelfmark":"S","repository":"R","manifestUrl":"M","leaves":2})",
                                   {"shelfmark", "repository", "manifestUrl", "leaves"});
  expectRequiredKeys<AskSource>(kAskFullSource,
                                {"n", "itemKey", "title", "creators", "year", "itemType", "locator", "quote"});
  expectRequiredKeys<AskProposal>(kAskFullProposal, {"id", "source", "itemKey", "repository", "shelfmark",
                                                     "manifestUrl", "leaf", "question", "dailyLimit"});
  expectRequiredKeys<AskStatus::AskSynthStatus>(R"({"enabled":true,"model":"m"})", {"enabled", "model"});
  expectRequiredKeys<AskThreadSummary>(R"({"id":"t","title":"T","turnCount":2})", {"id", "title", "turnCount"});
  expectRequiredKeys<AskThreadsReply>(R"({"threads":[]})", {"threads"});
  expectRequiredKeys<AskThreadDetail>(R"({"id":"t","title":"T","turnCount":0,"turns":[]})",
                                      {"id", "title", "turnCount", "turns"});
  // An AskTurn needs nothing but its id.
  expectRequiredKeys<AskTurn>(R"({"id":"u"})", {"id"});
  expectRequiredKeys<AskStarterSuggestion>(R"({"id":"s","kind":"k","label":"L","question":"Q"})",
                                           {"id", "kind", "label", "question"});
  expectRequiredKeys<AskSuggestionsReply>(R"({"suggestions":[],"indexedSources":4})",
                                          {"suggestions", "indexedSources"});
  expectRequiredKeys<AskSummaryDocument>(R"({"id":"d","url":"u","title":"T","status":"ready"})",
                                         {"id", "url", "title", "status"});
  expectRequiredKeys<AskDocumentDetail>(R"({"id":"d","url":"u","title":"T","bodyMarkdown":"B"})",
                                        {"id", "url", "title", "bodyMarkdown"});
  expectRequiredKeys<AskSaveReply>(kAskSaveReply, {"id", "url", "kind", "title", "status", "version", "createdSurface",
                                                   "createdBy", "zoteroNoteConflict", "alreadySaved"});
  expectRequiredKeys<AskContext>(kAskContext, {"document_id", "node_id", "document_title", "section_title", "synopsis",
                                               "pinned_item_keys", "section_text"});
}

TEST(AskModels, LenientKeysFallBackButWrongTypesFail) {
  // In AskStep, every key may be absent or null. args keeps any JSON as a map of JSONValue. n must
  // be a number, and each entry of added must be a whole number, so 1.5 fails.
  expectDecoding<AskStep>({
      {"empty", "{}", AskStep{}},
      {"nulls", R"({"n":null,"action":null,"args":null,"detail":null,"added":null})", AskStep{}},
      {"args of any JSON", R"({"n":2,"args":{"q":"x","k":[1,null]}})",
       AskStep{2,
               "",
               {{"q", JSONValue::string("x")}, {"k", JSONValue::array({JSONValue::number(1), JSONValue()})}},
               "",
               {}}},
      {"n as text", R"({"n":"2"})", std::nullopt},
      {"added holding a fraction", R"({"added":[1.5]})", std::nullopt},
  });
  expectDecoding<AskMapCoverage>({
      {"empty", "{}", AskMapCoverage{}},
      {"complete as a number", R"({"complete":1})", std::nullopt},
  });
  // AskUsage reads only snake_case keys, so the camelCase sample decodes to all zeros. cost_usd
  // sent as text fails.
  expectDecoding<AskUsage>({
      {"camelCase keys are not read", R"({"inputTokens":5,"outputTokens":6,"costUSD":1,"ttftSeconds":2})", AskUsage{}},
      {"snake_case keys", R"({"input_tokens":5,"output_tokens":6,"cost_usd":0.25,"seconds":2,"ttft_seconds":0.5})",
       AskUsage{5, 6, 0.25, 2, 0.5}},
      {"cost as text", R"({"cost_usd":"0.25"})", std::nullopt},
  });
  // synth is optional, but once present it needs both enabled and model.
  expectDecoding<AskStatus>({
      {"empty", "{}", AskStatus{}},
      {"every key",
       R"({"enabled":true,"provider":"p","model":"m","selectedModel":"s",)"
       R"("synth":{"enabled":false,"model":"x"}})",
       AskStatus{true, "p", "m", "s", AskStatus::AskSynthStatus{false, "x"}}},
      {"a synth status without model", R"({"synth":{"enabled":true}})", std::nullopt},
      {"enabled as text", R"({"enabled":"yes"})", std::nullopt},
  });
  AskTurn bare;
  bare.id = "u";
  expectDecoding<AskTurn>({
      {"only an id", R"({"id":"u"})", bare},
      {"nulls",
       R"({"id":"u","ordinal":null,"sources":null,"usage":null,"proposal":null,"steps":null,)"
       R"("degraded":null})",
       bare},
      {"a degraded flag as text", R"({"id":"u","degraded":"no"})", std::nullopt},
  });
  // state is a string that defaults to "unknown", and null gives the same default. A nested
  // document needs its status.
  expectDecoding<AskSummaryStatus>({
      {"empty", "{}", AskSummaryStatus{}},
      {"a null state", R"({"state":null})", AskSummaryStatus{}},
      {"a state as a number", R"({"state":5})", std::nullopt},
      {"a document without status", R"({"state":"ready","document":{"id":"d","url":"u","title":"T"}})", std::nullopt},
      {"every key",
       R"({"state":"ready","title":"T","document":{"id":"d","url":"u","title":"T","status":"final"},)"
       R"("error":"E","modelLabel":"M","readMode":"full"})",
       AskSummaryStatus{"ready", "T", AskSummaryDocument{"d", "u", "T", "final"}, "E", "M", "full"}},
  });
  EXPECT_EQ(AskSummaryStatus{}.state, "unknown");
}

TEST(AskModels, StoredTurnsKeepTheirSourcesAndProposalAsJSON) {
  // Stored sources stay raw JSON, so an object without AskSource's required keys, a bare string
  // and an array all decode.
  auto thread = decodeJSON<AskThreadDetail>(
      R"({"id":"t","title":"T","turnCount":1,"turns":[{"id":"u","ordinal":2,"question":"Q","answer":"A",)"
      R"("mode":"library","itemKeys":["K"],"sources":[{"n":1},"loose",[2]],"usage":{"input_tokens":7},)"
      R"("model":"m","degraded":true,"documentId":"d","proposal":{"id":"p"},"steps":[{"n":1}],"createdAt":"c"}]})");
  ASSERT_EQ(thread.turns.size(), 1u);
  const AskTurn& turn = thread.turns[0];
  EXPECT_EQ(turn.sources,
            (std::vector<JSONValue>{JSONValue::object({{"n", JSONValue::number(1)}}), JSONValue::string("loose"),
                                    JSONValue::array({JSONValue::number(2)})}));
  EXPECT_EQ(turn.proposal, JSONValue::object({{"id", JSONValue::string("p")}}));
  // A partial usage object fills the fields it lacks with zero.
  EXPECT_EQ(turn.usage, (AskUsage{7, 0, 0, 0, 0}));
  EXPECT_EQ(turn.steps, (std::vector<AskStep>{AskStep{1, "", {}, "", {}}}));
  EXPECT_TRUE(turn.degraded);
  EXPECT_EQ(decodeJSON<AskThreadDetail>(encodeJSON(thread)), thread);
  // A turn without an id fails the whole thread.
  EXPECT_THROW(decodeJSON<AskThreadDetail>(R"({"id":"t","title":"T","turnCount":1,"turns":[{"ordinal":1}]})"),
               DecodingError);
}

TEST(AskModels, CitedSourcesOfAGeneratedDocument) {
  const std::string head = R"({"id":"d","url":"u","title":"T","bodyMarkdown":"B")";
  // An absent or null citationSources gives nullopt, while [] gives an empty vector. The two stay
  // distinct and compare unequal.
  const AskDocumentDetail bare{"d", "u", "T", "B", std::nullopt};
  AskDocumentDetail empty = bare;
  empty.citationSources = std::vector<AskSource>{};
  AskDocumentDetail cited = bare;
  cited.citationSources = std::vector<AskSource>{decodeJSON<AskSource>(kAskFullSource)};
  expectDecoding<AskDocumentDetail>({
      {"absent", head + "}", bare},
      {"null", head + R"(,"citationSources":null})", bare},
      {"empty", head + R"(,"citationSources":[]})", empty},
      {"one full source", head + R"(,"citationSources":[)" + kAskFullSource + "]}", cited},
      {"one source without its locator fails the reply",
       head + R"(,"citationSources":[)" + kAskFullSource +
           R"(,{"n":1,"itemKey":"K","title":"","creators":"","year":"","itemType":"","quote":""}]})",
       std::nullopt},
  });
  // The optional fields of a save reply come back as nullopt when their keys are absent.
  expectDecoding<AskSaveReply>({
      {"without its optional keys",
       R"({"id":"d1","url":"u","kind":"note","title":"T","status":"draft","version":1,"createdSurface":"macos",)"
       R"("createdBy":"u","zoteroNoteConflict":false,"alreadySaved":false})",
       AskSaveReply{"d1", "u", "note", "T", "draft", 1, std::nullopt, "macos", "u", std::nullopt, false, std::nullopt,
                    std::nullopt, false}},
  });
}

// Encoders write the keys back in order, leave absent optional fields out and never write null,
// so every model survives a round trip.
TEST(AskModels, EncodingWritesTheKeysInOrder) {
  // Full samples encode back to the same bytes, which checks both key order and number formatting.
  EXPECT_EQ(encodeJSON(decodeJSON<AskSource>(kAskFullSource)), kAskFullSource);
  EXPECT_EQ(encodeJSON(decodeJSON<AskProposal>(kAskFullProposal)), kAskFullProposal);
  EXPECT_EQ(encodeJSON(decodeJSON<AskSaveReply>(kAskSaveReply)), kAskSaveReply);
  EXPECT_EQ(encodeJSON(decodeJSON<AskContext>(kAskContext)), kAskContext);
  EXPECT_EQ(encodeJSON(AskContext{}),
            R"({"document_id":"","node_id":"","document_title":"","section_title":"","synopsis":"",)"
            R"("pinned_item_keys":[],"section_text":""})");
  // A default AskDone still writes usage and its fractional fields as "0.0", but leaves out every
  // absent optional.
  EXPECT_EQ(encodeJSON(AskDone{}),
            R"({"usage":{"input_tokens":0,"output_tokens":0,"cost_usd":0.0,"seconds":0.0,"ttft_seconds":0.0},)"
            R"("model":"","mode":"","itemKeys":[]})");
  EXPECT_EQ(encodeJSON(AskStep{}), R"({"n":0,"action":"","args":{},"detail":"","added":[]})");
  // A default summary status writes only its state.
  EXPECT_EQ(encodeJSON(AskSummaryStatus{}), R"({"state":"unknown"})");
  // selectedModel and synth are left out of a default AskStatus because they are absent.
  EXPECT_EQ(encodeJSON(AskStatus{}), R"({"enabled":false,"provider":"","model":""})");

  AskDone done;
  done.threadId = "t";
  done.summary = JSONValue::object({{"k", JSONValue::boolean(true)}});
  done.exhibition = JSONValue::string("x");
  done.itemKeys = {"K"};
  // Optional JSON fields such as summary and exhibition survive a round trip.
  EXPECT_EQ(decodeJSON<AskDone>(encodeJSON(done)), done);
  AskMapCoverage map{1, 2, 3, 4, 5, 6, 7, 8, true};
  EXPECT_EQ(decodeJSON<AskMapCoverage>(encodeJSON(map)), map);
  AskSuggestionsReply suggestions{{{"s", "k", "L", "Q"}}, 9};
  EXPECT_EQ(decodeJSON<AskSuggestionsReply>(encodeJSON(suggestions)), suggestions);
  AskThreadsReply threads{{{"t", "T", 2, "c", std::nullopt}}};
  // The absent fifth field is left out of the summary, while createdAt is written.
  EXPECT_EQ(encodeJSON(threads), R"({"threads":[{"id":"t","title":"T","turnCount":2,"createdAt":"c"}]})");
}

}  // namespace
}  // namespace orvale::api
