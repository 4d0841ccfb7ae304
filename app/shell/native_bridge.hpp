#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvale/shellcore/bridge_message.hpp"
#include "orvale/shellcore/bridge_value.hpp"
#include "platform/observable.hpp"
#include "shell/auth_bridge.hpp"
#include "shell/web_page.hpp"

namespace orvale::app {

struct NativeBridgeOptions {
  AuthBridge::Clock clock = AuthBridge::wallClockMs;
  // How long a token request waits for the page to answer its refresh hook.
  std::chrono::milliseconds refreshWait{2000};
};

// The state shared between the web app and the native windows: it takes the page's script
// messages and keeps what they ask for until a window takes it. Lives on the main thread;
// observers hear of a field only when its value really changes.
class NativeBridge {
 public:
  // The page answers this by posting a fresh "token" message.
  static constexpr std::string_view kRefreshScript = "window.__orvaleRefresh && window.__orvaleRefresh()";

  explicit NativeBridge(NativeBridgeOptions options = {});
  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;

  // The "orvale" script-message handler: parses the body and applies the message. A body the
  // parser refuses is dropped without a trace.
  void userContentController(const shellcore::BridgeValue& body);

  // Takes the main window's web view (held weakly) and lets token requests ask its page for a
  // fresh token. The latest call wins.
  void attach(std::weak_ptr<WebPage> webView);

  // The connection of the last Zotero-import request, else the current project's, else none;
  // the request's connection is gone afterwards.
  std::optional<std::string> consumeZoteroImportDestination();
  // The path to return to after the requested sign-in; "/" again afterwards.
  std::string consumeSignInDestination();

  // Fixed for the bridge's life; shared so token providers may outlive a window.
  const std::shared_ptr<AuthBridge>& auth() const { return auth_; }

  const Observable<bool>& signedIn() const { return signedIn_; }
  // Every "token" message, once its token is held (signedIn may not change: the page may have
  // been signed in already).
  sigc::signal<void()>& tokenAdopted() const { return tokenAdopted_; }
  const Observable<std::optional<std::string>>& redactedToken() const { return redactedToken_; }
  const Observable<std::optional<shellcore::MediaImportRequest>>& pendingImport() const { return pendingImport_; }
  const Observable<int64_t>& zoteroImportRequestID() const { return zoteroImportRequestID_; }
  const Observable<std::optional<shellcore::NativeProject>>& currentProject() const { return currentProject_; }
  const Observable<int64_t>& signInRequestID() const { return signInRequestID_; }
  const Observable<bool>& pendingSignInForcesLogin() const { return pendingSignInForcesLogin_; }
  const Observable<std::string>& lastAPICheck() const { return lastAPICheck_; }
  const Observable<std::weak_ptr<WebPage>, SameObject>& webView() const { return webView_; }

  // The "triage" window's host clears the request it takes.
  void setPendingImport(std::optional<shellcore::MediaImportRequest> request) {
    pendingImport_.set(std::move(request));
  }
  // The status window's API check.
  void setLastAPICheck(std::string outcome) { lastAPICheck_.set(std::move(outcome)); }
  // Lets go of the page's token, as the page's "signedOut" message does.
  void signOut();

 private:
  void handle(const shellcore::BridgeMessage& message);

  std::chrono::milliseconds refreshWait_;
  std::shared_ptr<AuthBridge> auth_;
  Observable<bool> signedIn_{false};
  mutable sigc::signal<void()> tokenAdopted_;
  Observable<std::optional<std::string>> redactedToken_{std::nullopt};
  Observable<std::optional<shellcore::MediaImportRequest>> pendingImport_{std::nullopt};
  Observable<int64_t> zoteroImportRequestID_{0};
  std::optional<std::string> pendingZoteroImportDestination_;
  Observable<std::optional<shellcore::NativeProject>> currentProject_{std::nullopt};
  Observable<int64_t> signInRequestID_{0};
  std::string pendingSignInDestination_ = "/";
  Observable<bool> pendingSignInForcesLogin_{false};
  Observable<std::string> lastAPICheck_{"not yet run"};
  Observable<std::weak_ptr<WebPage>, SameObject> webView_{std::weak_ptr<WebPage>()};
};

}  // namespace orvale::app
