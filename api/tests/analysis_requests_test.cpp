// What the corpus analysis endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// Every expected URL is this analysis base followed by the path and query under test.
std::string analysisURL(const std::string& pathAndQuery) {
  return "https://orvale.test/api/library/analysis" + pathAndQuery;
}

// These are the smallest replies each decoder accepts, so every shape case can finish its call.
const std::string kAnalysisSummary = R"({"id":"c1","name":"N","description":"","itemCount":0,"analysedCount":0})";
const std::string kAnalysisDetail = R"({"corpus":)" + kAnalysisSummary + R"(,"items":[],"totals":{}})";
const std::string kAnalysisEstimate = R"({"items":[],"toRun":0,"totalEstimatedCostUsd":0})";
const std::string kAnalysisStarted = R"({"queued":0,"skipped":[]})";
const std::string kAnalysisPayloadReply = R"({"units":[],"entities":[],"mentions":[]})";
const std::string kAnalysisEvidence =
    R"({"entity":{"id":"e","name":"E","kind":"person","aliases":[],"mentions":0},"mentions":[]})";

// Each case names a call and gives the method, the full URL, the body (nullopt means none) and a
// canned reply.
std::vector<tests::RequestShapeCase> analysisShapeCases() {
  // Percent-encoding the slash, question mark, hash and percent sign keeps an id as one path
  // segment.
  const std::string odd = "a/b?c#d%e";
  const std::string oddSegment = "a%2Fb%3Fc%23d%25e";
  // The cases show that an absent connection adds no query, while an empty one still sends
  // "connection_id=". Mode or kind comes first in the query, then limit, then the connection, and
  // a "+" is sent as %2B.
  return {
      // --- corpora ---
      {"corpora without a connection", [](OrvaleClient& c) { c.corpora(); }, "GET", analysisURL("/corpora"),
       std::nullopt, R"({"corpora":[]})"},
      {"corpora with an empty connection", [](OrvaleClient& c) { c.corpora(""); }, "GET",
       analysisURL("/corpora?connection_id="), std::nullopt, R"({"corpora":[],"extra":1})"},
      {"create puts the connection in the query only",
       [](OrvaleClient& c) {
         // The connection goes only in the query, never in the body. Item keys are sent in the
         // order given, not sorted.
         c.createCorpus("Letters", {"K2", "K1"}, "p1");
       },
       "POST", analysisURL("/corpora?connection_id=p1"), R"({"name":"Letters","item_keys":["K2","K1"]})",
       kAnalysisSummary},
      {"create with no items", [](OrvaleClient& c) { c.createCorpus("", {}); }, "POST", analysisURL("/corpora"),
       R"({"name":"","item_keys":[]})", kAnalysisSummary},
      {"a corpus, its id one segment", [odd](OrvaleClient& c) { c.corpus(odd, "p1"); }, "GET",
       analysisURL("/corpora/" + oddSegment + "?connection_id=p1"), std::nullopt, kAnalysisDetail},
      {"update sends both texts", [](OrvaleClient& c) { c.updateCorpus("c1", "", ""); }, "PATCH",
       analysisURL("/corpora/c1"), R"({"name":"","description":""})", kAnalysisSummary},
      {"delete", [odd](OrvaleClient& c) { c.deleteCorpus(odd, ""); }, "DELETE",
       analysisURL("/corpora/" + oddSegment + "?connection_id="), std::nullopt, "null"},
      {"items with both lists empty", [](OrvaleClient& c) { c.updateCorpusItems("c1", {}, {}); }, "POST",
       analysisURL("/corpora/c1/items"), R"({"add":[],"remove":[]})", kAnalysisDetail},
      {"items added and removed",
       [](OrvaleClient& c) {
         c.updateCorpusItems("c1", {"A"}, {"B", "C"}, "p1");
       },
       "POST", analysisURL("/corpora/c1/items?connection_id=p1"), R"({"add":["A"],"remove":["B","C"]})",
       kAnalysisDetail},

      // --- estimates and starts ---
      {"an estimate sends the mode first, even empty", [](OrvaleClient& c) { c.corpusEstimate("c1", "", "p1"); }, "GET",
       analysisURL("/corpora/c1/analyse/estimate?mode=&connection_id=p1"), std::nullopt, kAnalysisEstimate},
      {"a mode holding + arrives intact", [](OrvaleClient& c) { c.corpusEstimate("c1", "deep+fast"); }, "GET",
       analysisURL("/corpora/c1/analyse/estimate?mode=deep%2Bfast"), std::nullopt, kAnalysisEstimate},
      {"a start sends the mode alone in the body", [](OrvaleClient& c) { c.analyseCorpus("c1", "full", "p1"); }, "POST",
       analysisURL("/corpora/c1/analyse?connection_id=p1"), R"({"mode":"full"})", kAnalysisStarted},
      {"a start without a connection has no query", [](OrvaleClient& c) { c.analyseCorpus("c1", ""); }, "POST",
       analysisURL("/corpora/c1/analyse"), R"({"mode":""})", kAnalysisStarted},

      // --- findings ---
      {"an item's analysis", [](OrvaleClient& c) { c.itemAnalysis("K 1"); }, "GET", analysisURL("/items/K%201"),
       std::nullopt, kAnalysisPayloadReply},
      {"evidence always limits to 500", [](OrvaleClient& c) { c.entityEvidence("e1"); }, "GET",
       analysisURL("/entities/e1?limit=500"), std::nullopt, kAnalysisEvidence},
      {"evidence with an empty connection", [](OrvaleClient& c) { c.entityEvidence("e1", ""); }, "GET",
       analysisURL("/entities/e1?limit=500&connection_id="), std::nullopt, kAnalysisEvidence},

      // --- views and merging ---
      {"entities with an empty kind", [](OrvaleClient& c) { c.corpusEntities("c1", ""); }, "GET",
       analysisURL("/corpora/c1/entities?kind=&limit=500"), std::nullopt, R"({"entities":[],"total":0})"},
      {"entities of a kind in a connection", [](OrvaleClient& c) { c.corpusEntities("c1", "place+org", "p1"); }, "GET",
       analysisURL("/corpora/c1/entities?kind=place%2Borg&limit=500&connection_id=p1"), std::nullopt,
       R"({"entities":[],"total":0})"},
      {"timeline", [](OrvaleClient& c) { c.corpusTimeline("c1"); }, "GET", analysisURL("/corpora/c1/timeline"),
       std::nullopt, R"({"units":[],"undated":0,"truncated":false})"},
      {"network", [](OrvaleClient& c) { c.corpusNetwork("c1", "p1"); }, "GET",
       analysisURL("/corpora/c1/network?connection_id=p1"), std::nullopt,
       R"({"nodes":[],"edges":[],"truncated":false})"},
      {"proposals", [](OrvaleClient& c) { c.corpusProposals("c1"); }, "GET", analysisURL("/corpora/c1/proposals"),
       std::nullopt, R"({"proposals":[]})"},
      {"merge sends keep and drop, the same id too", [](OrvaleClient& c) { c.mergeAnalysisEntities("e1", "e1", "p1"); },
       "POST", analysisURL("/merge?connection_id=p1"), R"({"keep":"e1","drop":"e1"})", "[]"},
  };
}

