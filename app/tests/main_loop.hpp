#pragma once

#include <chrono>
#include <functional>

namespace orvale::app::testkit {

// How long a wait for something that is bound to happen may take before the test calls it a
// hang. Tests wait for events, never for a time: on a loaded machine (tests beside other test
// processes at several times the cores' load) the loop and the workers it waits for may be
// scheduled very late, so this only ends a wait that would otherwise run into ctest's own time-out.
inline constexpr std::chrono::seconds kHangGuard{150};

// The local Zotero probe's time-out, in seconds, for runs against the fake Zotero: the product's
// 5 seconds can pass before the fake, starved beside the test, answers. Past the hang guard, only
// a hang ends a probe.
inline constexpr double kPatientZoteroProbe = 2.0 * kHangGuard.count();

// Turns GLib's default main context on this thread, as GTK's loop would, until done() holds or
// the time is up. Returns done(). A passing wait ends as soon as done() holds.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangGuard);

// Turns the loop until everything posted to the main thread so far has run, and what that work
// posted in turn. For work that other threads have already posted (their calls returned or they
// were joined): no time is long enough on a busy machine, this is. False after a hang.
bool runPostedWork(std::chrono::milliseconds timeout = kHangGuard);

// Turns the loop for the given time: only before asserting that something did NOT happen.
void runMainLoopFor(std::chrono::milliseconds duration);

}  // namespace orvale::app::testkit
