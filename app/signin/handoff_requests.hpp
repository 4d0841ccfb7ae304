#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding.hpp"
#include "orvale/api/transport.hpp"

namespace orvale::app {

// The body of the code exchange.
struct CodeExchange {
  std::string code;
  std::string codeVerifier;
  std::string redirectURI;
  void encode(api::JSONObjectWriter& w) const;
  bool operator==(const CodeExchange&) const = default;
};

// The exchange's answer: a one-time token that the web view redeems for a web session.
struct HandoffResponse {
  std::string handoffToken;
  static HandoffResponse decode(const api::JSONObjectReader& r);
  bool operator==(const HandoffResponse&) const = default;
};

// The sign-in service's error body.
struct APIError {
  std::string detail;
  static APIError decode(const api::JSONObjectReader& r);
  bool operator==(const APIError&) const = default;
};

// A sign-in failure; its message is the user's sentence.
class SignInError : public std::runtime_error {
 public:
  explicit SignInError(std::string_view message) : std::runtime_error(std::string(message)) {}
  std::string message() const { return what(); }
};

// The sentence shown for a failure of the exchange or the redeem request.
std::string userDescription(std::exception_ptr error);

// These two are plain requests of the application (no client object, no access token). They
// block: run them off the main thread.

// Trades the authorisation code for a hand-off token. Throws SignInError with the service's own
// explanation (or a sentence of ours), or the transport's or decoder's error.
std::string exchangeCode(api::HTTPTransport& transport, std::string_view apiBaseURL, const CodeExchange& body);

// The redeem reply as the web view would have received it; redirects are not followed.
struct RedeemReply {
  int status = 0;
  std::vector<std::string> setCookies{};
  std::optional<std::string> location{};
};

// "/api/auth/macos/redeem?return_to=<destination>" on the API's origin; none when it cannot be formed.
std::optional<std::string> redeemURL(std::string_view apiBaseURL, std::string_view destination);

// Sends the hand-off token to the redeem URL. Throws what the transport throws.
RedeemReply redeemHandoff(api::HTTPTransport& transport, const std::string& url, const std::string& token);

}  // namespace orvale::app
