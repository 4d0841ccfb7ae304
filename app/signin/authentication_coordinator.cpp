/*
 * Runs the native sign-in. requestSignIn shows the overlay, and start() makes a state and verifier
 * and opens the authorisation request in the browser. A matching callback is then exchanged for a
 * hand-off token on a worker. The token is redeemed on another worker, and the resulting cookies
 * and page go to the attached web view. didSignIn, or pageHandedToken after the hand-off, ends the
 * flow. The `flow_` counter is raised by endFlow; every worker result and browser-failure callback
 * carries the value from when it started and is dropped on a mismatch. fail and handoffFailed end
 * the flow and show a message in the overlay.
 */
#include "signin/authentication_coordinator.hpp"

#include "orvale/api/url.hpp"
#include "platform/background.hpp"
#include "signin/handoff_requests.hpp"
#include "signin/pkce.hpp"
#include "signin/sign_in_texts.hpp"
#include "signin/sign_in_urls.hpp"

namespace orvale::app {

namespace {

// Only an http or https Location of the redeem reply is followed.
bool isWebURL(const std::string& url) {
  auto parts = api::parseURL(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https");
}

}  // namespace

AuthenticationCoordinator::AuthenticationCoordinator(std::string baseURL, std::string apiBaseURL,
                                                     std::optional<std::string> issuer, Services services)
    : baseURL_(std::move(baseURL)),
      apiBaseURL_(std::move(apiBaseURL)),
      issuer_(std::move(issuer)),
      services_(std::move(services)),
      destination_(baseURL_) {}

void AuthenticationCoordinator::requestSignIn(const std::string& destination, bool forceLogin) {
  destination_ = safeDestination(destination, baseURL_);
  forceLogin_ = forceLogin;
  isPresented_.set(true);
  if (!isWorking_.get())  // the message of a sign-in still in flight stays
    errorMessage_.set(std::nullopt);
}

std::optional<std::string> AuthenticationCoordinator::makeAuthorizationURL() const {
  if (!issuer_) return std::nullopt;
  return authorizationURL(*issuer_, expectedState_, codeChallenge(verifier_), forceLogin_);
}

void AuthenticationCoordinator::start() {
  // Does nothing while a sign-in is already running or when there is no issuer.
  if (isWorking_.get() || !offersBrowserSignIn()) return;
  errorMessage_.set(std::nullopt);
  isWorking_.set(true);
  // Ends any earlier flow first, so its late results and its browser-failure callback no longer
  // match `flow_`.
  endFlow();
  std::optional<std::string> url;
  // A failing token generator leaves `url` empty, which reports kCannotCreateRequest.
  try {
    expectedState_ = randomToken();
    verifier_ = randomToken();
    url = makeAuthorizationURL();
  } catch (const std::exception&) {
  }
  if (!url) return fail(std::string(signin_text::kCannotCreateRequest));
  if (!services_.browser) return fail(std::string(signin_text::kCannotOpenBrowser));
  // Set before the browser opens, so the callback is accepted as soon as it arrives.
  isAwaitingBrowser_.set(true);
  // The launch reports a failure later; by then the user may have started over.
  services_.browser->open(*url, [weak = weak_from_this(), flow = flow_] {
    auto self = weak.lock();
    // Fails only while the flow that opened the browser is still the current one.
    if (self && self->flow_ == flow) self->fail(std::string(signin_text::kCannotOpenBrowser));
  });
}

void AuthenticationCoordinator::returnToPage() {
  // Offered only without an issuer.
  if (!offersReturnToPage()) return;
  isPresented_.set(false);
  errorMessage_.set(std::nullopt);
  if (auto webView = webView_.lock()) webView->leaveSignInPage();
}

void AuthenticationCoordinator::startOver() {
  // Does nothing unless the browser has the sign-in. endFlow clears the waiting flag, so a later
  // callback is ignored.
  if (!isAwaitingBrowser_.get()) return;
  endFlow();
  isWorking_.set(false);
  errorMessage_.set(std::nullopt);
}

void AuthenticationCoordinator::handleCallbackURL(const std::string& url) {
  // Another program can open "orvale:" URLs too: only the flow waiting for its callback takes
  // one, and a callback without a state cannot be the answer to our request.
  if (!isAwaitingBrowser_.get()) return;
  auto state = callbackState(url);
  if (!state || state->empty()) return;
  complete(url);
}

void AuthenticationCoordinator::complete(const std::string& callbackURL) {
  // State and verifier serve one callback only.
  std::string expectedState = std::move(expectedState_), verifier = std::move(verifier_);
  expectedState_.clear();
  verifier_.clear();
  isAwaitingBrowser_.set(false);
  // callbackCode checks the callback against the expected state. No code means the whole flow
  // fails.
  auto code = callbackCode(callbackURL, expectedState);
  if (!code) return fail(std::string(signin_text::kInvalidResponse));
  exchange(*code, verifier);
}

void AuthenticationCoordinator::exchange(const std::string& code, const std::string& verifier) {
  std::weak_ptr<AuthenticationCoordinator> self = weak_from_this();
  // The worker gets copies of everything it needs, so it never touches the coordinator.
  runOffMainThread([self, flow = flow_, transport = services_.transport, apiBaseURL = apiBaseURL_,
                    body = CodeExchange{code, verifier, std::string(kSignInRedirectURI)}]() -> std::function<void()> {
    std::string token;
    std::exception_ptr error;
    try {
      token = exchangeCode(*transport, apiBaseURL, body);
    } catch (...) {
      error = std::current_exception();
    }
    return [self, flow, token = std::move(token), error] {
      auto coordinator = self.lock();
      // Results are dropped when the coordinator is gone or a newer flow has begun.
      if (!coordinator || coordinator->flow_ != flow) return;
      if (error) return coordinator->fail(userDescription(error));
      coordinator->loadHandoff(token);
    };
  });
}

void AuthenticationCoordinator::loadHandoff(const std::string& token) {
  // Checked before the redeem is sent, because without a web view the session has nowhere to go.
  if (webView_.expired()) return fail(std::string(signin_text::kWindowGone));
  auto url = redeemURL(apiBaseURL_, destination_);
  if (!url) return fail(std::string(signin_text::kCannotCreateHandoff));
  std::weak_ptr<AuthenticationCoordinator> self = weak_from_this();
  // WebKitGTK cannot send a POST navigation with headers of ours: the redeem request goes out
  // natively, and the web view takes its cookies and then shows the page it leads to.
  runOffMainThread([self, flow = flow_, transport = services_.transport, url = *url, token]() -> std::function<void()> {
    RedeemReply reply;
    std::exception_ptr error;
    try {
      reply = redeemHandoff(*transport, url, token);
    } catch (...) {
      error = std::current_exception();
    }
    return [self, flow, url, reply = std::move(reply), error] {
      auto coordinator = self.lock();
      if (!coordinator || coordinator->flow_ != flow) return;
      if (error) return coordinator->fail(userDescription(error));
      // A status of 400 or more shows the hand-off failure text with that status.
      if (reply.status >= 400) return coordinator->handoffFailed(reply.status);
      auto webView = coordinator->webView_.lock();
      if (!webView) return coordinator->fail(std::string(signin_text::kWindowGone));
      bool redirected = reply.status >= 300 && reply.location && isWebURL(*reply.location);
      // Set before the web view takes the session, so the page's next token completes the sign-in.
      coordinator->sessionHandedOver_ = true;
      // The cookies belong to the redeem URL's origin.
      webView->adoptSession({url, reply.setCookies, redirected ? *reply.location : coordinator->destination_});
    };
  });
}

void AuthenticationCoordinator::didSignIn() {
  endFlow();
  isWorking_.set(false);
  isPresented_.set(false);
  errorMessage_.set(std::nullopt);
}

void AuthenticationCoordinator::pageHandedToken() {
  // Before the hand-off, a token from the page does not end the sign-in.
  if (sessionHandedOver_) didSignIn();
}

void AuthenticationCoordinator::handoffFailed(int status) {
  endFlow();
  isWorking_.set(false);
  // The overlay stays shown so the user sees the status message.
  isPresented_.set(true);
  errorMessage_.set(signin_text::handoffFailed(status));
}

void AuthenticationCoordinator::fail(std::string message) {
  endFlow();
  isWorking_.set(false);
  isPresented_.set(true);
  errorMessage_.set(std::move(message));
}

void AuthenticationCoordinator::endFlow() {
  // Raising the counter invalidates every closure that still holds the old value.
  ++flow_;
  sessionHandedOver_ = false;
  expectedState_.clear();
  verifier_.clear();
  isAwaitingBrowser_.set(false);
}

}  // namespace orvale::app
