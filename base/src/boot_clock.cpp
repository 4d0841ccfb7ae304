#include "orvale/base/boot_clock.hpp"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orvale::base {

namespace {

// The condition variable's own clock stops during a suspend, so it waits in slices and reads
// the boot clock after each.
constexpr std::chrono::milliseconds kSlice{100};

}  // namespace

std::chrono::nanoseconds bootClockNow() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool waitOnBootClock(std::chrono::nanoseconds duration, std::stop_token stop,
                     const std::function<std::chrono::nanoseconds()>& now) {
  const auto deadline = now() + duration;
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto left = deadline - now();
    if (left <= std::chrono::nanoseconds::zero()) return true;
    wakeUp.wait_for(lock, stop, std::min<std::chrono::nanoseconds>(left, kSlice), [] { return false; });
  }
}

}  // namespace orvale::base
