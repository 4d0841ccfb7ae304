#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "orvale/api/client_core.hpp"
#include "orvale/api/identity.hpp"
#include "platform/observable.hpp"
#include "shell/auth_bridge.hpp"
#include "shell/native_bridge.hpp"

namespace orvale::app {

// The status window's state: whether the page is signed in, the redacted token and an
// on-demand check that the API accepts the page's token. Main thread only.
class ShellStatusModel : public std::enable_shared_from_this<ShellStatusModel> {
 public:
  // Asks the service who is signed in; runs off the main thread. `stop` is requested when the
  // model goes (its window closed): a wait for the page then ends at once.
  using Check = std::function<api::WhoAmI(std::stop_token stop)>;

  // A check through a new client for the API base URL, with the window's token provider.
  static Check clientCheck(std::string apiBaseURL, std::shared_ptr<const AuthBridge> auth);

  ShellStatusModel(NativeBridge& bridge, Check check);
  ~ShellStatusModel();
  ShellStatusModel(const ShellStatusModel&) = delete;
  ShellStatusModel& operator=(const ShellStatusModel&) = delete;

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
  std::stop_source stop_;
  Observable<bool> checking_{false};
};

}  // namespace orvale::app
