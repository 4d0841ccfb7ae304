#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orvale/api/client_core.hpp"
#include "orvale/api/identity.hpp"
#include "platform/observable.hpp"
#include "shell/native_bridge.hpp"

namespace orvale::app {

// The status window's state: whether the page is signed in, the redacted token and an
// on-demand check that the API accepts the page's token. Main thread only.
class ShellStatusModel : public std::enable_shared_from_this<ShellStatusModel> {
 public:
  // Asks the service who is signed in; runs off the main thread.
  using Check = std::function<api::WhoAmI()>;

  // A check through a new client for the API base URL with the given token provider.
  static Check clientCheck(std::string apiBaseURL, api::TokenProvider tokenProvider);

  ShellStatusModel(NativeBridge& bridge, Check check);

  NativeBridge& bridge() const { return bridge_; }
  const Observable<bool>& checking() const { return checking_; }
  bool canCheck() const { return !checking_.get() && bridge_.signedIn().get(); }

  // Runs the check; its outcome lands in the bridge's lastAPICheck ("ok — …" or "failed: …").
  void checkAPIAccess();

  // "ok — " with the e-mail, or "signed in" without one.
  static std::string successText(const api::WhoAmI& identity);
  // "failed: " with the error's case and values (not its user sentence).
  static std::string failureText(std::exception_ptr error);

 private:
  NativeBridge& bridge_;
  Check check_;
  Observable<bool> checking_{false};
};

}  // namespace orvale::app
