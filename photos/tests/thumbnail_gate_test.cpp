#include "../src/thumbnail_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "library_test_support.hpp"

namespace orvale::photos::test {
namespace {

TEST(ThumbnailGate, AdmitsInArrivalOrderAndCancelledWaitersLeaveTheQueue) {
  ThumbnailGate gate(2);
  ASSERT_TRUE(gate.acquire({}));
  ASSERT_TRUE(gate.acquire({}));

  std::mutex mutex;
  std::vector<int> admitted;
  std::vector<int> gaveUp;
  // Each waiter waits with its thread's stop, which the thread asks before it is joined: a failed
  // assertion then ends the test instead of joining a waiter the gate holds for ever.
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 6; ++i) {
    waiters.emplace_back([&, i](std::stop_token stop) {
      const bool in = gate.acquire(stop);
      std::lock_guard lock(mutex);
      (in ? admitted : gaveUp).push_back(i);
    });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == static_cast<size_t>(i + 1); }));
  }

  waiters[2].request_stop();
  waiters[4].request_stop();
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 4; }));
  // A waiter leaves the queue before its thread records that it gave up.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return gaveUp.size() == 2;
  }));
  {
    std::lock_guard lock(mutex);
    std::sort(gaveUp.begin(), gaveUp.end());
    EXPECT_EQ(gaveUp, (std::vector<int>{2, 4}));
  }

  // Each release admits exactly the next waiter.
  for (size_t released = 1; released <= 4; ++released) {
    gate.release();
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return admitted.size() == released;
    }));
    EXPECT_EQ(gate.running(), 2);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(admitted, (std::vector<int>{0, 1, 3, 5}));
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(ThumbnailGate, ANewcomerCannotOvertakeTheQueue) {
  // A place given back goes to the first waiter even before its thread runs again: a caller
  // that arrives in between (here at once, on the releasing thread, unwilling to wait) finds no
  // place. Without the hand-over it would win this race nearly every round.
  int overtaken = 0;
  for (int round = 0; round < 100; ++round) {
    ThumbnailGate gate(1);
    ASSERT_TRUE(gate.acquire({}));
    std::atomic<bool> waiterIn = false;
    // Stopped before it is joined, should an assertion fail while the gate holds it.
    std::jthread waiter([&](std::stop_token stop) { waiterIn = gate.acquire(stop); });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    gate.release();
    std::stop_source unwilling;
    unwilling.request_stop();
    if (gate.acquire(unwilling.get_token())) {
      ++overtaken;
      gate.release();
    }
    waiter.join();
    EXPECT_TRUE(waiterIn);
    EXPECT_EQ(gate.running(), 1);
  }
  EXPECT_EQ(overtaken, 0);
}

TEST(ThumbnailGate, AStoppedCallerIsNotQueuedBehindAFullGate) {
  ThumbnailGate gate(1);
  ASSERT_TRUE(gate.acquire({}));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(gate.acquire(stop.get_token()));
  EXPECT_EQ(gate.waiting(), 0u);
  gate.release();
  EXPECT_EQ(gate.running(), 0);
  EXPECT_TRUE(gate.acquire({}));
}

}  // namespace
}  // namespace orvale::photos::test
