#include "shell/auth_bridge.hpp"

#include <cassert>
#include <chrono>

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
    assert(!isMainThread() && "the token provider may wait for the page: call it on a worker");
    return auth->currentToken(stop);
  };
}

}  // namespace orvale::app
