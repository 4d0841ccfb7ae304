// What the item listing, tag and collection endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>

#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// Every expected URL is absolute on the test host, so a case matches only if the client's path,
// query and parameter order match it exactly.
std::string collectionsURL(const std::string& pathAndQuery) { return "https://orvale.test" + pathAndQuery; }

// These are minimal reply bodies that decode. The page has the four keys a search reply requires,
// and the tags body has the four keys a tags reply requires.
const std::string kPage = R"({"count":0,"start":0,"total":0,"items":[]})";
const std::string kTags = R"({"count":0,"total":0,"start":0,"tags":[]})";
// Only "collection" is given, which is enough because the other membership fields are optional.
const std::string kMembership = R"({"collection":"C"})";

// Each case lists a name, the client call, the method, the full URL, the optional JSON body, the
// reply body and the reply status. The list is rebuilt for each test, because both the shape check
// and the no-token check use it.
std::vector<tests::RequestShapeCase> collectionRequestCases() {
  LibraryQuery filtered;
  filtered.collectionKey = "C1";
  // The condition value "C++" must leave as C%2B%2B, with its colons as %3A. An unescaped '+' in a
  // query string reads as a space.
  filtered.conditions = {{LibraryCondition::Field::title, LibraryCondition::Op::contains, "C++"}};
  return {
      {"items by the default query", [](OrvaleClient& c) { c.libraryItems({}); }, "GET",
       collectionsURL("/api/library/items?sort=dateModified&direction=desc&start=0&limit=50"), std::nullopt, kPage,
       200},
      {"items with an empty connection last", [=](OrvaleClient& c) { c.libraryItems(filtered, ""); }, "GET",
       collectionsURL("/api/library/items?collection_key=C1&cond=title%3Acontains%3AC%2B%2B&sort=dateModified&"
                      "direction=desc&start=0&limit=50&connection_id="),
       std::nullopt, kPage, 200},
      {"tags without a search", [](OrvaleClient& c) { c.libraryTags("", 20); }, "GET",
       collectionsURL("/api/library/tags?limit=20"), std::nullopt, kTags, 200},
      {"tags with a spaced search and a connection", [](OrvaleClient& c) { c.libraryTags(" ink ", 5, "p1"); }, "GET",
       collectionsURL("/api/library/tags?limit=5&query=%20ink%20&connection_id=p1"), std::nullopt, kTags, 200},
      {"collections", [](OrvaleClient& c) { c.libraryCollections(""); }, "GET",
       collectionsURL("/api/library/collections?connection_id="), std::nullopt, R"({"count":0,"collections":[]})", 200},
      {"a top-level collection", [](OrvaleClient& c) { c.createCollection(" Letters "); }, "POST",
       collectionsURL("/api/library/collections"), R"({"name":" Letters "})", R"({"created":"C","name":"N"})", 200},
      {"a child with an empty parent key and a connection", [](OrvaleClient& c) { c.createCollection("N", "", "p1"); },
       "POST", collectionsURL("/api/library/collections"),
       R"({"name":"N","parent_collection_key":"","connection_id":"p1"})", R"({"created":"C","name":"N"})", 200},
      {"rename", [](OrvaleClient& c) { c.renameCollection("C/1", "New", "p1"); }, "PATCH",
       collectionsURL("/api/library/collections/C%2F1"), R"({"name":"New","connection_id":"p1"})", "", 204},
      {"move to the top level", [](OrvaleClient& c) { c.moveCollection("C1", std::nullopt); }, "PATCH",
       collectionsURL("/api/library/collections/C1"), R"({"parent_collection_key":""})", "", 204},
      {"move under another", [](OrvaleClient& c) { c.moveCollection("C1", "P", ""); }, "PATCH",
       collectionsURL("/api/library/collections/C1"), R"({"parent_collection_key":"P","connection_id":""})", "not JSON",
       200},
      {"delete", [](OrvaleClient& c) { c.deleteCollection("C1", "p1"); }, "DELETE",
       collectionsURL("/api/library/collections/C1?connection_id=p1"), std::nullopt, "", 204},
      {"add nothing", [](OrvaleClient& c) { c.addToCollection("C1", {}); }, "POST",
       collectionsURL("/api/library/collections/C1/items"), R"({"item_keys":[]})", kMembership, 200},
      {"remove in order with duplicates",
       [](OrvaleClient& c) {
         // The keys go out in call order with the duplicate kept, so item_keys holds B, A, B
         // rather than a sorted or deduplicated set.
         c.removeFromCollection("C1", {"B", "A", "B"}, "p1");
       },
       "POST", collectionsURL("/api/library/collections/C1/items/remove"),
       R"({"item_keys":["B","A","B"],"connection_id":"p1"})", kMembership, 200},
  };
}

// All cases from collectionRequestCases are handed to the shared shape helper.
TEST(LibraryCollectionRequests, EveryEndpointSendsItsDocumentedShape) {
  tests::expectRequestShapes(collectionRequestCases());
}

TEST(LibraryCollectionRequests, NothingIsSentWithoutATokenOrWithAnUnusableKey) {
  tests::expectNothingSentWithoutAToken(collectionRequestCases());

  // Each call names a collection key of "", "." or "..". Such a key cannot stand as one path
  // segment, so the call must fail with InvalidRequestError before any request exists.
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [](OrvaleClient& c) { c.renameCollection("", "N"); },
           [](OrvaleClient& c) { c.deleteCollection(""); },
           [](OrvaleClient& c) { c.moveCollection("..", std::nullopt); },
           [](OrvaleClient& c) { c.addToCollection(".", {"A"}); },
       }) {
    // A fresh client for each call keeps every requestCount starting at zero.
    TestClient t;
    t.token.reset();  // the key is refused before the token is asked
    // With no token present, getting InvalidRequestError rather than a token failure shows the key
    // check runs first.
    EXPECT_THROW(call(t.client), InvalidRequestError);
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
}

TEST(LibraryCollectionRequests, RefusalsAndMissingCounts) {
  TestClient t;
  // The 404 reply has a detail body. deleteCollection must raise it as an http-kind OrvaleAPIError
  // carrying the status.
  t.transport->reply(404, R"({"detail":"No such collection"})");
  try {
    t.client.deleteCollection("C1");
    // This is reached only if deleteCollection returned normally.
    FAIL() << "expected http 404";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
  // libraryCollections hands back the collection list itself, as the loopback test uses it. A
  // reply without "count" must still fail to decode.
  t.transport->reply(200, R"({"collections":[]})");
  EXPECT_THROW(t.client.libraryCollections(), OrvaleAPIError) << "count is required though dropped";
  // This tags reply has count, start and tags but no total.
  t.transport->reply(200, R"({"count":1,"start":0,"tags":["a"]})");
  EXPECT_THROW(t.client.libraryTags("", 10), OrvaleAPIError) << "total is required";
}

}  // namespace
}  // namespace orvale::api
