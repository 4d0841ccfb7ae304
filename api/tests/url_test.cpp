/*
 * Tests for the URL helpers in one module. They cover splitting a URL into parts, comparing
 * origins, resolving a reference against a base URL, percent-decoding, and reading query items.
 * Each test calls a helper on literal URLs and compares the result field by field or as a whole
 * value. Empty optionals are used to tell "absent" apart from "empty", both in query strings and
 * in single query items.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orvale/api/url.hpp"

namespace orvale::api {
namespace {

// An empty optional means there is no '?', while "" means a bare '?'. A '?' inside the fragment
// does not start a query, and the query comes back undecoded.
TEST(URLParsing, QueryIsNoneWithoutQuestionMarkAndEmptyAfterABareOne) {
  EXPECT_EQ(parseURL("https://app.orvale.test/x")->query, std::nullopt);
  EXPECT_EQ(parseURL("https://app.orvale.test/x?")->query, "");
  EXPECT_EQ(parseURL("https://app.orvale.test/x#a?b")->query, std::nullopt);
  EXPECT_EQ(parseURL("https://app.orvale.test/x?a=%41+b#f")->query, "a=%41+b");
}

// Scheme and host keep their case, dot segments and escapes stay in the path, and user info is
// dropped. A URL is refused if it lacks "//", is relative, or contains a space, a non-ASCII byte
// or a control character.
TEST(URLParsing, AsWrittenKeepsCaseAndPathOfAnyScheme) {
  struct Case {
    const char* url;
    std::optional<URLParts> expected;
  };
  const Case cases[] = {
      {"orvale://auth/callback?state=s&code=c", URLParts{"orvale", "auth", {}, "/callback", "state=s&code=c"}},
      {"ORVALE://Auth/callback/", URLParts{"ORVALE", "Auth", {}, "/callback/", {}}},
      {"orvale://auth/a/../callback#x?y", URLParts{"orvale", "auth", {}, "/a/../callback", {}}},
      {"orvale://user@auth:99/%63allback?", URLParts{"orvale", "auth", 99, "/%63allback", ""}},
      {"orvale:auth/callback?state=s", std::nullopt},
      {"auth/callback", std::nullopt},
      {"orvale://auth/callback?code=a b", std::nullopt},
      {"orvale://auth/caf\xc3\xa9", std::nullopt},
      {"orvale://auth/callback\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = parseURLAsWritten(c.url);
    // ASSERT ends the test when only the parse succeeded, so c.expected is never dereferenced
    // while it is empty.
    ASSERT_EQ(parts.has_value(), c.expected.has_value()) << c.url;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.expected->scheme) << c.url;
    EXPECT_EQ(parts->host, c.expected->host) << c.url;
    EXPECT_EQ(parts->port, c.expected->port) << c.url;
    EXPECT_EQ(parts->path, c.expected->path) << c.url;
    EXPECT_EQ(parts->query, c.expected->query) << c.url;
  }
}

// Scheme, host and port must all match exactly. A host that merely starts with the expected host
// does not match, and an empty URL never matches, not even an empty one.
TEST(URLParsing, SameOriginNeedsSchemeHostAndPort) {
  constexpr const char* kWeb = "https://app.orvale.test";
  EXPECT_TRUE(isSameOrigin("https://app.orvale.test/x?y#z", kWeb));
  EXPECT_TRUE(isSameOrigin("http://127.0.0.1:8080/a", "http://127.0.0.1:8080"));
  EXPECT_FALSE(isSameOrigin("http://127.0.0.1:8081/a", "http://127.0.0.1:8080"));
  EXPECT_FALSE(isSameOrigin("http://app.orvale.test/", kWeb));
  EXPECT_FALSE(isSameOrigin("https://app.orvale.test.evil.test/", kWeb));
  EXPECT_FALSE(isSameOrigin("about:blank", kWeb));
  EXPECT_FALSE(isSameOrigin("", kWeb));
  EXPECT_FALSE(isSameOrigin("", ""));
}

// Dot segments are removed and cannot climb above the root. A reference starting with "//"
// replaces the host, and a base URL with no scheme gives no result.
TEST(URLParsing, ResolveReference) {
  struct Case {
    const char* base;
    const char* reference;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // An absolute path replaces the base URL's path; its port stays.
      {"http://127.0.0.1:9/v2", "/api/auth/macos/exchange", "http://127.0.0.1:9/api/auth/macos/exchange"},
      {"https://app.orvale.test/a/b", "/x?q=a%20b", "https://app.orvale.test/x?q=a%20b"},
      {"https://app.orvale.test/a/b", "/a/./b/../c", "https://app.orvale.test/a/c"},
      {"https://app.orvale.test/a/b", "/../../etc", "https://app.orvale.test/etc"},
      {"https://app.orvale.test/a/b", "c", "https://app.orvale.test/a/c"},
      {"https://app.orvale.test/a/b", "//evil.test/x", "https://evil.test/x"},
      {"https://app.orvale.test/a/b", "https://other.test/", "https://other.test/"},
      // An empty reference is the base URL itself, a fragment alone changes only the fragment.
      {"https://app.orvale.test/a/b?q=1#f", "", "https://app.orvale.test/a/b?q=1"},
      {"https://app.orvale.test/a/b?q=1#f", "#top", "https://app.orvale.test/a/b?q=1#top"},
      {"no base", "/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveReference(c.base, c.reference), c.expected) << c.reference;
}

// '+' stays a plus, not a space, and the hex digits may be either case. A malformed or truncated
// escape is kept as written. "%00" gives one NUL byte.
TEST(URLQuery, PercentDecodeKeepsPlusAndMalformedEscapes) {
  EXPECT_EQ(percentDecode("a%20b+c%2Bd"), "a b+c+d");
  EXPECT_EQ(percentDecode("%e2%82%AC"), "\xe2\x82\xac");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%4"), "%4");
  EXPECT_EQ(percentDecode("%zz%4g"), "%zz%4g");
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
}

// Items keep their order and duplicates, and empty pieces between '&' are skipped. A bare key gets
// an empty value. Only the first '=' splits a piece, and keys are decoded as well as values.
TEST(URLQuery, ItemsInOrderDecodedWithoutEmptyOnes) {
  EXPECT_EQ(queryItems("b=2&a=1&b=3"), (QueryItems{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(queryItems("&q=a%20b+c&&flag&%61="), (QueryItems{{"q", "a b+c"}, {"flag", ""}, {"a", ""}}));
  EXPECT_EQ(queryItems("x=a=b"), (QueryItems{{"x", "a=b"}}));
  EXPECT_EQ(queryItems(""), QueryItems{});
}

// The outer optional is empty when the name never appears, and the inner one is empty when the
// first match has no '='. Only the first match counts, so "a&a=3" gives an empty inner value, not
// "3".
TEST(URLQuery, FirstQueryItem) {
  using V = std::optional<std::optional<std::string>>;
  EXPECT_EQ(firstQueryItem("a=1&b=2&a=3", "a"), V(std::optional<std::string>("1")));
  EXPECT_EQ(firstQueryItem("a&a=3", "a"), V(std::optional<std::string>()));
  EXPECT_EQ(firstQueryItem("a=&a=3", "a"), V(std::optional<std::string>("")));
  EXPECT_EQ(firstQueryItem("%61=x%2By+z", "a"), V(std::optional<std::string>("x+y+z")));
  EXPECT_EQ(firstQueryItem("b=1", "a"), V());
  EXPECT_EQ(firstQueryItem("", "a"), V());
}

}  // namespace
}  // namespace orvale::api
