/*
 * Holds the web shell's navigation rules. It splits URLs into parts and sends the main frame's
 * visits to the web app's sign-in page to native sign-in, using the "next" item as the
 * destination. User-started links to origins other than the web app and the API open in the
 * browser. It also keeps navigation verdicts until a main-frame response claims one, and picks out
 * failed redeem responses and loaded sign-in pages.
 */
#include "shell/web_navigation.hpp"

#include "orvale/api/url.hpp"
#include "signin/sign_in_urls.hpp"

namespace orvale::app {

namespace {

constexpr std::string_view kSignInPath = "/signin";

// Host and path compared component by component, not as text; an unparsable URL has neither.
struct Parts {
  std::optional<std::string> scheme, host, path, query;
  std::optional<int> port;
};

// An unparsable URL leaves every field empty. An empty host is left unset as well.
Parts partsOf(std::string_view url) {
  Parts parts;
  if (auto parsed = api::parseURL(url)) {
    parts.scheme = parsed->scheme;
    if (!parsed->host.empty()) parts.host = parsed->host;
    parts.port = parsed->port;
    parts.path = parsed->path;
    parts.query = parsed->query;
  }
  return parts;
}

// An unset scheme is never a web scheme.
bool isWebScheme(const std::optional<std::string>& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string signInDestination(std::string_view url) {
  auto query = partsOf(url).query;
  if (!query) return "/";
  auto next = api::firstQueryItem(*query, "next");
  // A missing item, an item without "=" and an empty value all give "/". For example "?next=/docs"
  // gives "/docs".
  if (!next || !*next || (*next)->empty()) return "/";
  return **next;
}

NavigationDecision decideNavigationAction(const NavigationRequest& request, std::string_view webBaseURL,
                                          std::string_view apiBaseURL) {
  // Subframe navigations are always allowed.
  if (!request.mainFrame) return {};
  Parts target = partsOf(request.url);
  // Only the host decides here: the sign-in page on another scheme or port is still ours.
  if (target.host == partsOf(webBaseURL).host && target.path == kSignInPath)
    return {NavigationChoice::signIn, signInDestination(request.url)};
  // Redirects and script navigations stay in the view even when they leave both origins. Only
  // user-started http or https links go to the browser.
  if (request.userStarted && isWebScheme(target.scheme) && !api::isSameOrigin(request.url, webBaseURL) &&
      !api::isSameOrigin(request.url, apiBaseURL))
    return {NavigationChoice::openInBrowser, {}};
  return {};
}

void PendingMainFrameVerdicts::remember(std::string url, NavigationDecision verdict) {
  // Once 16 verdicts are held, the oldest is dropped to make room for a new one.
  if (verdicts_.size() == kCapacity) verdicts_.pop_front();
  verdicts_.emplace_back(std::move(url), std::move(verdict));
}

std::optional<NavigationDecision> PendingMainFrameVerdicts::takeForMainFrame(std::string_view url) {
  std::optional<NavigationDecision> verdict;
  // If a URL was remembered more than once, the latest verdict wins. All the others are cleared.
  for (auto& [pending, decision] : verdicts_)
    if (pending == url) verdict = std::move(decision);
  verdicts_.clear();
  return verdict;
}

std::optional<int> failedHandoffStatus(std::string_view responseURL, int status, std::string_view apiBaseURL) {
  // Success statuses and responses from other origins are never reported.
  if (status < 400 || !api::isSameOrigin(responseURL, apiBaseURL)) return std::nullopt;
  if (partsOf(responseURL).path != kRedeemPath) return std::nullopt;
  return status;
}

std::optional<std::string> signInDestinationOfLoadedPage(std::string_view url, std::string_view webBaseURL) {
  // Unlike decideNavigationAction, this test requires the full origin to match, not just the host.
  if (!api::isSameOrigin(url, webBaseURL) || partsOf(url).path != kSignInPath) return std::nullopt;
  return signInDestination(url);
}

std::optional<std::string> pageToReturnTo(std::string_view shownURL, std::string_view webBaseURL) {
  // A view showing no page, or the sign-in page, goes back to the web app's base URL.
  if (shownURL.empty() || signInDestinationOfLoadedPage(shownURL, webBaseURL)) return std::string(webBaseURL);
  return std::nullopt;
}

}  // namespace orvale::app