// Runs every shape case through the shared request-shape check.
TEST(AnalysisRequests, EveryOperationSendsItsShape) { tests::expectRequestShapes(analysisShapeCases()); }

// Ids of ".", ".." or the empty string throw InvalidRequestError before anything reaches the
// transport, so the request count stays 0.
TEST(AnalysisRequests, UnusableIdentifiersAndMissingTokensSendNothing) {
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> refused = {
      {"read .", [](OrvaleClient& c) { c.corpus("."); }},
      {"delete empty", [](OrvaleClient& c) { c.deleteCorpus(""); }},
      {"items ..", [](OrvaleClient& c) { c.updateCorpusItems("..", {}, {}); }},
      {"item analysis empty", [](OrvaleClient& c) { c.itemAnalysis(""); }},
      {"evidence .", [](OrvaleClient& c) { c.entityEvidence("."); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    TestClient t;
    EXPECT_THROW(call(t.client), InvalidRequestError);
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
  // Without a token the call fails as notSignedIn, again without sending a request.
  TestClient t;
  t.token = std::nullopt;
  try {
    t.client.corpora();
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
  }
  EXPECT_EQ(t.transport->requestCount(), 0u);
}

// Returns the error kind the call throws. If nothing is thrown it records a test failure and
// returns http.
OrvaleAPIError::Case analysisFailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const OrvaleAPIError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "expected a failure";
  return OrvaleAPIError::Case::http;
}

// Delete and merge accept any well-formed JSON reply, whatever its type. Two replies are queued,
// one for each call.
TEST(AnalysisRequests, DeleteAndMergeNeedSomeJSONAndEnvelopesAreRequired) {
  for (const std::string reply : {"{}", "null", "[]", "\"x\"", "3"}) {
    SCOPED_TRACE(reply);
    TestClient t;
    t.transport->reply(200, reply);
    t.transport->reply(200, reply);
    EXPECT_NO_THROW(t.client.deleteCorpus("c1"));
    EXPECT_NO_THROW(t.client.mergeAnalysisEntities("a", "b"));
  }
  // An empty body, text that is not JSON, and an array nested 300 levels deep all fail as decoding
  // errors. The 204 status on the first reply does not excuse the empty body.
  const std::vector<std::string> unusable = {"", "not json", std::string(300, '[') + std::string(300, ']')};
  for (const auto& reply : unusable) {
    SCOPED_TRACE(reply.substr(0, 10));
    TestClient t;
    t.transport->reply(204, reply);
    t.transport->reply(200, reply);
    EXPECT_EQ(analysisFailureOf([&] { t.client.deleteCorpus("c1"); }), OrvaleAPIError::Case::decoding);
    EXPECT_EQ(analysisFailureOf([&] { t.client.mergeAnalysisEntities("a", "b"); }), OrvaleAPIError::Case::decoding);
  }
  TestClient t;
  // Corpora and proposals expect an object wrapping their list, so a bare array fails to decode. A
  // start reply without skipped fails the same way.
  t.transport->reply(200, "[]");
  EXPECT_EQ(analysisFailureOf([&] { t.client.corpora(); }), OrvaleAPIError::Case::decoding);
  t.transport->reply(200, "[]");
  EXPECT_EQ(analysisFailureOf([&] { t.client.corpusProposals("c1"); }), OrvaleAPIError::Case::decoding);
  t.transport->reply(200, R"({"queued":1})");
  EXPECT_EQ(analysisFailureOf([&] { t.client.analyseCorpus("c1", "m"); }), OrvaleAPIError::Case::decoding);
}

}  // namespace
}  // namespace orvale::api
