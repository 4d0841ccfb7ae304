// What every ask endpoint puts on the wire, what is refused before anything goes, refused streams,
// and replies that do not decode.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Base URL for the ask endpoints. The expected URLs add paths and queries to it, while the summary
// and document cases spell out other /api paths in full.
const std::string kAskBase = "https://orvale.test/api/ask";
// Reply given to both save cases so that the save call decodes. The decoding test uses the same
// object without alreadySaved to show that this key is required.
const std::string kAskSaveReplyJSON =
    R"({"id":"d1","url":"u","kind":"note","title":"T","status":"draft","version":1,"createdSurface":"macos",)"
    R"("createdBy":"u","zoteroNoteConflict":false,"alreadySaved":false})";

using tests::RequestShapeCase;

// One table serves two tests: the shape test and the no-token test. In the shape cases, an omitted
// option leaves its key out of the body. save is written as false even when not given. A given
// empty string is still sent, so a present empty value is not the same as an absent one.
std::vector<RequestShapeCase> askShapeCases() {
  // Given positionally. The full-option case expects these fields under snake_case keys in
  // declared order, with the pinned keys as a JSON array.
  const AskContext context{"d1", "n1", "Doc", "Sec", "Syn", {"K1", "K2"}, "Text"};
  // askThreads("") still appends connection_id= with nothing after it, while askThreads() leaves
  // the query out. Ids with a slash or space are percent-encoded, as in t%2F1%20x and K%201, so
  // each stays a single path segment. continueAsk and saveAskTurn add connection_id only when it
  // is given.
  return {
      {"a question alone", [](OrvaleClient& c) { c.askStream({.question = "Why?"}); }, "POST", kAskBase,
       R"({"question":"Why?","save":false})", "", 0, 60, true},
      {"a question with every option, the connection in the body only",
       [context](OrvaleClient& c) {
         // The connection id is expected inside the JSON body and not in the URL query, unlike the
         // GET and DELETE calls, which carry it as connection_id in the query.
         c.askStream({.question = "Q",
                      .save = true,
                      .connectionId = "c1",
                      .threadId = "t1",
                      .modelId = "m1",
                      .context = context});
       },
       "POST", kAskBase,
       R"({"question":"Q","save":true,"connection_id":"c1","thread_id":"t1","model_id":"m1","context":)"
       R"({"document_id":"d1","node_id":"n1","document_title":"Doc","section_title":"Sec","synopsis":"Syn",)"
       R"("pinned_item_keys":["K1","K2"],"section_text":"Text"}})",
       "", 0, 60, true},
      {"given empty texts are sent",
       [](OrvaleClient& c) { c.askStream({.question = "", .connectionId = "", .threadId = ""}); }, "POST", kAskBase,
       R"({"question":"","save":false,"connection_id":"","thread_id":""})", "", 0, 60, true},
      {"a context with empty fields writes all seven keys",
       [](OrvaleClient& c) { c.askStream({.question = "Q", .context = AskContext{}}); }, "POST", kAskBase,
       R"({"question":"Q","save":false,"context":{"document_id":"","node_id":"","document_title":"",)"
       R"("section_title":"","synopsis":"","pinned_item_keys":[],"section_text":""}})",
       "", 0, 60, true},
      {"a declined continuation", [](OrvaleClient& c) { c.continueAsk("t1", "u1", "p1", false); }, "POST",
       kAskBase + "/continue", R"({"approve":false,"thread_id":"t1","turn_id":"u1","proposal_id":"p1"})", "", 0, 60,
       true},
      {"an approved continuation with a connection", [](OrvaleClient& c) { c.continueAsk("", "", "", true, "c1"); },
       "POST", kAskBase + "/continue",
       R"({"approve":true,"thread_id":"","turn_id":"","proposal_id":"","connection_id":"c1"})", "", 0, 60, true},
      {"the status", [](OrvaleClient& c) { c.askStatus(); }, "GET", kAskBase + "/status", std::nullopt, "{}"},
      {"the threads without a connection", [](OrvaleClient& c) { c.askThreads(); }, "GET", kAskBase + "/threads",
       std::nullopt, R"({"threads":[]})"},
      {"the threads of an empty connection", [](OrvaleClient& c) { c.askThreads(""); }, "GET",
       kAskBase + "/threads?connection_id=", std::nullopt, R"({"threads":[]})"},
      {"one thread, its id one segment", [](OrvaleClient& c) { c.askThread("t/1 x", "c1"); }, "GET",
       kAskBase + "/threads/t%2F1%20x?connection_id=c1", std::nullopt,
       R"({"id":"t/1 x","title":"T","turnCount":0,"turns":[]})"},
      {"deleting a thread answered 204", [](OrvaleClient& c) { c.deleteAskThread("t1", "c1"); }, "DELETE",
       kAskBase + "/threads/t1?connection_id=c1", std::nullopt, "", 204},
      {"deleting a thread answered 200 with text", [](OrvaleClient& c) { c.deleteAskThread("t1"); }, "DELETE",
       kAskBase + "/threads/t1", std::nullopt, "deleted"},
      {"the suggestions", [](OrvaleClient& c) { c.askSuggestions("c1"); }, "GET",
       kAskBase + "/suggestions?connection_id=c1", std::nullopt, R"({"suggestions":[],"indexedSources":0})"},
      {"an item's summary, its key one segment", [](OrvaleClient& c) { c.summaryStatus("K 1", "c1"); }, "GET",
       "https://orvale.test/api/library/items/K%201/summarise?connection_id=c1", std::nullopt, "{}"},
      {"a generated document", [](OrvaleClient& c) { c.askDocument("d1", ""); }, "GET",
       "https://orvale.test/api/documents/d1?connection_id=", std::nullopt,
       R"({"id":"d1","url":"u","title":"T","bodyMarkdown":"B"})"},
      {"saving a turn with nothing given", [](OrvaleClient& c) { c.saveAskTurn("t1", "u1"); }, "POST",
       kAskBase + "/threads/t1/turns/u1/save", R"({"title":"","markdown":""})", kAskSaveReplyJSON},
      {"saving a turn with everything given, the connection in the body only",
       [](OrvaleClient& c) { c.saveAskTurn("t 1", "u/1", {.title = "T", .markdown = "# M", .connectionId = "c1"}); },
       "POST", kAskBase + "/threads/t%201/turns/u%2F1/save", R"({"title":"T","markdown":"# M","connection_id":"c1"})",
       kAskSaveReplyJSON},
  };
}

