#include "shell/web_navigation.hpp"

#include "orvale/api/url.hpp"

namespace orvale::app {

namespace {

constexpr std::string_view kSignInPath = "/signin";
constexpr std::string_view kRedeemPath = "/api/auth/macos/redeem";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Host and path compared as the Parts of the URL they are; an unparsable URL has neither.
struct Parts {
  std::optional<std::string> scheme, host, path, query;
  std::optional<int> port;
};

Parts partsOf(std::string_view url) {
  Parts parts;
  if (auto parsed = api::parseURL(url)) {
    parts.scheme = parsed->scheme;
    if (!parsed->host.empty()) parts.host = parsed->host;
    parts.port = parsed->port;
    parts.path = parsed->path;
    if (url.find('?') != std::string_view::npos) parts.query = parsed->query;
  }
  return parts;
}

bool isWebScheme(const std::optional<std::string>& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string signInDestination(std::string_view url) {
  auto query = partsOf(url).query;
  if (!query) return "/";
  std::string_view rest = *query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = item.find('=');
    if (percentDecode(item.substr(0, eq)) != "next") continue;
    if (eq == std::string_view::npos || eq + 1 == item.size()) return "/";
    return percentDecode(item.substr(eq + 1));
  }
  return "/";
}

NavigationDecision decideNavigationAction(const NavigationRequest& request, std::string_view webBaseURL,
                                          std::string_view apiBaseURL) {
  Parts target = partsOf(request.url);
  // Only the host decides here: the sign-in page on another scheme or port is still ours.
  if (target.host == partsOf(webBaseURL).host && target.path == kSignInPath)
    return {NavigationChoice::signIn, signInDestination(request.url)};
  if (request.mainFrame && request.userStarted && isWebScheme(target.scheme) &&
      !isSameOrigin(request.url, webBaseURL) && !isSameOrigin(request.url, apiBaseURL))
    return {NavigationChoice::openInBrowser, {}};
  return {};
}

std::optional<int> failedHandoffStatus(std::string_view responseURL, int status, std::string_view apiBaseURL) {
  if (status < 400 || !isSameOrigin(responseURL, apiBaseURL)) return std::nullopt;
  if (partsOf(responseURL).path != kRedeemPath) return std::nullopt;
  return status;
}

std::optional<std::string> signInDestinationOfLoadedPage(std::string_view url, std::string_view webBaseURL) {
  if (!isSameOrigin(url, webBaseURL) || partsOf(url).path != kSignInPath) return std::nullopt;
  return signInDestination(url);
}

bool isSameOrigin(std::string_view url, std::string_view baseURL) {
  Parts a = partsOf(url), b = partsOf(baseURL);
  return a.scheme && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace orvale::app
