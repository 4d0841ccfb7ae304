#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace orvale::app {

// Runs work on the main loop once a delay has passed, unless cancelled first. Models take it so
// that tests can fire it by hand.
class Timer {
 public:
  // A scheduled firing; cancelling it (or dropping the handle) after it fired does nothing.
  class Handle {
   public:
    virtual ~Handle() = default;
    virtual void cancel() = 0;
  };

  virtual ~Timer() = default;
  // Measured on a monotonic clock.
  virtual std::unique_ptr<Handle> schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// A GLib timeout on the default main context (the one GTK runs).
std::shared_ptr<Timer> mainLoopTimer();

}  // namespace orvale::app