// Each case's call is checked against the method, URL and body listed beside it in askShapeCases.
TEST(AskRequests, EveryOperationSendsItsDocumentedShape) { tests::expectRequestShapes(askShapeCases()); }

// Reuses the same table, so every operation must fail when the client has no token rather than
// sending anything.
TEST(AskRequests, NothingIsSentWithoutAToken) { tests::expectNothingSentWithoutAToken(askShapeCases()); }

// Validation must come before authentication. Bad ids and bad text fail with their own error types
// even though no token is set.
TEST(AskRequests, UnusableIdsAndTextAreRefusedBeforeTheToken) {
  // The ids "." and ".." are not changed by percent-encoding, and as a path segment they would
  // resolve to the same or the parent path. For that reason they are refused along with empty ids,
  // which leave no segment at all.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> refusedIds = {
      {"an empty thread id", [](OrvaleClient& c) { c.askThread(""); }},
      {"deleting the thread ..", [](OrvaleClient& c) { c.deleteAskThread(".."); }},
      {"deleting an empty thread id", [](OrvaleClient& c) { c.deleteAskThread(""); }},
      {"saving in an empty thread", [](OrvaleClient& c) { c.saveAskTurn("", "u"); }},
      {"saving the turn .", [](OrvaleClient& c) { c.saveAskTurn("t", "."); }},
      {"the summary of the item ..", [](OrvaleClient& c) { c.summaryStatus(".."); }},
      {"the document .", [](OrvaleClient& c) { c.askDocument("."); }},
  };
  for (const auto& [name, call] : refusedIds) {
    SCOPED_TRACE(name);
    // Each call must throw InvalidRequestError, not the error given for a missing token.
    tests::expectRefusedBeforeToken<InvalidRequestError>(call);
  }
  // Each byte string is ill-formed UTF-8 in a different way. \xFF never occurs in UTF-8. \xC3 is
  // followed by '(' instead of a continuation byte. \xE2\x82 is a three-byte sequence cut short.
  // \x80 is a lone continuation byte.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> unsendable = {
      {"a question that is not UTF-8", [](OrvaleClient& c) { c.askStream({.question = "\xFF"}); }},
      {"a context that is not UTF-8",
       [](OrvaleClient& c) {
         AskContext context;
         // The bad text sits inside the nested context, so the whole body is checked, not just the
         // top-level question.
         context.sectionText = "\xC3(";
         c.askStream({.question = "Q", .context = context});
       }},
      {"a proposal id that is not UTF-8", [](OrvaleClient& c) { c.continueAsk("t", "u", "\xE2\x82", true); }},
      {"a title that is not UTF-8", [](OrvaleClient& c) { c.saveAskTurn("t", "u", {.title = "\x80"}); }},
  };
  for (const auto& [name, call] : unsendable) {
    SCOPED_TRACE(name);
    // Encoding problems raise EncodingError, a different type from the InvalidRequestError used
    // for bad ids.
    tests::expectRefusedBeforeToken<EncodingError>(call);
  }
}

