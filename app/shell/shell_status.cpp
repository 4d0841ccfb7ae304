/*
 * Runs the status window's API access check on a worker and turns its identity or exception into a
 * short outcome text stored in the bridge. The `checking_` flag lets only one check run at a time.
 * The stop source is shared with every check it starts, so closing the window ends a check that is
 * waiting for the page's token.
 */
#include "shell/shell_status.hpp"

#include "orvale/api/client.hpp"
#include "platform/background.hpp"

namespace orvale::app {

ShellStatusModel::Check ShellStatusModel::clientCheck(std::string apiBaseURL, std::shared_ptr<const AuthBridge> auth) {
  return [apiBaseURL = std::move(apiBaseURL), auth = std::move(auth)](std::stop_token stop) {
    // A new client is made for each run. The stop token goes into its token provider, so a token
    // wait ends once the model is destroyed.
    api::OrvaleClient client(apiBaseURL, api::OrvaleClientSurface::macos, makeTokenProvider(auth, std::move(stop)));
    return client.whoAmI();
  };
}

ShellStatusModel::ShellStatusModel(NativeBridge& bridge, Check check) : bridge_(bridge), check_(std::move(check)) {}

// Requests the stop so any check still running stops waiting once the model is gone.
ShellStatusModel::~ShellStatusModel() { stop_.request_stop(); }

void ShellStatusModel::checkAPIAccess() {
  // While a check is running, further calls do nothing.
  if (checking_.get()) return;
  checking_.set(true);
  // Held weakly so the worker does not keep the model alive. The bridge is reached through a
  // pointer instead.
  std::weak_ptr<ShellStatusModel> weak = weak_from_this();
  // The bridge outlives every window, so the outcome is kept even when the window closed meanwhile.
  runOffMainThread([weak, bridge = &bridge_, check = check_, stop = stop_.get_token()]() -> std::function<void()> {
    std::string outcome;
    try {
      outcome = successText(check(stop));
    } catch (...) {
      // Any exception from the check becomes a failure text rather than leaving the worker.
      outcome = failureText(std::current_exception());
    }
    return [weak, bridge, outcome] {
      bridge->setLastAPICheck(outcome);
      // The flag is cleared only if the model still exists. The outcome is stored either way.
      if (auto self = weak.lock()) self->checking_.set(false);
    };
  });
}

std::string ShellStatusModel::successText(const api::WhoAmI& identity) {
  return "ok — " + identity.email.value_or("signed in");
}

std::string ShellStatusModel::failureText(std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses pick a text by error type, with the specific API and
    // network errors tried first.
    std::rethrow_exception(error);
  } catch (const api::OrvaleAPIError& e) {
    return "failed: " + e.debugDescription();
  } catch (const api::NetworkError& e) {
    return "failed: " + e.debugDescription();
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  } catch (...) {
    return "failed: unknown error";
  }
}

}  // namespace orvale::app
