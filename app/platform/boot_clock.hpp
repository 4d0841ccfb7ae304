#pragma once

#include <chrono>
#include <stop_token>

namespace orvale::app {

// Waits for the duration measured on a clock that keeps running while the computer sleeps, so a
// wait that spans a suspend ends soon after the resume. Returns false when stop was requested
// (at once, without waiting out the rest), true when the time has passed.
bool waitOnBootClock(std::chrono::nanoseconds duration, std::stop_token stop);

}  // namespace orvale::app
