#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace orvale::base {

// The time since boot, suspends included (CLOCK_BOOTTIME).
std::chrono::nanoseconds bootClockNow();

// Waits for the duration measured on a clock that keeps running while the computer sleeps, so a
// wait that spans a suspend ends soon after the resume. Returns false when stop was requested
// (at once, without waiting out the rest), true when the time has passed. `now` reads the clock;
// tests hand in one that jumps as a suspend would.
bool waitOnBootClock(std::chrono::nanoseconds duration, std::stop_token stop,
                     const std::function<std::chrono::nanoseconds()>& now = bootClockNow);

}  // namespace orvale::base
