/*
 * Tests the search-everywhere and project-opened calls made through a TestClient. It checks the
 * URL, method, headers and timeout each one sends, and that projectOpened judges only the status
 * while refusing identifiers that would address another resource. It also checks how
 * SearchEverywhereReply and its hits decode, encode, filter empty groups and hash.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

// Query values are percent-encoded exactly as passed: spaces become %20 and & becomes %26, with no
// trimming. The limit is sent as given, even 0 or -1. connection_id comes last whenever it is
// passed, even empty. The project identifier is encoded as a single path segment, so "/", "?" and
// ".." cannot change the path.
TEST(SearchEndpoints, RequestShapes) {
  struct Case {
    const char* name;
    std::function<void(OrvaleClient&)> call;
    std::string method, url;
  };
  const std::vector<Case> cases = {
      {"empty query still sends q", [](OrvaleClient& c) { c.searchEverywhere("", 20); }, "GET",
       "https://orvale.test/api/search?q=&limit=20"},
      {"query exactly as passed", [](OrvaleClient& c) { c.searchEverywhere(" Tax roll & co ", 5); }, "GET",
       "https://orvale.test/api/search?q=%20Tax%20roll%20%26%20co%20&limit=5"},
      {"connection id last", [](OrvaleClient& c) { c.searchEverywhere("x", 0, "conn/1"); }, "GET",
       "https://orvale.test/api/search?q=x&limit=0&connection_id=conn%2F1"},
      {"empty connection id is still sent", [](OrvaleClient& c) { c.searchEverywhere("x", -1, ""); }, "GET",
       "https://orvale.test/api/search?q=x&limit=-1&connection_id="},
      {"project opened", [](OrvaleClient& c) { c.projectOpened("p1"); }, "POST",
       "https://orvale.test/api/connections/p1/opened"},
      {"identifier is one encoded segment", [](OrvaleClient& c) { c.projectOpened("a b/../c?d"); }, "POST",
       "https://orvale.test/api/connections/a%20b%2F..%2Fc%3Fd/opened"},
  };
  for (const Case& c : cases) {
    testkit::TestClient t;
    t.client.setProject("proj-9");
    // Every case gets the same search-shaped reply; projectOpened ignores it, while the search
    // calls can decode it.
    t.transport->reply(200, R"({"query":"","groups":[]})");
    c.call(t.client);
    const HTTPRequest sent = t.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method) << c.name;
    EXPECT_EQ(sent.url, c.url) << c.name;
    // Every call must send no body and no Content-Type, plus the bearer token, the project header
    // from setProject and a 60-second timeout.
    EXPECT_FALSE(sent.body) << c.name;
    EXPECT_FALSE(sent.headers.contains("Content-Type")) << c.name;
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok") << c.name;
    EXPECT_EQ(sent.headers.get("X-Orvale-Project"), "proj-9") << c.name;
    EXPECT_EQ(sent.timeout, 60) << c.name;
  }
}

TEST(SearchEndpoints, ProjectOpenedIgnoresTheBodyButJudgesTheStatus) {
  testkit::TestClient t;
  t.transport->reply(204, "");
  // Any 2xx passes whatever the body holds, while 404 raises an http error carrying its status.
  EXPECT_NO_THROW(t.client.projectOpened("p1"));
  t.transport->reply(200, "not json");
  EXPECT_NO_THROW(t.client.projectOpened("p1"));
  t.transport->reply(404, R"({"detail":"no such connection"})");
  try {
    t.client.projectOpened("p1");
    ADD_FAILURE() << "no error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
  // Identifiers that would address another resource go nowhere.
  for (const char* id : {"", ".", ".."}) EXPECT_THROW(t.client.projectOpened(id), InvalidRequestError) << id;
  EXPECT_EQ(t.transport->requestCount(), 3u);
}

TEST(SearchEverywhereReply, Decoding) {
  const auto reply = decodeJSON<SearchEverywhereReply>(R"({"query":"folio","groups":[
      {"kind":"items","results":[{"id":"i1","title":"Letter","detail":"1790","updatedAt":"2024-05-01T10:00:00Z"},
                                 {"id":"i2","title":null}]},
      {"kind":"manuscripts","results":[]}]})");
  // A null title and a missing detail decode as empty strings, and a missing updatedAt as nullopt.
  EXPECT_EQ(reply, (SearchEverywhereReply{
                       "folio",
                       {{"items", {{"i1", "Letter", "1790", "2024-05-01T10:00:00Z"}, {"i2", "", "", std::nullopt}}},
                        {"manuscripts", {}}}}));
  // query, groups, kind, results and id are required, and results may not be null. A title, detail
  // or updatedAt of the wrong type throws DecodingError, even a numeric timestamp.
  for (const char* bad : {
           R"({"groups":[]})",
           R"({"query":"q"})",
           R"({"query":"q","groups":[{"kind":"items"}]})",
           R"({"query":"q","groups":[{"kind":"items","results":null}]})",
           R"({"query":"q","groups":[{"results":[]}]})",
           R"({"query":"q","groups":[{"kind":"items","results":[{"title":"no id"}]}]})",
           R"({"query":"q","groups":[{"kind":"items","results":[{"id":"i","title":5}]}]})",
           R"({"query":"q","groups":[{"kind":"items","results":[{"id":"i","detail":[]}]}]})",
           R"({"query":"q","groups":[{"kind":"items","results":[{"id":"i","updatedAt":1714557600}]}]})",
       })
    EXPECT_THROW(decodeJSON<SearchEverywhereReply>(bad), DecodingError) << bad;
}

TEST(SearchEverywhereReply, EncodesInWireOrder) {
  const SearchEverywhereReply reply{"q", {{"items", {{"i1", "T", "D", std::nullopt}, {"i2", "", "", "later"}}}}};
  // Keys are written in wire order, updatedAt is left out only when absent, and empty title and
  // detail are still written. The round trip gives back an equal value.
  EXPECT_EQ(encodeJSON(reply),
            R"({"query":"q","groups":[{"kind":"items","results":[{"id":"i1","title":"T","detail":"D"},)"
            R"({"id":"i2","title":"","detail":"","updatedAt":"later"}]}]})");
  EXPECT_EQ(decodeJSON<SearchEverywhereReply>(encodeJSON(reply)), reply);
}

TEST(SearchEverywhereReply, NonEmptyKeepsReplyOrder) {
  const SearchEverywhereHit hit{"h", "", "", std::nullopt};
  const SearchEverywhereReply reply{"q", {{"a", {hit, hit, hit}}, {"b", {}}, {"c", {hit}}}};
  // Groups with no results are dropped and the rest keep the reply's order.
  const auto groups = reply.nonEmpty();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].kind, "a");
  EXPECT_EQ(groups[1].kind, "c");
}

TEST(SearchEverywhereHit, HashesOverAllFields) {
  const std::unordered_set<SearchEverywhereHit> hits{{"i", "t", "d", std::nullopt}, {"i", "t", "d", std::nullopt},
                                                     {"i", "t", "d", ""},           {"i", "t", "", std::nullopt},
                                                     {"i", "", "d", std::nullopt},  {"j", "t", "d", std::nullopt}};
  // Only the identical pair collapses, so six hits give five. An empty updatedAt counts as
  // different from an absent one.
  EXPECT_EQ(hits.size(), 5u);
}

}  // namespace
}  // namespace orvale::api
