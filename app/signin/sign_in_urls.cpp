/*
 * Builds and checks the URLs of the browser sign-in: the authorisation request sent to the
 * identity server, the callback the browser hands back, and the destination after sign-in.
 * Callbacks are parsed as written, so the host and path are compared exactly, and each query
 * lookup takes only the first item of a name.
 */
#include "signin/sign_in_urls.hpp"

#include <cctype>

#include "orvale/api/errors.hpp"
#include "orvale/api/url.hpp"

namespace orvale::app {

namespace {

// Gives none both when the URL has no query and when the name is absent. An item present with an
// empty value is passed on, and callers decide what it means.
std::optional<std::string> callbackQueryValue(const api::URLParts& parts, std::string_view name) {
  if (!parts.query) return std::nullopt;
  auto item = api::firstQueryItem(*parts.query, name);
  if (!item) return std::nullopt;
  return *item;
}

}  // namespace

std::string safeDestination(std::string_view destination, std::string_view baseURL) {
  const std::string base(baseURL);
  // Anything not starting with a single slash is rejected before resolving. So "//other.test/x",
  // which names a host, and "library", which is relative, both fall back to the base.
  if (!destination.starts_with('/') || destination.starts_with("//")) return base;
  auto resolved = api::resolveReference(baseURL, destination);
  // The resolved URL must still share the base's origin; otherwise, or when resolution fails, the
  // base is returned.
  if (!resolved || !api::isSameOrigin(*resolved, baseURL)) return base;
  return *resolved;
}

std::optional<std::string> authorizationURL(std::string_view issuer, std::string_view state, std::string_view challenge,
                                            bool forceLogin) {
  api::QueryItems items{{"client_id", std::string(kSignInClientID)},
                        {"response_type", "code"},
                        {"redirect_uri", std::string(kSignInRedirectURI)},
                        {"scope", std::string(kSignInScope)},
                        {"state", std::string(state)},
                        {"code_challenge", std::string(challenge)},
                        {"code_challenge_method", "S256"}};
  // prompt=login follows the seven fixed items.
  if (forceLogin) items.push_back({"prompt", "login"});
  try {
    return api::joinURL(issuer, "/protocol/openid-connect/auth", items);
  } catch (const api::InvalidRequestError&) {
    return std::nullopt;  // the issuer is no http or https URL
  }
}

bool isCallbackScheme(std::string_view scheme) {
  constexpr std::string_view kScheme = "orvale";
  if (scheme.size() != kScheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != kScheme[i]) return false;
  return true;
}

std::optional<std::string> callbackState(std::string_view callbackURL) {
  auto parts = api::parseURLAsWritten(callbackURL);
  return parts ? callbackQueryValue(*parts, "state") : std::nullopt;
}

std::optional<std::string> callbackCode(std::string_view callbackURL, std::string_view expectedState) {
  // Schemes are case-insensitive (some desktops hand over "ORVALE:"); host and path are compared as the
  // sender wrote them: the host "Auth" or the path "/callback/" is not ours.
  auto parts = api::parseURLAsWritten(callbackURL);
  if (!parts || !isCallbackScheme(parts->scheme) || parts->host != "auth" || parts->path != "/callback")
    return std::nullopt;
  // The state must match exactly; a missing state is none, which never equals a value.
  if (callbackQueryValue(*parts, "state") != std::optional<std::string>(std::string(expectedState)))
    return std::nullopt;
  auto code = callbackQueryValue(*parts, "code");
  if (!code || code->empty()) return std::nullopt;
  return code;
}

}  // namespace orvale::app
