#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "triage/photo_services.hpp"

namespace orvale::app::testkit {

// Holds every opening of a picture folder by the photo services until they are stopped, as a slow
// disk would hold it; the guard only ends a test that would otherwise never end.
class HeldPhotoOpenings {
 public:
  static constexpr std::chrono::seconds kGuard{150};

  HeldPhotoOpenings() {
    detail::watchPhotoServicesOpenings([this](std::stop_token stopped) {
      std::unique_lock lock(mutex_);
      ++reached_;
      changed_.notify_all();
      changed_.wait_for(lock, stopped, kGuard, [] { return false; });
      if (!stopped.stop_requested()) ++outlasted_;
    });
  }
  ~HeldPhotoOpenings() { detail::watchPhotoServicesOpenings({}); }
  HeldPhotoOpenings(const HeldPhotoOpenings&) = delete;
  HeldPhotoOpenings& operator=(const HeldPhotoOpenings&) = delete;

  // Openings held so far.
  int reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  // Blocks until an opening is held; false when none came within the guard.
  bool waitUntilReached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return reached_ > 0; });
  }
  // Holds that ended without the services' stop.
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

}  // namespace orvale::app::testkit
