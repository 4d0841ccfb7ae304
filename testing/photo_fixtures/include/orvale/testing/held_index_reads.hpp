#pragma once

#include <stop_token>
#include <string>

#include "index_pass.hpp"  // photos/src: the index's read hook
#include "orvale/testing/held_until_stopped.hpp"

namespace orvale::testkit {

// Holds the index's read of every file whose identifier starts with `prefix` until the pass is
// stopped, as a folder on a slow drive would hold it. Needs photos/src on the include path.
class HeldIndexReads {
 public:
  explicit HeldIndexReads(std::string prefix) : prefix_(std::move(prefix)) {
    photos::detail::watchIndexReads([this](const std::string& identifier, std::stop_token stop) {
      if (identifier.starts_with(prefix_)) holds_.hold(std::move(stop));
    });
  }
  ~HeldIndexReads() { photos::detail::watchIndexReads({}); }
  HeldIndexReads(const HeldIndexReads&) = delete;
  HeldIndexReads& operator=(const HeldIndexReads&) = delete;

  // Reads held so far.
  int reached() { return holds_.reached(); }
  // Holds that ended without the pass's stop.
  int outlasted() { return holds_.outlasted(); }

 private:
  const std::string prefix_;
  HeldUntilStopped holds_;
};

}  // namespace orvale::testkit
