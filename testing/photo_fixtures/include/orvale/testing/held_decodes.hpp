#pragma once

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

namespace orvale::testkit {

// The bookkeeping of a test's image decoder: counts decodes per key, how many run at once, and
// holds them until the test lets them go. A decoder calls pass() before it decodes.
class HeldDecodes {
 public:
  // Counts a decode of `key` and waits while decodes are held; false when `stop` ended the wait.
  bool pass(const std::string& key, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++calls_[key];
    ++total_;
    maxRunning_ = std::max(maxRunning_, ++running_);
    changed_.wait(lock, stop, [&] { return !holding_; });
    --running_;
    return !stop.stop_requested();
  }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  int calls(const std::string& key) {
    std::lock_guard lock(mutex_);
    return calls_[key];
  }
  int total() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  int running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int maxRunning() {
    std::lock_guard lock(mutex_);
    return maxRunning_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool holding_ = false;
  std::map<std::string, int> calls_;
  int total_ = 0;
  int running_ = 0;
  int maxRunning_ = 0;
};

}  // namespace orvale::testkit
