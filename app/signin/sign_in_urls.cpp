#include "signin/sign_in_urls.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "orvale/api/url.hpp"
#include "shell/query_items.hpp"

namespace orvale::app {

namespace {

struct URLHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

URLHandle parsed(std::string_view url) {
  URLHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return nullptr;
  return handle;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// A URL split as a URL parser of the platform would: no normalisation, so the host "Auth" and
// the path "/callback/" stay what they are.
struct CallbackParts {
  std::string scheme, host, path;
  std::optional<std::string> query;
};

std::optional<CallbackParts> splitCallback(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  CallbackParts parts;
  parts.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
    parts.host = authority;
  }
  parts.path = rest;
  return parts;
}

std::optional<std::string> queryValue(const CallbackParts& parts, std::string_view name) {
  if (!parts.query) return std::nullopt;
  auto item = firstQueryItem(*parts.query, name);
  if (!item) return std::nullopt;
  return *item;
}

}  // namespace

std::optional<std::string> resolveURL(std::string_view baseURL, std::string_view reference) {
  URLHandle handle = parsed(baseURL);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  return part(handle.get(), CURLUPART_URL);
}

std::string safeDestination(std::string_view destination, std::string_view baseURL) {
  const std::string base(baseURL);
  if (!destination.starts_with('/') || destination.starts_with("//")) return base;
  auto resolved = resolveURL(baseURL, destination);
  if (!resolved) return base;
  URLHandle result = parsed(*resolved), origin = parsed(baseURL);
  if (!result || !origin) return base;
  for (CURLUPart which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT})
    if (part(result.get(), which) != part(origin.get(), which)) return base;
  return *resolved;
}

std::optional<std::string> authorizationURL(std::string_view issuer, std::string_view state,
                                            std::string_view challenge, bool forceLogin) {
  URLHandle handle = parsed(issuer);
  if (!handle) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string path = part(handle.get(), CURLUPART_PATH).value_or("/");
  while (path.ends_with('/')) path.pop_back();
  path += "/protocol/openid-connect/auth";

  api::QueryItems items{{"client_id", std::string(kSignInClientID)},
                        {"response_type", "code"},
                        {"redirect_uri", std::string(kSignInRedirectURI)},
                        {"scope", std::string(kSignInScope)},
                        {"state", std::string(state)},
                        {"code_challenge", std::string(challenge)},
                        {"code_challenge_method", "S256"}};
  if (forceLogin) items.push_back({"prompt", "login"});
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    query += api::encodeQueryComponent(item.name) + '=' + api::encodeQueryComponent(item.value);
  }
  // The query is appended as written: libcurl would rewrite its escapes.
  if (curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
    return std::nullopt;
  auto endpoint = part(handle.get(), CURLUPART_URL);
  if (!endpoint) return std::nullopt;
  return *endpoint + '?' + query;
}

bool isCallbackScheme(std::string_view scheme) {
  constexpr std::string_view kScheme = "orvale";
  if (scheme.size() != kScheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != kScheme[i]) return false;
  return true;
}

std::optional<std::string> callbackState(std::string_view callbackURL) {
  auto parts = splitCallback(callbackURL);
  return parts ? queryValue(*parts, "state") : std::nullopt;
}

std::optional<std::string> callbackCode(std::string_view callbackURL, std::string_view expectedState) {
  auto parts = splitCallback(callbackURL);
  // Schemes are case-insensitive (some desktops hand over "ORVALE:"); host and path are not.
  if (!parts || !isCallbackScheme(parts->scheme) || parts->host != "auth" || parts->path != "/callback")
    return std::nullopt;
  if (queryValue(*parts, "state") != std::optional<std::string>(std::string(expectedState))) return std::nullopt;
  auto code = queryValue(*parts, "code");
  if (!code || code->empty()) return std::nullopt;
  return code;
}

}  // namespace orvale::app
