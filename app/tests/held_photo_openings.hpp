#pragma once

#include <stop_token>

#include "orvale/testing/held_until_stopped.hpp"
#include "triage/photo_services.hpp"

namespace orvale::app::testkit {

// Holds every opening of a picture folder by the photo services until they are stopped, as a slow
// disk would hold it.
class HeldPhotoOpenings {
 public:
  HeldPhotoOpenings() {
    detail::watchPhotoServicesOpenings([this](std::stop_token stopped) { holds_.hold(std::move(stopped)); });
  }
  ~HeldPhotoOpenings() { detail::watchPhotoServicesOpenings({}); }
  HeldPhotoOpenings(const HeldPhotoOpenings&) = delete;
  HeldPhotoOpenings& operator=(const HeldPhotoOpenings&) = delete;

  // Openings held so far.
  int reached() { return holds_.reached(); }
  // Blocks until an opening is held; false when none came within the hold's guard.
  bool waitUntilReached() { return holds_.waitUntilReached(); }
  // Holds that ended without the services' stop.
  int outlasted() { return holds_.outlasted(); }

 private:
  orvale::testkit::HeldUntilStopped holds_;
};

}  // namespace orvale::app::testkit
