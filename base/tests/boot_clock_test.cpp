#include "orvale/base/boot_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvale::base {
namespace {

using namespace std::chrono_literals;

TEST(BootClockWait, RunsItsCourseUnlessStopped) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitOnBootClock(30ms, {}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(waitOnBootClock(60s, stopped.get_token()));
}

TEST(BootClockWait, ASuspendThatOutlastsTheWaitEndsItSoonAfterTheResume) {
  // The clock jumps by an hour, as the boot clock does over a suspend while the steady clock
  // (and a condition variable's wait) stands still.
  std::atomic<std::chrono::nanoseconds> suspended{0ns};
  auto clock = [&] { return bootClockNow() + suspended.load(); };
  std::jthread resume([&] {
    std::this_thread::sleep_for(50ms);
    suspended = 1h;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitOnBootClock(30min, {}, clock));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace orvale::base
