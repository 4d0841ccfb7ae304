/*
 * Tests the sign-in helpers as pure functions: PKCE challenge and base64url encoding, random
 * tokens, narrowing a page destination to a path under the web app, and building the
 * authorization, callback and redeem URLs. Each test compares a helper's output with fixed
 * strings, so any change to parameter order or encoding shows up here. Nothing is shared between
 * tests but kBase.
 */
#include <gtest/gtest.h>

#include <set>

#include "orvale/api/url.hpp"
#include "signin/handoff_requests.hpp"
#include "signin/pkce.hpp"
#include "signin/sign_in_urls.hpp"

namespace orvale::app {
namespace {

// The web app origin; safeDestination gives it unchanged whenever it rejects a destination.
constexpr const char* kBase = "https://app.orvale.test";

TEST(SignInPKCE, ChallengeIsTheBase64URLSHA256OfTheVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // RFC 4648 test vectors, with "+" and "/" and padding as base64url has them.
  EXPECT_EQ(base64URL(""), "");
  // Padding is dropped: "f" is base64 "Zg==", so base64url gives "Zg".
  EXPECT_EQ(base64URL("f"), "Zg");
  EXPECT_EQ(base64URL("fo"), "Zm8");
  EXPECT_EQ(base64URL("foo"), "Zm9v");
  // These bytes split into 6-bit groups 62, 63, 62, 63, which base64 writes as "+/+/" and
  // base64url as "-_-_".
  EXPECT_EQ(base64URL("\xfb\xff\xbf"), "-_-_");
}

TEST(SignInPKCE, RandomTokensAreFresh43CharacterBase64URL) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string token = randomToken();
    // 43 characters is the shortest code verifier PKCE allows.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  // Any repeated token would leave the set smaller than 50.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(SignInURLs, SafeDestination) {
  struct Case {
    const char* destination;
    const char* expected;
  };
  const Case cases[] = {
      {"/library", "https://app.orvale.test/library"},
      {"/library?q=a%20b&p=2", "https://app.orvale.test/library?q=a%20b&p=2"},
      {"/", "https://app.orvale.test/"},
      {"/a/./b/../c", "https://app.orvale.test/a/c"},
      {"/../../etc/passwd", "https://app.orvale.test/etc/passwd"},
      // Anything that is not a path of the web app gives the web app itself.
      {"//evil.test/library", kBase},
      {"https://evil.test/library", kBase},
      {"https://app.orvale.test:8443/library", kBase},
      {"http://app.orvale.test/library", kBase},
      {"javascript:alert(1)", kBase},
      {"library", kBase},
      {"", kBase},
  };
  for (const auto& c : cases) EXPECT_EQ(safeDestination(c.destination, kBase), c.expected) << c.destination;
  // The base URL's own path is replaced; its port stays.
  EXPECT_EQ(safeDestination("/x", "http://127.0.0.1:8080/app/"), "http://127.0.0.1:8080/x");
}

TEST(SignInURLs, AuthorizationRequest) {
  // Both values use only unreserved characters, so they must appear in the query unencoded.
  std::string state(43, 's'), challenge(43, 'c');
  auto url = authorizationURL("https://id.orvale.test/realms/vyk", state, challenge, false);
  ASSERT_TRUE(url);
  auto parts = api::parseURL(*url);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->path, "/realms/vyk/protocol/openid-connect/auth");
  // Parameters come in a fixed order; ":" and "/" are percent-encoded, and spaces become "%20",
  // not "+".
  EXPECT_EQ(parts->query,
            "client_id=vyk-native&response_type=code&redirect_uri=orvale%3A%2F%2Fauth%2Fcallback"
            "&scope=openid%20profile%20email%20offline_access&state=" +
                state + "&code_challenge=" + challenge + "&code_challenge_method=S256");

  // A trailing slash on the issuer adds no second slash, and forcing a login appends prompt=login
  // last.
  auto forced = authorizationURL("https://id.orvale.test/realms/vyk/", state, challenge, true);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->starts_with("https://id.orvale.test/realms/vyk/protocol/openid-connect/auth?")) << *forced;
  EXPECT_TRUE(forced->ends_with("&code_challenge_method=S256&prompt=login")) << *forced;

  // An issuer that does not parse, or has a file scheme, yields no URL.
  EXPECT_EQ(authorizationURL("not a url", state, challenge, false), std::nullopt);
  EXPECT_EQ(authorizationURL("file:///realms/vyk", state, challenge, false), std::nullopt);
}

TEST(SignInURLs, CallbackCode) {
  const std::string state = "S7-_x";
  struct Case {
    std::string url;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"orvale://auth/callback?state=S7-_x&code=abc", "abc"},
      {"orvale://auth/callback?code=a%2Fb&state=S7-_x&session_state=1", "a/b"},
      {"orvale://auth/callback?state=S7-_x&code=first&code=second", "first"},
      {"orvale://auth/callback?state=S7-_x&state=other&code=abc", "abc"},
      {"orvale://auth/callback?state=other&code=abc", std::nullopt},
      {"orvale://auth/callback?state=other&state=S7-_x&code=abc", std::nullopt},
      {"orvale://auth/callback?state=S7-_x&code=", std::nullopt},
      {"orvale://auth/callback?state=S7-_x&code", std::nullopt},
      {"orvale://auth/callback?state=S7-_x", std::nullopt},
      {"orvale://auth/callback?code=abc", std::nullopt},
      {"orvale://Auth/callback?state=S7-_x&code=abc", std::nullopt},
      {"orvale://auth/callback/?state=S7-_x&code=abc", std::nullopt},
      {"orvale://auth/Callback?state=S7-_x&code=abc", std::nullopt},
      // URL schemes are case-insensitive; host and path are compared exactly.
      {"ORVALE://auth/callback?state=S7-_x&code=abc", "abc"},
      {"Orvale://auth/callback?state=S7-_x&code=abc", "abc"},
      {"ORVALE://AUTH/callback?state=S7-_x&code=abc", std::nullopt},
      {"orvalex://auth/callback?state=S7-_x&code=abc", std::nullopt},
      {"https://auth/callback?state=S7-_x&code=abc", std::nullopt},
      {"orvale:auth/callback?state=S7-_x&code=abc", std::nullopt},
      {"orvale://auth/callback?state=S7-_x&code=a b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(callbackCode(c.url, state), c.code) << c.url;
  // An empty state is returned as "", unlike a missing one.
  EXPECT_EQ(callbackState("orvale://auth/callback?state=&code=x"), "");
  EXPECT_EQ(callbackState("orvale://auth/callback?code=x"), std::nullopt);
}

TEST(SignInURLs, ServiceAddressesReplaceTheAPIPath) {
  // The base's "/v2/" path is replaced, and return_to is percent-encoded in full, reserved
  // characters included.
  EXPECT_EQ(
      redeemURL("https://api.orvale.test/v2/", "https://app.orvale.test/library?q=a b"),
      "https://api.orvale.test/api/auth/macos/redeem?return_to=https%3A%2F%2Fapp.orvale.test%2Flibrary%3Fq%3Da%20b");
  EXPECT_EQ(redeemURL("no base", "https://app.orvale.test/"), std::nullopt);
}

}  // namespace
}  // namespace orvale::app
