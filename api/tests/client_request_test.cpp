/*
 * Tests how OrvaleClient::request builds an HTTPRequest. It checks the URL built from base, path
 * and query, the order and values of the headers, how project and token are handled, and which
 * inputs are refused with InvalidRequestError. Harness wires the client to recording and scripted
 * test doubles, plus a token provider that reads a field and counts its calls. Tests can therefore
 * change the token and see whether it was asked for. One parameterised test covers all the URL
 * cases, and each other test checks a single rule, ending with the raw strings of
 * OrvaleClientSurface.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

using orvale::testkit::RecordingTransport;

// A client over a recording transport whose token provider counts its calls.
struct Harness {
  // Declared before client because the client's initializer reads it, and members are initialized
  // in declaration order.
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  // The provider reads this at each call, so tests can reset or replace it after the Harness is
  // built and before a request.
  std::optional<std::string> token = "tok";
  int tokenCalls = 0;
  // Declared last, so the fields the provider lambda reaches through this already exist when the
  // client is built.
  OrvaleClient client;

  explicit Harness(std::string base = "https://orvale.test")
      : client(std::move(base), transport, std::make_shared<testkit::ScriptedStreamingTransport>(),
               std::make_shared<testkit::RecordingUploader>(), OrvaleClientSurface::macos, [this] {
                 ++tokenCalls;
                 return token;
               }) {}
};

// name becomes the test-name suffix through the generator lambda at the end of the instantiation,
// so it must stay a valid test name (letters, digits, underscores).
struct URLCase {
  const char* name;
  std::string base;
  std::string path;
  QueryItems query;
  std::string expected;
};

class RequestURL : public ::testing::TestWithParam<URLCase> {};

TEST_P(RequestURL, IsBaseThenPathThenQuery) {
  const auto& c = GetParam();
  Harness h(c.base);
  EXPECT_EQ(h.client.request("GET", c.path, {.query = c.query}).url, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Recipe, RequestURL,
    ::testing::Values(
        URLCase{"bare_base", "https://orvale.test", "/api/me", {}, "https://orvale.test/api/me"},
        URLCase{"base_with_path", "https://orvale.test/base", "/api/me", {}, "https://orvale.test/base/api/me"},
        URLCase{
            "base_with_trailing_slash", "https://orvale.test/base/", "/api/me", {}, "https://orvale.test/base/api/me"},
        URLCase{"base_with_port", "http://127.0.0.1:8080", "/api/me", {}, "http://127.0.0.1:8080/api/me"},
        URLCase{"trailing_slash_kept", "https://orvale.test", "/api/items/", {}, "https://orvale.test/api/items/"},
        URLCase{"space_and_question_mark_in_path",
                "https://orvale.test",
                "/api/a b?c#d",
                {},
                "https://orvale.test/api/a%20b%3Fc%23d"},
        URLCase{"encoded_segment_passes_unchanged",
                "https://orvale.test",
                "/api/nodes/" + pathSegment("a/../b"),
                {},
                "https://orvale.test/api/nodes/a%2F..%2Fb"},
        URLCase{"segment_with_percent_and_unicode",
                "https://orvale.test",
                "/api/nodes/" + pathSegment("50% é"),
                {},
                "https://orvale.test/api/nodes/50%25%20%C3%A9"},
        URLCase{"empty_query_has_no_question_mark",
                "https://orvale.test",
                "/api/search",
                {},
                "https://orvale.test/api/search"},
        URLCase{"query_in_list_order",
                "https://orvale.test",
                "/api/search",
                {{"q", "x"}, {"a", "1"}, {"q", "y"}},
                "https://orvale.test/api/search?q=x&a=1&q=y"},
        URLCase{"query_components_encoded",
                "https://orvale.test",
                "/api/search",
                {{"q", "a b+c&d=e#f%g"}, {"k=", "é"}},
                "https://orvale.test/api/search?q=a%20b%2Bc%26d%3De%23f%25g&k%3D=%C3%A9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestRecipe, RefusesIdentifiersThatAddressAnotherResource) {
  // The empty string, "." and ".." are each refused, while "..." is an ordinary segment and passes
  // through unchanged.
  for (const char* id : {"", ".", ".."}) EXPECT_THROW(pathSegment(id), InvalidRequestError) << '"' << id << '"';
  EXPECT_EQ(pathSegment("..."), "...");
}

TEST(RequestRecipe, SetsHeadersInOrderWithBody) {
  Harness h;
  h.client.setProject("proj-1");
  auto request = h.client.request("POST", "/api/things", {.body = R"({"a":1})", .timeout = 120});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.timeout, 120);
  EXPECT_EQ(request.body, R"({"a":1})");
  // Expected order: client surface, then project, then Content-Type (added because a body is
  // present), then Authorization from the token provider.
  EXPECT_EQ(request.headers.fields(), (std::vector<HTTPHeaders::Field>{{"X-Orvale-Client", "macos"},
                                                                       {"X-Orvale-Project", "proj-1"},
                                                                       {"Content-Type", "application/json"},
                                                                       {"Authorization", "Bearer tok"}}));
}

// With no options, a GET carries no body, no Content-Type and no project header, and uses a
// 60-second timeout.
TEST(RequestRecipe, GetHasNoBodyNoContentTypeAndTheDefaultTimeout) {
  Harness h;
  auto request = h.client.request("GET", "/api/me");
  EXPECT_FALSE(request.body.has_value());
  EXPECT_FALSE(request.headers.contains("content-type"));
  EXPECT_FALSE(request.headers.contains("X-Orvale-Project"));
  EXPECT_EQ(request.timeout, 60);
}

// Both an empty string and nullopt clear the project, but whitespace counts as a value and is sent
// verbatim.
TEST(RequestRecipe, ProjectIsClearedByNoneAndEmptyAndKeptOtherwise) {
  Harness h;
  h.client.setProject("p");
  h.client.setProject("");
  EXPECT_EQ(h.client.currentProjectId(), std::nullopt);
  h.client.setProject("p");
  h.client.setProject(std::nullopt);
  EXPECT_EQ(h.client.currentProjectId(), std::nullopt);
  h.client.setProject(" ");
  EXPECT_EQ(h.client.currentProjectId(), " ");
  EXPECT_EQ(h.client.request("GET", "/api/me").headers.get("X-Orvale-Project"), " ");
}

// The built request holds its own headers, so a later setProject leaves it unchanged.
TEST(RequestRecipe, ProjectChangedLaterDoesNotTouchABuiltRequest) {
  Harness h;
  h.client.setProject("first");
  auto request = h.client.request("GET", "/api/me");
  h.client.setProject("second");
  EXPECT_EQ(request.headers.get("X-Orvale-Project"), "first");
}

// The notSignedIn error must be raised before anything reaches the transport, which therefore
// records zero requests.
TEST(RequestRecipe, MissingTokenFailsWithNotSignedInAndSendsNothing) {
  Harness h;
  h.token.reset();
  try {
    h.client.runIgnoringBody(h.client.request("GET", "/api/me"));
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, OrvaleAPIError::notSignedIn());
    EXPECT_STREQ(e.what(), "Sign in to continue.");
  }
  EXPECT_EQ(h.transport->requestCount(), 0u);
}

TEST(RequestRecipe, TokenProviderErrorPassesThrough) {
  Harness h;
  // The Harness is used only for its transport, and this client's provider throws instead of
  // returning a token.
  OrvaleClient client("https://orvale.test", h.transport, std::make_shared<testkit::ScriptedStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(), OrvaleClientSurface::ios,
                      []() -> std::optional<std::string> { throw std::runtime_error("keyring locked"); });
  EXPECT_THROW(
      {
        try {
          client.request("GET", "/api/me");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "keyring locked");
          // Rethrown so that EXPECT_THROW also confirms the exception type after its message has
          // been checked.
          throw;
        }
      },
      std::runtime_error);
}

// With authed false, the provider is never called and no Authorization header is added, but the
// client and project headers are still sent.
TEST(RequestRecipe, UnauthenticatedRequestNeverAsksForTheToken) {
  Harness h;
  h.client.setProject("p");
  auto request = h.client.request("GET", "/api/import/limits", {.authed = false});
  EXPECT_EQ(h.tokenCalls, 0);
  EXPECT_FALSE(request.headers.contains("Authorization"));
  EXPECT_EQ(request.headers.get("X-Orvale-Client"), "macos");
  EXPECT_EQ(request.headers.get("X-Orvale-Project"), "p");
}

TEST(RequestRecipe, EmptyTokenIsSentAsIs) {
  Harness h;
  h.token = "";
  // An empty token is not treated as missing: the header becomes "Bearer " with nothing after it.
  EXPECT_EQ(h.client.request("GET", "/api/me").headers.get("Authorization"), "Bearer ");
}

TEST(RequestRecipe, HeaderValuesThatCouldStartAnotherHeaderAreRefused) {
  // The length 3 is needed so the string keeps the byte after the NUL instead of stopping at it.
  for (std::string bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    Harness tokenCase;
    tokenCase.token = bad;
    EXPECT_THROW(tokenCase.client.request("GET", "/api/me"), InvalidRequestError);

    Harness projectCase;
    projectCase.client.setProject(bad);
    EXPECT_THROW(projectCase.client.request("GET", "/api/me"), InvalidRequestError);
    // A bad project value is refused before the token provider is ever asked.
    EXPECT_EQ(projectCase.tokenCalls, 0);
  }
}

TEST(RequestRecipe, UnusableBaseURLIsRefused) {
  for (const char* base : {"file:///etc", "ftp://orvale.test", "not a url", ""}) {
    // Construction with these bases succeeds; the refusal comes only when request is called.
    Harness h(base);
    EXPECT_THROW(h.client.request("GET", "/api/me"), InvalidRequestError) << base;
  }
}

TEST(ClientSurface, RawValuesAreExact) {
  EXPECT_EQ(toRaw(OrvaleClientSurface::macos), "macos");
  EXPECT_EQ(toRaw(OrvaleClientSurface::ios), "ios");
  EXPECT_EQ(fromRaw<OrvaleClientSurface>("macos"), OrvaleClientSurface::macos);
  EXPECT_EQ(fromRaw<OrvaleClientSurface>("ios"), OrvaleClientSurface::ios);
  // Matching is exact and case-sensitive, so "MacOS" and the empty string both give nullopt.
  EXPECT_EQ(fromRaw<OrvaleClientSurface>("MacOS"), std::nullopt);
  EXPECT_EQ(fromRaw<OrvaleClientSurface>(""), std::nullopt);
}

}  // namespace
}  // namespace orvale::api
