#pragma once

#include <memory>
#include <string>

#include "shell/web_session.hpp"

namespace orvale::app {

// What the shell asks of the native sign-in. Main thread only.
class SignInCoordinator {
 public:
  virtual ~SignInCoordinator() = default;
  // The page (or its sign-in page) asks the user to sign in, then to return to `destination`.
  virtual void requestSignIn(const std::string& destination, bool forceLogin) = 0;
  // Redeeming the session hand-off in the web view failed with this status.
  virtual void handoffFailed(int status) = 0;
  // The page reports a signed-in session.
  virtual void didSignIn() = 0;
  // The page handed over a token ("token" message), whether or not it was signed in before.
  virtual void pageHandedToken() {}
  // An "orvale://" URL delivered to the application (the browser's sign-in callback).
  virtual void handleCallbackURL(const std::string& url) = 0;
  // The main window's web view, held weakly; the latest one made wins.
  virtual void attachWebView(std::weak_ptr<WebSessionTarget>) {}
};

}  // namespace orvale::app