// A stream answered with a non-2xx status must throw from continueAsk itself rather than hand back
// a stream. The three queued responses are taken in order, one per loop pass.
TEST(AskRequests, RefusedStreamsFailTheCallItself) {
  testkit::TestClient t;
  // A 401 is expected as unauthorized() with no detail, so its "{}" body plays no part in the
  // error.
  t.streaming->enqueue(
      {.status = 401, .headers = {}, .chunks = {"{}"}, .failure = nullptr, .holdOpen = false, .openFailure = nullptr});
  // The body arrives in two chunks, and the expected message is their concatenation.
  t.streaming->enqueue({.status = 403,
                        .headers = {},
                        .chunks = {"Not your ", "thread."},
                        .failure = nullptr,
                        .holdOpen = false,
                        .openFailure = nullptr});
  // The expected 429 error is built from the status and body alone, although the response also
  // carries a Retry-After header.
  t.streaming->enqueue({.status = 429,
                        .headers = {{"Retry-After", "5"}},
                        .chunks = {"slow"},
                        .failure = nullptr,
                        .holdOpen = false,
                        .openFailure = nullptr});
  // Same order as the enqueued responses, since each continueAsk call consumes the next one.
  const std::vector<OrvaleAPIError> expected = {
      OrvaleAPIError::unauthorized(), OrvaleAPIError::http(403, "Not your thread."), OrvaleAPIError::http(429, "slow")};
  for (const auto& error : expected) {
    SCOPED_TRACE(error.debugDescription());
    try {
      t.client.continueAsk("t", "u", "p", true);
      // Reached only if continueAsk returned normally, which means a stream was opened.
      ADD_FAILURE() << "a stream was opened";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e, error);
    }
  }
}

// Every reply comes with status 200, so a failure can only come from decoding. The catch accepts
// OrvaleAPIError only; any other exception escapes and fails the test.
TEST(AskRequests, RepliesThatDoNotDecodeFailAsDecoding) {
  // Several replies are near-misses of replies the shape test decodes. "{}" decodes as a status
  // but fails once it holds a synth object. Suggestions lack indexedSources. The document lacks
  // url. The save reply lacks alreadySaved. threads is null instead of an array. The last reply is
  // an empty body.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {R"({"synth":{"enabled":true}})", [](OrvaleClient& c) { c.askStatus(); }},
      {R"({"threads":null})", [](OrvaleClient& c) { c.askThreads(); }},
      {R"({"id":"t","title":"T","turnCount":1,"turns":[{"question":"Q"}]})", [](OrvaleClient& c) { c.askThread("t"); }},
      {R"({"suggestions":[]})", [](OrvaleClient& c) { c.askSuggestions(); }},
      {R"({"state":"ready","document":{"id":"d","url":"u","title":"T"}})",
       [](OrvaleClient& c) { c.summaryStatus("K"); }},
      {R"({"id":"d","title":"T","bodyMarkdown":"B"})", [](OrvaleClient& c) { c.askDocument("d"); }},
      {R"({"id":"d1","url":"u","kind":"note","title":"T","status":"draft","version":1,"createdSurface":"macos",)"
       R"("createdBy":"u","zoteroNoteConflict":false})",
       [](OrvaleClient& c) { c.saveAskTurn("t", "u"); }},
      {"", [](OrvaleClient& c) { c.askStatus(); }},
  };
  for (const auto& [reply, call] : calls) {
    SCOPED_TRACE(reply);
    // A fresh client for each reply, so scripted replies never queue behind one another.
    testkit::TestClient t;
    t.transport->reply(200, reply);
    try {
      call(t.client);
      // Reaching here means the reply decoded, which the case forbids.
      ADD_FAILURE() << "decoded";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

}  // namespace
}  // namespace orvale::api
