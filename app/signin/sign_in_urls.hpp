#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvale::app {

// The addresses of the native sign-in.
inline constexpr std::string_view kSignInClientID = "vyk-native";
inline constexpr std::string_view kSignInRedirectURI = "orvale://auth/callback";
inline constexpr std::string_view kSignInScope = "openid profile email offline_access";
inline constexpr std::string_view kExchangePath = "/api/auth/macos/exchange";
inline constexpr std::string_view kRedeemPath = "/api/auth/macos/redeem";

// Where the web view may be sent after signing in: a path of the web app ("/library?q=a"),
// resolved against `baseURL`; anything else (another scheme, host or port, "//host", a relative
// reference, text that is no URL) gives `baseURL` itself, so a page cannot send the signed-in
// view elsewhere.
std::string safeDestination(std::string_view destination, std::string_view baseURL);

// The identity server's authorisation request for one sign-in: the issuer's authorisation
// endpoint with the PKCE (S256) parameters, "prompt=login" last when the login form must show.
// None when the issuer is not an http or https URL.
std::optional<std::string> authorizationURL(std::string_view issuer, std::string_view state, std::string_view challenge,
                                            bool forceLogin);

// The code of a sign-in callback: "orvale://auth/callback" (the scheme in any case, host and
// path exactly), its first "state" item equal to `expectedState` and its first "code" item
// present and not empty.
std::optional<std::string> callbackCode(std::string_view callbackURL, std::string_view expectedState);

// Whether a URL scheme is the callback's, "orvale", in any case.
bool isCallbackScheme(std::string_view scheme);

// The value of the callback's first "state" item; none without one.
std::optional<std::string> callbackState(std::string_view callbackURL);

}  // namespace orvale::app
