#include "platform/background.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "main_loop.hpp"
#include "platform/main_thread.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundWork, TheResultRunsOnTheMainLoop) {
  std::atomic<bool> workedOffMain{false};
  bool appliedOnMain = false;
  runOffMainThread([&]() -> std::function<void()> {
    workedOffMain = !isMainThread();
    return [&] { appliedOnMain = isMainThread(); };
  });
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return appliedOnMain; }));
  EXPECT_TRUE(workedOffMain);
}

TEST(BackgroundWork, WaitingAtQuitEndsOnlyWhenEveryWorkerHasEnded) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    runOffMainThread([held, &finished, i]() -> std::function<void()> {
      std::this_thread::sleep_for(30ms * (i + 1));
      ++finished;
      return [] {};
    });
  }
  held.reset();
  waitForBackgroundWork();
  EXPECT_EQ(finished.load(), 3);
  EXPECT_TRUE(watch.expired()) << "a worker still holds what its work captured";
}

}  // namespace
}  // namespace orvale::app
