#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace orvale::testkit {

// Holds each call of hold() until its stop is requested, as a slow drive would hold the work, and
// counts them; the guard only ends a test that would otherwise never end.
class HeldUntilStopped {
 public:
  static constexpr std::chrono::seconds kGuard{150};

  void hold(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++reached_;
    changed_.notify_all();
    changed_.wait_for(lock, stop, kGuard, [] { return false; });
    if (!stop.stop_requested()) ++outlasted_;
  }

  // Holds begun so far.
  int reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  // Blocks until a hold has begun; false when none began within the guard.
  bool waitUntilReached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return reached_ > 0; });
  }
  // Holds that ended without their stop.
  int outlasted() {
    std::lock_guard lock(mutex_);
    return outlasted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int reached_ = 0;
  int outlasted_ = 0;
};

}  // namespace orvale::testkit
