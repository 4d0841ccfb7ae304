#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvale::app {

// The web shell's navigation rules, kept apart from WebKit so they can be tested as tables.

struct NavigationRequest {
  std::string url;
  // Frames other than the main one are never signed in natively nor sent to the browser.
  bool mainFrame = true;
  // A link the user followed (a click or key press), as opposed to a redirect or a script.
  bool userStarted = false;
};

enum class NavigationChoice {
  allow,
  // The web app's own sign-in page: cancel and sign in natively with `destination`.
  signIn,
  // The user followed a link off the web app: cancel and open it in the system browser.
  openInBrowser,
};

struct NavigationDecision {
  NavigationChoice choice = NavigationChoice::allow;
  std::string destination{};
  bool operator==(const NavigationDecision&) const = default;
};

// Pages of the web app and of the API stay in the shell; a link the user follows elsewhere goes
// to the system browser, so the bridge is never offered to another site.
NavigationDecision decideNavigationAction(const NavigationRequest& request, std::string_view webBaseURL,
                                          std::string_view apiBaseURL);

// WebKit does not say which frame a navigation action is for. What the main frame's navigation
// would need is kept here until a response shows which frame loads the URL; a few are kept, the
// oldest make way.
class PendingMainFrameVerdicts {
 public:
  static constexpr std::size_t kCapacity = 16;

  void remember(std::string url, NavigationDecision verdict);
  // The verdict kept for `url`, when the main frame is about to show it. Every other verdict is
  // forgotten: the main frame loads one page at a time.
  std::optional<NavigationDecision> takeForMainFrame(std::string_view url);

 private:
  std::deque<std::pair<std::string, NavigationDecision>> verdicts_;
};

// The status to report as a failed session hand-off: a redeem response from the API's origin
// with a status of 400 or more. None for every other response.
std::optional<int> failedHandoffStatus(std::string_view responseURL, int status, std::string_view apiBaseURL);

// The destination of a native sign-in for a page that has loaded, when it is the web app's
// sign-in page (same scheme, host and port as the web app).
std::optional<std::string> signInDestinationOfLoadedPage(std::string_view url, std::string_view webBaseURL);

// Where the web view goes when the sign-in overlay is dismissed while it shows `shownURL`: the
// web app, when the view shows its sign-in page or no page at all; none (it stays) otherwise.
std::optional<std::string> pageToReturnTo(std::string_view shownURL, std::string_view webBaseURL);

// The first "next" query item, decoded; "/" when there is none or it has no value.
std::string signInDestination(std::string_view url);

}  // namespace orvale::app
