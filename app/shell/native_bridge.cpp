/*
 * Applies the page's script messages to shared state on the main thread: each parsed message
 * updates the token holder and the observable fields, and windows later take pending destinations
 * through the consume methods. attach gives the token holder a refresh hook that worker threads
 * run, posting the refresh script to the main loop and then waiting.
 */
#include "shell/native_bridge.hpp"

#include "orvale/base/boot_clock.hpp"
#include "orvale/shellcore/bridge_parser.hpp"
#include "platform/main_thread.hpp"

namespace orvale::app {

using shellcore::BridgeMessage;

NativeBridge::NativeBridge(NativeBridgeOptions options)
    : refreshWait_(options.refreshWait), auth_(std::make_shared<AuthBridge>(std::move(options.clock))) {}

void NativeBridge::userContentController(const shellcore::BridgeValue& body) {
  std::optional<BridgeMessage> message;
  try {
    message = shellcore::BridgeParser::parse(body);
  } catch (const shellcore::BridgeParseError&) {
    // A parse failure ends here, so handle only sees messages the parser accepted.
    return;
  }
  handle(*message);
}

void NativeBridge::handle(const BridgeMessage& message) {
  // Counters rise after the fields that go with them, so their observers find those in place.
  std::visit(
      [this](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, BridgeMessage::Token>) {
          auth_->adopt(m.accessToken, m.expiresAtEpochMs);
          // Read back from the holder so the displayed form matches the token now held.
          auto redacted = auth_->redactedToken();
          signedIn_.set(true);
          redactedToken_.set(std::move(redacted));
          tokenAdopted_.emit();
        } else if constexpr (std::is_same_v<M, BridgeMessage::SignedOut>) {
          signOut();
        } else if constexpr (std::is_same_v<M, BridgeMessage::RequestSignIn>) {
          pendingSignInDestination_ = m.destination;
          pendingSignInForcesLogin_.set(false);
          // A counter rather than a flag, so a repeated request with the same destination still
          // changes the value observers watch.
          signInRequestID_.set(signInRequestID_.get() + 1);
        } else if constexpr (std::is_same_v<M, BridgeMessage::Reauthenticate>) {
          pendingSignInDestination_ = m.destination;
          pendingSignInForcesLogin_.set(true);
          signInRequestID_.set(signInRequestID_.get() + 1);
        } else if constexpr (std::is_same_v<M, BridgeMessage::ImportMedia>) {
          pendingImport_.set(m.request);
        } else if constexpr (std::is_same_v<M, BridgeMessage::ImportZotero>) {
          pendingZoteroImportDestination_ = m.connectionId;
          zoteroImportRequestID_.set(zoteroImportRequestID_.get() + 1);
        } else if constexpr (std::is_same_v<M, BridgeMessage::ProjectChanged>) {
          currentProject_.set(m.project);
        } else if constexpr (std::is_same_v<M, BridgeMessage::AccountChanged>) {
          // A new account leaves the current project unknown until the page reports one.
          currentProject_.set(std::nullopt);
        } else {
          // openCapture and openDestination change nothing here.
          static_assert(std::is_same_v<M, BridgeMessage::OpenCapture> ||
                        std::is_same_v<M, BridgeMessage::OpenDestination>);
        }
      },
      message.value);
}

void NativeBridge::signOut() {
  auth_->signOut();
  signedIn_.set(false);
  redactedToken_.set(std::nullopt);
}

void NativeBridge::attach(std::weak_ptr<WebPage> webView) {
  webView_.set(webView);
  auth_->install([page = std::move(webView), wait = refreshWait_](std::stop_token stop) {
    // The hook runs on workers, so the script is posted to the main loop; if the page is gone, no
    // script runs and the wait just runs out.
    postToMainThread([page] {
      if (auto view = page.lock()) view->evaluateScript(kRefreshScript);
    });
    // The page answers, if at all, with a "token" message that the holder adopts meanwhile.
    base::waitOnBootClock(wait, stop);
  });
}

std::optional<std::string> NativeBridge::consumeZoteroImportDestination() {
  std::optional<std::string> destination = std::move(pendingZoteroImportDestination_);
  pendingZoteroImportDestination_.reset();
  // The pending request's connection is cleared whether or not it was set; the current project's
  // connection is returned without being cleared.
  if (destination) return destination;
  if (const auto& project = currentProject_.get()) return project->connectionId;
  return std::nullopt;
}

std::string NativeBridge::consumeSignInDestination() {
  std::string destination = std::move(pendingSignInDestination_);
  pendingSignInDestination_ = std::string(1, '/');  // g++ 12 warns falsely on assigning "/" here
  return destination;
}

}  // namespace orvale::app
