/*
 * Implements Timer with a one-shot GLib timeout on the default main context; its handle cancels a
 * firing by disconnecting that timeout's connection.
 */
#include "platform/timer.hpp"

#include <glibmm/main.h>

namespace orvale::app {
namespace {

class MainLoopTimerHandle final : public Timer::Handle {
 public:
  explicit MainLoopTimerHandle(sigc::connection connection) : connection_(std::move(connection)) {}
  // Once the timeout has fired and removed itself, disconnecting finds nothing left to remove.
  void cancel() override { connection_.disconnect(); }

 private:
  sigc::connection connection_;
};

class MainLoopTimer final : public Timer {
 public:
  std::unique_ptr<Handle> schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto connection = Glib::signal_timeout().connect(
        [fire = std::move(fire)] {
          fire();
          // Returning false removes the timeout source, so fire runs at most once.
          return false;
        },
        static_cast<unsigned>(delay.count()));
    return std::make_unique<MainLoopTimerHandle>(std::move(connection));
  }
};

}  // namespace

std::shared_ptr<Timer> mainLoopTimer() { return std::make_shared<MainLoopTimer>(); }

}  // namespace orvale::app
