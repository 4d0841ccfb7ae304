#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The native sign-in's other side: an identity server's authorisation endpoint (on a fake
// service of its own) that answers every well-formed PKCE request by redirecting to the
// application's callback with the request's state and a new code, and the service's exchange
// and redeem endpoints. The exchange checks the verifier against the challenge the identity
// server saw; the redeem sets a session cookie and redirects to `return_to`. Codes and hand-off
// tokens work once. Faults on the two service paths come from FakeService::inject.
class FakeSignIn {
 public:
  static constexpr const char* kSessionCookie = "orvale_session";
  static constexpr const char* kExchangePath = "/api/auth/macos/exchange";
  static constexpr const char* kRedeemPath = "/api/auth/macos/redeem";

  FakeSignIn(FakeService& identity, FakeService& service);

  // The realm's issuer URL ("…/realms/vyk").
  std::string issuer() const;
  // The session cookie's value handed out by the last successful redeem; empty before one.
  std::string sessionValue() const;
  // The query of the last authorisation request, decoded.
  api::QueryItems lastAuthorization() const;

  // Does what the browser does with the authorisation URL: requests it and returns the
  // "orvale:" URL it was redirected to; none when the identity server refused.
  static std::optional<std::string> browse(const std::string& authorizationURL);

 private:
  struct State;
  std::string identityBase_;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
