// What the reading endpoints put on the wire.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Checks the requests that the reading endpoints build: method, target URL with its query in a
// fixed order, and body. It also checks the calls that are refused before a token is fetched, and
// replies whose shape breaks the decoding rules. Document reads clamp offset to at least 0 and
// limit to the range 1 to 500, then append unit, style and connection_id in that order. Sequence
// reads turn each address kind into its own query items; the library address drops start and
// limit. The shared helpers run each case against a test client and compare what it sends.
std::string readingURL(const std::string& pathAndQuery) {
  return "https://orvale.test/api/library/reading" + pathAndQuery;
}

LibraryQuery readingQuery(std::string q, std::int64_t start) {
  LibraryQuery query;
  query.q = std::move(q);
  query.start = start;
  return query;
}

TEST(ReadingRequests, DocumentsAndSequences) {
  // Both factories return closures that capture by value, so every case owns its arguments after
  // the factory returns.
  const auto doc = [](std::string key, std::optional<std::int64_t> unit, std::string style, std::int64_t offset,
                      std::int64_t limit, std::optional<std::string> connection) {
    return [=](OrvaleClient& c) { c.readingDocument(key, unit, style, offset, limit, connection); };
  };
  const auto seq = [](ReadingAddress address, std::optional<std::string> connection) {
    return [=](OrvaleClient& c) { c.readingSequence(address, connection); };
  };
  LibraryQuery unsorted;  // no item of its own
  unsorted.sort.clear();
  unsorted.direction.clear();
  // 500 keys, the first one empty, then a 501st key "C,D". That key would be refused for its
  // comma, so the request succeeds only if keys past the cap are never checked.
  std::vector<std::string> pastTheCap{"", "A"};
  pastTheCap.resize(ReadingAddress::selectionCap, "B");
  pastTheCap.push_back("C,D");
  // The empty first key leaves nothing before the first encoded comma. The 498 keys at indices 2
  // to 499 each add "%2CB".
  std::string sentPastTheCap = "%2CA";
  for (std::size_t i = 2; i < ReadingAddress::selectionCap; ++i) sentPastTheCap += "%2CB";
  // "a/b" is sent as a%2Fb, "c 1" as c%201 and "a&b" as a%26b. An empty connection still adds an
  // empty connection_id. The library case gets sort dateModified and direction desc as its
  // defaults and leaves out its start of 9.
  tests::expectRequestShapes({
      {"offset raised to 0, limit 0 to 1", doc("K1", std::nullopt, "", -5, 0, std::nullopt), "GET",
       readingURL("/items/K1?offset=0&limit=1"), std::nullopt, "{}"},
      {"limit 1000 to 500", doc("K1", std::nullopt, "", 0, 1000, std::nullopt), "GET",
       readingURL("/items/K1?offset=0&limit=500"), std::nullopt, "{}"},
      {"limit 500 kept", doc("K1", std::nullopt, "", 7, 500, std::nullopt), "GET",
       readingURL("/items/K1?offset=7&limit=500"), std::nullopt, "{}"},
      {"limit -3 to 1", doc("K1", std::nullopt, "", 0, -3, std::nullopt), "GET",
       readingURL("/items/K1?offset=0&limit=1"), std::nullopt, "{}"},
      {"unit 0 before the style, the connection last", doc("a/b", 0, "plain", 200, 200, ""), "GET",
       readingURL("/items/a%2Fb?offset=200&limit=200&unit=0&style=plain&connection_id="), std::nullopt, "{}"},
      {"a negative unit is sent", doc("K1", -2, "", 0, 200, "p1"), "GET",
       readingURL("/items/K1?offset=0&limit=200&unit=-2&connection_id=p1"), std::nullopt, "{}"},
      {"an empty library query has no query", seq(ReadingAddress::library(unsorted), std::nullopt), "GET",
       readingURL("/sequence"), std::nullopt, "{}"},
      {"an empty connection alone", seq(ReadingAddress::library(unsorted), ""), "GET",
       readingURL("/sequence?connection_id="), std::nullopt, "{}"},
      {"a selection keeps empty places; a key past the cap is neither sent nor looked at",
       seq(ReadingAddress::selection(pastTheCap), std::nullopt), "GET", readingURL("/sequence?keys=" + sentPastTheCap),
       std::nullopt, "{}"},
      {"a selection, its keys joined", seq(ReadingAddress::selection({"A", "B"}, "title", ""), "p1"), "GET",
       readingURL("/sequence?keys=A%2CB&sort=title&connection_id=p1"), std::nullopt, "{}"},
      {"a corpus", seq(ReadingAddress::corpus({"c 1", ReadingCorpusAddress::Grain::unit}), std::nullopt), "GET",
       readingURL("/sequence?corpus_id=c%201&grain=unit"), std::nullopt, "{}"},
      {"a library query", seq(ReadingAddress::library(readingQuery("a&b", 9)), std::nullopt), "GET",
       readingURL("/sequence?q=a%26b&sort=dateModified&direction=desc"), std::nullopt, "{}"},
  });
}

