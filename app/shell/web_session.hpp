#pragma once

#include <string>
#include <vector>

namespace orvale::app {

// A web session established natively: the cookies a service reply set, for the web view to
// hold as if it had received that reply itself, and the page it then shows.
struct WebSession {
  // The URL of the reply that set the cookies; they belong to its origin.
  std::string cookieOrigin;
  // The reply's Set-Cookie values, in order.
  std::vector<std::string> setCookies;
  std::string location;
  bool operator==(const WebSession&) const = default;
};

// The main window's web view as the sign-in hand-off needs it. Main thread only.
class WebSessionTarget {
 public:
  virtual ~WebSessionTarget() = default;
  // Stores the cookies in the view's network session, then loads `location`.
  virtual void adoptSession(const WebSession& session) = 0;
  // The overlay was dismissed: a view showing the web app's sign-in page, or nothing yet, loads
  // the web app; any other page stays as it is.
  virtual void leaveSignInPage() {}
};

}  // namespace orvale::app
