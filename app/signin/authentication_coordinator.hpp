#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvale/api/transport.hpp"
#include "platform/observable.hpp"
#include "shell/sign_in_coordinator.hpp"
#include "signin/browser_launcher.hpp"

namespace orvale::app {

// The native sign-in: an authorisation-code request with PKCE in the user's browser, whose
// callback ("orvale://auth/callback") reaches the application through its URL handling; the code
// is exchanged at the service for a one-time hand-off token, which is redeemed for a web session
// that the main window's web view then holds. It also keeps the state of the sign-in overlay.
//
// Main thread only. The exchange and the redeem request run on workers; their results are
// applied on the main thread, and dropped when the coordinator is gone or the flow they belong
// to was replaced.
class AuthenticationCoordinator : public SignInCoordinator,
                                  public std::enable_shared_from_this<AuthenticationCoordinator> {
 public:
  struct Services {
    std::shared_ptr<BrowserLauncher> browser;
    // Sends the exchange and the redeem request.
    std::shared_ptr<api::HTTPTransport> transport;
  };

  // Without an issuer (the app started for the local demo) the browser sign-in is never opened:
  // the overlay says that it needs a real deployment and leads back to the page.
  AuthenticationCoordinator(std::string baseURL, std::string apiBaseURL, std::optional<std::string> issuer,
                            Services services);
  AuthenticationCoordinator(const AuthenticationCoordinator&) = delete;
  AuthenticationCoordinator& operator=(const AuthenticationCoordinator&) = delete;

  // Prepares and shows the overlay; the browser opens only when the user presses its button.
  void requestSignIn(const std::string& destination, bool forceLogin) override;
  // Opens the sign-in in the browser with a fresh state and verifier; ignored while one runs and
  // where there is no browser sign-in.
  void start();
  // Hides the overlay and lets the web view leave the web app's sign-in page, where the page signs
  // in by itself (the local demo). Elsewhere the overlay stays until the user has signed in.
  void returnToPage();
  // Back to "Continue in browser" while the browser has the sign-in (the user may have closed
  // its tab, and nothing reports that); its callback will be ignored.
  void startOver();
  // Takes the browser's callback. Only a sign-in waiting for its callback takes one, and only
  // once; any other callback (none in flight, a replay, no state) is ignored without a word.
  void handleCallbackURL(const std::string& url) override;
  void didSignIn() override;
  // After the hand-off any token from the page ends the sign-in: a re-authentication leaves the
  // page signed in throughout, so didSignIn() would never come.
  void pageHandedToken() override;
  void handoffFailed(int status) override;
  void attachWebView(std::weak_ptr<WebSessionTarget> webView) override { webView_ = std::move(webView); }

  const std::string& baseURL() const { return baseURL_; }
  const std::string& apiBaseURL() const { return apiBaseURL_; }
  const std::optional<std::string>& issuer() const { return issuer_; }
  // False when there is no identity server to send the user to.
  bool offersBrowserSignIn() const { return issuer_.has_value(); }
  bool offersReturnToPage() const { return !offersBrowserSignIn(); }
  const std::string& destination() const { return destination_; }
  bool forceLogin() const { return forceLogin_; }

  const Observable<bool>& isPresented() const { return isPresented_; }
  const Observable<bool>& isWorking() const { return isWorking_; }
  const Observable<std::optional<std::string>>& errorMessage() const { return errorMessage_; }
  // The browser has the sign-in and its callback has not come.
  const Observable<bool>& isAwaitingBrowser() const { return isAwaitingBrowser_; }

  // The authorisation request of the flow in flight; none when it cannot be formed.
  std::optional<std::string> makeAuthorizationURL() const;

 private:
  void complete(const std::string& callbackURL);
  void exchange(const std::string& code, const std::string& verifier);
  void loadHandoff(const std::string& token);
  void fail(std::string message);
  // Ends the flow in flight: its state, verifier and pending results are dropped.
  void endFlow();

  const std::string baseURL_, apiBaseURL_;
  const std::optional<std::string> issuer_;
  Services services_;
  std::weak_ptr<WebSessionTarget> webView_;
  std::string expectedState_, verifier_;
  std::string destination_;
  bool forceLogin_ = false;
  // Each start() begins a new flow; late results of an earlier one are dropped.
  uint64_t flow_ = 0;
  // The flow in flight gave the web view its session and waits for the page's token.
  bool sessionHandedOver_ = false;
  Observable<bool> isPresented_{false};
  Observable<bool> isWorking_{false};
  Observable<std::optional<std::string>> errorMessage_{std::nullopt};
  Observable<bool> isAwaitingBrowser_{false};
};

}  // namespace orvale::app
