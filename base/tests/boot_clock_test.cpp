#include "orvale/base/boot_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
  // The clock jumps by an hour once the wait is under way (after its deadline and the time left
  // were read), as the boot clock does over a suspend while the steady clock (and a condition
  // variable's wait) stands still. Only a look at the clock during the wait ends it before its
  // half hour; how soon that look comes is bench/wait_ends_bench's figure.
  std::atomic<int> reads{0};
  auto clock = [&] { return bootClockNow() + (++reads > 2 ? std::chrono::nanoseconds(1h) : 0ns); };
  std::stop_source hung;
  auto ended = std::async(std::launch::async, [&] { return waitOnBootClock(30min, hung.get_token(), clock); });
  if (ended.wait_for(150s) != std::future_status::ready) {
    hung.request_stop();
    ADD_FAILURE() << "the wait did not see the clock jump";
  }
  EXPECT_TRUE(ended.get());
}

}  // namespace
}  // namespace orvale::base
