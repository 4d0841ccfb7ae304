#pragma once

#include <chrono>
#include <functional>

namespace orvale::app::testkit {

// Turns GLib's default main context on this thread, as GTK's loop would, until done() holds or
// the time is up. Returns done(). The default time is generous: on a loaded machine the loop and
// the workers it waits for may be scheduled late, and a passing wait ends as soon as done() holds.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Turns the loop for the given time.
void runMainLoopFor(std::chrono::milliseconds duration);

}  // namespace orvale::app::testkit
