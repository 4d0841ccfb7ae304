#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "orvale/api/client_core.hpp"

namespace orvale::app {

// The in-memory holder of the access token the page hands over, and of the hook that asks the
// page for a fresh one. Thread-safe; the lock is never held while waiting for the page, so a
// token arriving during a refresh, and other callers, get through.
class AuthBridge {
 public:
  // The wall clock in milliseconds since 1970.
  using Clock = std::function<double()>;
  // Asks the page for a fresh token and waits for its answer; ends early when stop is
  // requested. Called from any thread but the main one, possibly by several at once.
  using RefreshRequester = std::function<void(std::stop_token stop)>;

  // A held token with at most this much time left is refreshed before use.
  static constexpr double kRefreshMarginMs = 30000;

  explicit AuthBridge(Clock clock = wallClockMs);

  static double wallClockMs();

  // Replaces any earlier requester.
  void install(RefreshRequester refreshRequester);
  void adopt(std::string token, double expiresAtEpochMs);
  // Forgets the token; the requester stays.
  void signOut();
  // The held token redacted for display, or none.
  std::optional<std::string> redactedToken() const;

  // The held token when it has more than 30 seconds left. Otherwise, once a requester is
  // installed, asks the page for a fresh token, waits, and returns whatever is then held (a
  // fresh token, the old one, or none); before that, the held token as it is. Never fails.
  // Blocks for up to the requester's wait: never call it on the main thread.
  std::optional<std::string> currentToken(std::stop_token stop = {}) const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<std::string> accessToken_;
  double expiresAtEpochMs_ = 0;
  RefreshRequester refreshRequester_;
};

// A token for display: its first 8 characters, "…" and its last 4 (characters as the user sees
// them); a token of fewer than 13 characters, which that would show whole, is only "…".
std::string redactedToken(std::string_view token);

// What each native window hands to its OrvaleClient as the token provider. Stopping stop ends
// a wait for the page at once (the window closing). Calls run on workers: one on the main
// thread logs the fault and aborts, in every build.
api::TokenProvider makeTokenProvider(std::shared_ptr<const AuthBridge> auth, std::stop_token stop = {});

}  // namespace orvale::app
