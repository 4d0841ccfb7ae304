#include "shell/auth_bridge.hpp"

#include <chrono>
#include <cstdlib>

#include "platform/logger.hpp"
#include "platform/main_thread.hpp"

namespace orvale::app {

AuthBridge::AuthBridge(Clock clock) : clock_(std::move(clock)) {}

double AuthBridge::wallClockMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void AuthBridge::install(RefreshRequester refreshRequester) {
  std::lock_guard lock(mutex_);
  refreshRequester_ = std::move(refreshRequester);
}

void AuthBridge::adopt(std::string token, double expiresAtEpochMs) {
  std::lock_guard lock(mutex_);
  accessToken_ = std::move(token);
  expiresAtEpochMs_ = expiresAtEpochMs;
}

void AuthBridge::signOut() {
  std::lock_guard lock(mutex_);
  accessToken_.reset();
  expiresAtEpochMs_ = 0;
}

std::optional<std::string> AuthBridge::redactedToken() const {
  std::lock_guard lock(mutex_);
  if (!accessToken_) return std::nullopt;
  return app::redactedToken(*accessToken_);
}

std::optional<std::string> AuthBridge::currentToken(std::stop_token stop) const {
  RefreshRequester requester;
  {
    std::lock_guard lock(mutex_);
    // Strictly less: a token with exactly 30 seconds left is refreshed. NaN never passes.
    if (accessToken_ && clock_() < expiresAtEpochMs_ - kRefreshMarginMs) return accessToken_;
    if (!refreshRequester_) return accessToken_;
    requester = refreshRequester_;
  }
  requester(stop);
  std::lock_guard lock(mutex_);
  return accessToken_;
}

api::TokenProvider makeTokenProvider(std::shared_ptr<const AuthBridge> auth, std::stop_token stop) {
  return [auth = std::move(auth), stop]() -> std::optional<std::string> {
    if (isMainThread()) {
      // A programming fault that would freeze every window for the page's wait: stop here, in
      // every build, where the log line leads straight to the caller.
      GLibLogSink::shared()->write(base::LogLevel::error, "auth",
                                   "The token provider was called on the main thread; it may wait for the page, "
                                   "so call it on a worker.");
      std::abort();
    }
    return auth->currentToken(stop);
  };
}

}  // namespace orvale::app