TEST(ReadingRequests, RefusedKeysAndMissingTokensSendNothing) {
  // The keys "", "." and ".." are refused with InvalidRequestError before any token is asked for.
  for (const std::string key : {"", ".", ".."}) {
    SCOPED_TRACE(key);
    tests::expectRefusedBeforeToken<InvalidRequestError>(
        [key](OrvaleClient& c) { c.readingDocument(key, std::nullopt, "", 0, 200); });
  }
  // Addresses that name nothing to read, and a key that would read as two.
  const std::vector<std::pair<std::string, ReadingAddress>> addresses = {
      {"an item with an empty key", ReadingAddress::item("")},
      {"a selection of no keys", ReadingAddress::selection({}, "title", "asc")},
      {"a selection of one empty key", ReadingAddress::selection({""})},
      {"a key holding a comma", ReadingAddress::selection({"A", "B,C"})},
      {"a key that is only a comma", ReadingAddress::selection({","})},
      {"a corpus without an id", ReadingAddress::corpus({"", ReadingCorpusAddress::Grain::unit})},
  };
  // Each address is tried with no connection and with an empty one, so the refusal never depends
  // on the connection.
  for (const auto& [name, address] : addresses) {
    SCOPED_TRACE(name);
    for (const std::optional<std::string>& connection : {std::optional<std::string>(), std::optional<std::string>("")})
      tests::expectRefusedBeforeToken<InvalidRequestError>(
          [&address, &connection](OrvaleClient& c) { c.readingSequence(address, connection); });
  }
  // Without a token, neither call sends anything.
  tests::expectNothingSentWithoutAToken({
      {"document", [](OrvaleClient& c) { c.readingDocument("K1", std::nullopt, "", 0, 200); }, "GET", "", std::nullopt,
       ""},
      {"sequence", [](OrvaleClient& c) { c.readingSequence(ReadingAddress::item("K1")); }, "GET", "", std::nullopt, ""},
  });
}

TEST(ReadingRequests, RepliesThatBreakTheRulesFailWithDecoding) {
  // A block without an id, a source without a kind, a top-level array, entries given as an object
  // and truncated given as text must each fail as a decoding error.
  const tests::DecodingFailureCases cases = {
      {R"({"blocks":[{"kind":"p"}]})", [](OrvaleClient& c) { c.readingDocument("K", std::nullopt, "", 0, 1); }},
      {R"({"source":{}})", [](OrvaleClient& c) { c.readingDocument("K", std::nullopt, "", 0, 1); }},
      {"[]", [](OrvaleClient& c) { c.readingDocument("K", std::nullopt, "", 0, 1); }},
      {R"({"entries":{}})", [](OrvaleClient& c) { c.readingSequence(ReadingAddress::item("K")); }},
      {R"({"truncated":"no"})", [](OrvaleClient& c) { c.readingSequence(ReadingAddress::item("K")); }},
  };
  tests::expectDecodingFailures(cases);
}

}  // namespace
}  // namespace orvale::api
