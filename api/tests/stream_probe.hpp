#pragma once

// What a test needs to watch a streamed reply from the server's side: a gate the server waits
// at, whether its pause ran out, and when it saw the client go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "orvale/api/errors.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::api {

// How long a test waits for something that is bound to happen before it calls it a hang. Tests
// wait for events, never for a time: on a loaded machine the service's threads and libcurl's may
// be scheduled very late, so this only ends a wait that would otherwise run into ctest's own
// time-out.
inline constexpr std::chrono::seconds kHangGuard{150};

// A wait that only the mechanism under test can end within a test: a stall, a silent stream or a
// time-out this long outlasts every hang guard, so a test that sees it end has seen the mechanism
// end it.
inline constexpr std::chrono::minutes kLongWait{10};

class StreamProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // Server side: waits until open() or until `limit` has passed or the client has gone.
  // Returns true when the gate opened.
  bool waitAtGate(testkit::FakeService::StreamSink& sink, std::chrono::milliseconds limit = kHangGuard) {
    auto deadline = Clock::now() + limit;
    while (!open_.load() && Clock::now() < deadline) {
      if (!sink.pause(std::chrono::milliseconds(2))) {
        noteEnd(sink);
        return false;
      }
    }
    if (!open_.load()) pauseRanOut_ = true;
    return open_.load();
  }

  // Server side: records a disconnect the sink has noticed.
  void noteEnd(testkit::FakeService::StreamSink& sink) {
    if (!sink.clientDisconnected()) return;
    std::lock_guard lock(mutex_);
    if (!disconnectedAt_) disconnectedAt_ = Clock::now();
    changed_.notify_all();
  }

  void open() { open_ = true; }
  bool pauseRanOut() const { return pauseRanOut_.load(); }

  // Server side: a comment every 20 ms until the client goes (recorded) or the service stops. A
  // stream that keeps talking meets no idle time-out, so only the client's own close ends it.
  void talkUntilTheClientGoes(testkit::FakeService::StreamSink& sink) {
    while (sink.write(": still here\n\n") && sink.pause(std::chrono::milliseconds(20))) {
    }
    noteEnd(sink);
  }

  // Test side: when the server saw the client go, waiting up to `limit` for it.
  std::optional<Clock::time_point> disconnectedAt(std::chrono::milliseconds limit = kHangGuard) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return disconnectedAt_.has_value(); });
    return disconnectedAt_;
  }

 private:
  std::atomic<bool> open_{false};
  std::atomic<bool> pauseRanOut_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> disconnectedAt_;
};

// The code of the NetworkError that `action` throws.
inline NetworkErrorCode networkCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const NetworkError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no NetworkError";
  return NetworkErrorCode::unknown;
}

}  // namespace orvale::api
