/*
 * Plays both halves of a native sign-in on two FakeServices. An authorisation endpoint on the
 * identity side checks an S256 code-challenge request and redirects with a numbered code. Routes
 * on the service exchange that code for a one-time hand-off token, then redeem the token for a
 * session cookie. Each code is bound to the challenge it was issued with and can be exchanged
 * once, and each hand-off token can be redeemed once. browse drives the first step with a real
 * HTTP client without following the redirect, so a test can read the callback address.
 */
#include "orvale/testing/fake_sign_in.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>

#include "orvale/api/curl_transport.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::testkit {

namespace {

constexpr const char* kRealmPath = "/realms/vyk";

// Returns the first item with that name, or nothing. Comparing nothing with a string below counts
// as a mismatch, so missing parameters are rejected.
std::optional<std::string> item(const api::QueryItems& items, std::string_view name) {
  for (const auto& i : items)
    if (i.name == name) return i.value;
  return std::nullopt;
}

// What RFC 7636 says the challenge of a verifier is, written out independently of the app.
std::string s256(const std::string& verifier) {
  // Base64 of the 32-byte digest is 44 characters ending in one '='. Dropping the padding and
  // swapping + and / for - and _ leaves the 43-character URL-safe form. The 64-byte buffer also
  // holds the terminating NUL the encoder writes.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  unsigned char encoded[64] = {};
  int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
  std::string out(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

FakeService::Response detailResponse(int status, const std::string& text) {
  return {status, api::Json{{"detail", text}}.dump(), "application/json", {}};
}

}  // namespace

struct FakeSignIn::State {
  std::mutex mutex;
  int issued = 0;
  std::map<std::string, std::string> challengeByCode;
  std::map<std::string, bool> handoffTokens;  // token -> still unused
  std::string sessionValue;
  api::QueryItems lastAuthorization;
};

FakeSignIn::FakeSignIn(FakeService& identity, FakeService& service)
    : identityBase_(identity.baseURL()), state_(std::make_shared<State>()) {
  auto state = state_;
  identity.on("GET", std::string(kRealmPath) + "/protocol/openid-connect/auth", [state](const FakeService::Request& r) {
    std::lock_guard lock(state->mutex);
    // Saved before validation, so a test can inspect even a rejected request.
    state->lastAuthorization = r.query;
    auto redirect = item(r.query, "redirect_uri");
    auto stateValue = item(r.query, "state");
    auto challenge = item(r.query, "code_challenge");
    if (item(r.query, "client_id") != "vyk-native" || item(r.query, "response_type") != "code" ||
        redirect != "orvale://auth/callback" || item(r.query, "code_challenge_method") != "S256" || !stateValue ||
        stateValue->empty() || !challenge || challenge->empty())
      return FakeService::Response{400, "invalid authorisation request", "text/plain", {}};
    // Codes are numbered from one per FakeSignIn: code-1, code-2 and so on.
    std::string code = "code-" + std::to_string(++state->issued);
    state->challengeByCode[code] = *challenge;
    FakeService::Response response{302, {}, "text/plain", {}};
    // The state value is query-encoded in the redirect; the code needs no encoding.
    response.headers.set("Location", *redirect + "?state=" + api::encodeQueryComponent(*stateValue) + "&code=" + code);
    return response;
  });

  service.on("POST", kExchangePath, [state](const FakeService::Request& r) {
    std::lock_guard lock(state->mutex);
    // The exchange must name the macos client and carry no Authorization header.
    if (r.headers.get("X-Orvale-Client") != "macos" || r.headers.contains("Authorization"))
      return detailResponse(400, "This client may not exchange sign-in codes.");
    api::Json body;
    try {
      body = api::parseJSON(r.body);
    } catch (const std::exception&) {
    }
    // A parse failure leaves body null, which this check rejects.
    if (!body.is_object()) return detailResponse(400, "The exchange body is not a JSON object.");
    auto text = [&](const char* key) {
      auto found = body.find(key);
      return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    std::string code = text("code"), verifier = text("code_verifier");
    auto found = state->challengeByCode.find(code);
    if (found == state->challengeByCode.end() || text("redirect_uri") != "orvale://auth/callback")
      return detailResponse(400, "The sign-in code is not valid.");
    std::string challenge = found->second;
    // The code is erased before the verifier is checked, so a wrong verifier still uses it up.
    state->challengeByCode.erase(found);
    if (s256(verifier) != challenge) return detailResponse(400, "The sign-in code does not match its verifier.");
    // The token number comes from the count of codes issued so far at exchange time.
    std::string token = "handoff-" + std::to_string(state->issued);
    state->handoffTokens[token] = true;
    return FakeService::Response{200, api::Json{{"handoff_token", token}}.dump(), "application/json", {}};
  });

  service.on("POST", kRedeemPath, [state](const FakeService::Request& r) {
    std::lock_guard lock(state->mutex);
    auto token = r.headers.get("X-Orvale-Handoff");
    auto found = token ? state->handoffTokens.find(*token) : state->handoffTokens.end();
    // A missing header, an unknown token or one already redeemed all give the same 401.
    if (found == state->handoffTokens.end() || !found->second || r.headers.get("X-Orvale-Client") != "macos")
      return detailResponse(401, "The hand-off is not valid.");
    // The token is kept but marked spent, and the session value is derived from it.
    found->second = false;
    state->sessionValue = "session-for-" + *token;
    FakeService::Response response{303, {}, "text/plain", {}};
    response.headers.add("Set-Cookie",
                         std::string(kSessionCookie) + "=" + state->sessionValue + "; Path=/; HttpOnly; SameSite=Lax");
    response.headers.add("Set-Cookie", "orvale_seen=1; Path=/");
    // Redirects to return_to when it is given, otherwise to the root.
    response.headers.add("Location", item(r.query, "return_to").value_or("/"));
    return response;
  });
}

std::string FakeSignIn::issuer() const { return identityBase_ + kRealmPath; }

std::string FakeSignIn::sessionValue() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessionValue;
}

api::QueryItems FakeSignIn::lastAuthorization() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastAuthorization;
}

std::optional<std::string> FakeSignIn::browse(const std::string& authorizationURL) {
  api::CurlHTTPTransport transport;
  api::HTTPReply reply = transport.send({.url = authorizationURL, .followRedirects = false}, {});
  // Any status outside 300 to 399 yields nothing; otherwise the Location header is returned for
  // the test to inspect.
  if (reply.response.status < 300 || reply.response.status > 399) return std::nullopt;
  return reply.response.headers.get("Location");
}

}  // namespace orvale::testkit
