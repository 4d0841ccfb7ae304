/*
 * Checks that postToMainThread queues work for GLib's default main loop rather than running it at
 * once. The work runs on the thread that turns the loop, in posting order, and work posted from
 * inside posted work runs after the current piece finishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "main_loop.hpp"
#include "platform/main_thread.hpp"

namespace orvale::app {
namespace {

using testkit::runMainLoopUntil;

TEST(MainThread, WorkPostedFromWorkersRunsOnTheLoopInPostingOrder) {
  const auto loopThread = std::this_thread::get_id();
  std::vector<int> order;  // touched only on the loop's thread
  std::atomic<int> ranOnLoop = 0;
  std::atomic<bool> workerSawMainThread = true;

  std::thread worker([&] {
    workerSawMainThread = isMainThread();
    for (int i = 0; i < 100; ++i) {
      postToMainThread([&, i] {
        order.push_back(i);
        if (std::this_thread::get_id() == loopThread && isMainThread()) ++ranOnLoop;
      });
    }
  });
  // Joining first means all 100 posts are queued before the loop turns, so the order check sees
  // exactly the worker's posting order.
  worker.join();

  EXPECT_TRUE(order.empty()) << "posted work runs only when the loop turns";
  ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 100; }));
  EXPECT_EQ(ranOnLoop, 100);
  EXPECT_FALSE(workerSawMainThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThread, PostingFromTheLoopRunsLaterNotInline) {
  std::vector<std::string> steps;
  postToMainThread([&] {
    postToMainThread([&] { steps.push_back("inner"); });
    steps.push_back("outer");
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return steps.size() == 2; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
}  // namespace orvale::app
