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

class StreamProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // Server side: waits until open() or until `limit` has passed or the client has gone.
  // Returns true when the gate opened.
  bool waitAtGate(testkit::FakeService::StreamSink& sink, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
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

  // Test side: when the server saw the client go, waiting up to `limit` for it.
  std::optional<Clock::time_point> disconnectedAt(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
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
