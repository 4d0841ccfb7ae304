#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>

#include "index_pass.hpp"  // photos/src: the index's read hook

namespace orvale::testkit {

// Holds the index's read of every file whose identifier starts with `prefix` until the pass is
// stopped, as a folder on a slow drive would hold it; the hang guard only ends a test that would
// otherwise never end. Needs photos/src on the include path.
class HeldIndexReads {
 public:
  explicit HeldIndexReads(std::string prefix) : prefix_(std::move(prefix)) {
    photos::detail::watchIndexReads([this](const std::string& identifier, std::stop_token stop) {
      if (!identifier.starts_with(prefix_)) return;
      std::unique_lock lock(mutex_);
      ++reached_;
      changed_.notify_all();
      changed_.wait_for(lock, stop, std::chrono::seconds(150), [] { return false; });
      if (!stop.stop_requested()) ++outlasted_;
    });
  }
  ~HeldIndexReads() { photos::detail::watchIndexReads({}); }
  HeldIndexReads(const HeldIndexReads&) = delete;
  HeldIndexReads& operator=(const HeldIndexReads&) = delete;

  // Reads held so far.
  int reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  // Holds that ended without the pass's stop.
  int outlasted() {
    std::lock_guard lock(mutex_);
    return outlasted_;
  }

 private:
  const std::string prefix_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int reached_ = 0;
  int outlasted_ = 0;
};

}  // namespace orvale::testkit
