#pragma once

#include <chrono>
#include <functional>

namespace orvale::app::testkit {

// Turns GLib's default main context on this thread, as GTK's loop would, until done() holds or
// the time is up. Returns done().
bool runMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Turns the loop for the given time.
void runMainLoopFor(std::chrono::milliseconds duration);

}  // namespace orvale::app::testkit
