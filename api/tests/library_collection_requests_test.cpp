// What the item listing, tag and collection endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

std::string collectionsURL(const std::string& pathAndQuery) { return "https://orvale.test" + pathAndQuery; }

struct CollectionRequestCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  std::optional<std::string> body;
  int status;
  std::string reply;
};

const std::string kPage = R"({"count":0,"start":0,"total":0,"items":[]})";
const std::string kTags = R"({"count":0,"total":0,"start":0,"tags":[]})";
const std::string kMembership = R"({"collection":"C"})";

std::vector<CollectionRequestCase> collectionRequestCases() {
  LibraryQuery filtered;
  filtered.collectionKey = "C1";
  filtered.conditions = {{LibraryCondition::Field::title, LibraryCondition::Op::contains, "C++"}};
  return {
      {"items by the default query", [](OrvaleClient& c) { c.libraryItems({}); }, "GET",
       collectionsURL("/api/library/items?sort=dateModified&direction=desc&start=0&limit=50"), std::nullopt, 200, kPage},
      {"items with an empty connection last", [=](OrvaleClient& c) { c.libraryItems(filtered, ""); }, "GET",
       collectionsURL("/api/library/items?collection_key=C1&cond=title%3Acontains%3AC%2B%2B&sort=dateModified&"
                      "direction=desc&start=0&limit=50&connection_id="),
       std::nullopt, 200, kPage},
      {"tags without a search", [](OrvaleClient& c) { c.libraryTags("", 20); }, "GET",
       collectionsURL("/api/library/tags?limit=20"), std::nullopt, 200, kTags},
      {"tags with a spaced search and a connection", [](OrvaleClient& c) { c.libraryTags(" ink ", 5, "p1"); }, "GET",
       collectionsURL("/api/library/tags?limit=5&query=%20ink%20&connection_id=p1"), std::nullopt, 200, kTags},
      {"collections", [](OrvaleClient& c) { c.libraryCollections(""); }, "GET",
       collectionsURL("/api/library/collections?connection_id="), std::nullopt, 200,
       R"({"count":0,"collections":[]})"},
      {"a top-level collection", [](OrvaleClient& c) { c.createCollection(" Letters "); }, "POST",
       collectionsURL("/api/library/collections"), R"({"name":" Letters "})", 200, R"({"created":"C","name":"N"})"},
      {"a child with an empty parent key and a connection",
       [](OrvaleClient& c) { c.createCollection("N", "", "p1"); }, "POST", collectionsURL("/api/library/collections"),
       R"({"name":"N","parent_collection_key":"","connection_id":"p1"})", 200, R"({"created":"C","name":"N"})"},
      {"rename", [](OrvaleClient& c) { c.renameCollection("C/1", "New", "p1"); }, "PATCH",
       collectionsURL("/api/library/collections/C%2F1"), R"({"name":"New","connection_id":"p1"})", 204, ""},
      {"move to the top level", [](OrvaleClient& c) { c.moveCollection("C1", std::nullopt); }, "PATCH",
       collectionsURL("/api/library/collections/C1"), R"({"parent_collection_key":""})", 204, ""},
      {"move under another", [](OrvaleClient& c) { c.moveCollection("C1", "P", ""); }, "PATCH",
       collectionsURL("/api/library/collections/C1"), R"({"parent_collection_key":"P","connection_id":""})", 200,
       "not JSON"},
      {"delete", [](OrvaleClient& c) { c.deleteCollection("C1", "p1"); }, "DELETE",
       collectionsURL("/api/library/collections/C1?connection_id=p1"), std::nullopt, 204, ""},
      {"add nothing", [](OrvaleClient& c) { c.addToCollection("C1", {}); }, "POST",
       collectionsURL("/api/library/collections/C1/items"), R"({"item_keys":[]})", 200, kMembership},
      {"remove in order with duplicates",
       [](OrvaleClient& c) { c.removeFromCollection("C1", {"B", "A", "B"}, "p1"); }, "POST",
       collectionsURL("/api/library/collections/C1/items/remove"), R"({"item_keys":["B","A","B"],"connection_id":"p1"})",
       200, kMembership},
  };
}

TEST(LibraryCollectionRequests, EveryEndpointSendsItsDocumentedShape) {
  for (const auto& c : collectionRequestCases()) {
    SCOPED_TRACE(c.name);
    TestClient t;
    t.transport->reply(c.status, c.reply);
    ASSERT_NO_THROW(c.call(t.client));
    ASSERT_EQ(t.transport->requestCount(), 1u);
    auto sent = t.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.headers.get("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  }
}

TEST(LibraryCollectionRequests, NothingIsSentWithoutATokenOrWithAnUnusableKey) {
  for (const auto& c : collectionRequestCases()) {
    SCOPED_TRACE(c.name);
    TestClient t;
    t.token.reset();
    try {
      c.call(t.client);
      ADD_FAILURE() << "expected notSignedIn";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
    }
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [](OrvaleClient& c) { c.renameCollection("", "N"); },
           [](OrvaleClient& c) { c.deleteCollection(""); },
           [](OrvaleClient& c) { c.moveCollection("..", std::nullopt); },
           [](OrvaleClient& c) { c.addToCollection(".", {"A"}); },
       }) {
    TestClient t;
    t.token.reset();  // the key is refused before the token is asked
    EXPECT_THROW(call(t.client), InvalidRequestError);
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
}

TEST(LibraryCollectionRequests, RefusalsAndMissingCounts) {
  TestClient t;
  t.transport->reply(404, R"({"detail":"No such collection"})");
  try {
    t.client.deleteCollection("C1");
    FAIL() << "expected http 404";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
  t.transport->reply(200, R"({"collections":[]})");
  EXPECT_THROW(t.client.libraryCollections(), OrvaleAPIError) << "count is required though dropped";
  t.transport->reply(200, R"({"count":1,"start":0,"tags":["a"]})");
  EXPECT_THROW(t.client.libraryTags("", 10), OrvaleAPIError) << "total is required";
}

}  // namespace
}  // namespace orvale::api
