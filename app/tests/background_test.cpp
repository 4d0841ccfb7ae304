#include "platform/background.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "main_loop.hpp"
#include "platform/main_thread.hpp"
#include "platform/worker_queue.hpp"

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
  // Every worker holds until the test lets them go, so the wait below starts while all of them run.
  // What they share lives as long as they do, and they are let go on every way out of the test: a
  // failed assertion leaves no worker waiting for ever (and the next test's wait for them with it).
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    std::atomic<int> finished{0};
    std::atomic<bool> sharedFinished{false};
    void wait() {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    void release() {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
  };
  auto hold = std::make_shared<Hold>();
  const std::shared_ptr<void> lettingGo(nullptr, [hold](void*) { hold->release(); });
  runOnSharedWorkers({}, [hold]() -> std::function<void()> {
    hold->wait();
    hold->sharedFinished = true;
    return [] {};
  });
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  for (int i = 0; i < 3; ++i) {
    runOffMainThread([held, hold]() -> std::function<void()> {
      hold->wait();
      ++hold->finished;
      return [] {};
    });
  }
  held.reset();
  {
    std::unique_lock lock(hold->mutex);
    ASSERT_TRUE(hold->changed.wait_for(lock, testkit::kHangGuard, [&] { return hold->started == 4; }));
  }
  auto waiting = std::async(std::launch::async, waitForBackgroundWork);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "the wait ended while workers ran";
  hold->release();
  ASSERT_EQ(waiting.wait_for(testkit::kHangGuard), std::future_status::ready);
  EXPECT_EQ(hold->finished.load(), 3);
  EXPECT_TRUE(hold->sharedFinished);
  EXPECT_TRUE(watch.expired()) << "a worker still holds what its work captured";
}

// Quit waits for the workers that write and leaves work that writes nothing running (a decode on
// the shared workers, an opening of the picture folder on a thread of its own): the process may end
// under it.
TEST(BackgroundWork, WaitingForWhatWritesLeavesWorkWritingNothingRunning) {
  const std::vector<std::pair<const char*, std::function<void(std::function<void()>)>>> kinds = {
      {"a shared worker's job",
       [](std::function<void()> work) {
         runOnSharedWorkers({}, [work = std::move(work)]() -> std::function<void()> {
           work();
           return [] {};
         });
       }},
      {"runWritingNothing", [](std::function<void()> work) { runWritingNothing(std::move(work)); }},
  };
  for (const auto& [kind, start] : kinds) {
    SCOPED_TRACE(kind);
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, letGo = false, outlasted = false;
    start([&] {
      std::unique_lock lock(mutex);
      running = true;
      changed.notify_all();
      outlasted = !changed.wait_for(lock, testkit::kHangGuard, [&] { return letGo; });
    });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return running; });
    }
    std::atomic<bool> written{false};
    runOffMainThread([&written]() -> std::function<void()> {
      written = true;
      return [] {};
    });
    waitForWorkThatWrites();
    EXPECT_TRUE(written);
    EXPECT_TRUE(workWritingNothingBusy());
    {
      std::lock_guard lock(mutex);
      letGo = true;
      changed.notify_all();
    }
    waitForBackgroundWork();
    EXPECT_FALSE(workWritingNothingBusy());
    EXPECT_FALSE(outlasted) << "waiting for what writes waited for the work writing nothing too";
    EXPECT_TRUE(testkit::runPostedWork());
  }
}

// A worker that holds its job until the test lets it go.
struct QueueTestLatch {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, released = false;
  void hold() {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  void waitUntilStarted() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(WorkerQueue, JobsRunInOrderAndOneStoppedBeforeItsTurnIsDroppedWithWhatItHeld) {
  WorkerQueue queue(1);
  QueueTestLatch latch;
  std::vector<int> ran, applied;
  std::mutex ranMutex;
  const auto job = [&](int n) {
    return [&, n]() -> std::function<void()> {
      {
        std::lock_guard lock(ranMutex);
        ran.push_back(n);
      }
      return [&, n] { applied.push_back(isMainThread() ? n : -n); };
    };
  };
  queue.post({}, [&]() -> std::function<void()> {
    latch.hold();
    return [] {};
  });
  latch.waitUntilStarted();
  std::stop_source calledOff;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  queue.post({}, job(1));
  queue.post(calledOff.get_token(), [job, held] { return job(2)(); });
  queue.post({}, job(3));
  held.reset();
  calledOff.request_stop();
  latch.release();
  queue.waitUntilIdle();

  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_TRUE(watch.expired()) << "a dropped job still holds what it captured";
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return applied.size() == 2; }));
  EXPECT_EQ(applied, (std::vector<int>{1, 3}));  // on the main loop
}

// Every job holds its worker until the test lets one go, and the test lets one go only once as
// many jobs as the queue has workers (or as are left) are held at once: a queue that ran fewer at
// once would never get there, and one with a worker too many holds an extra job beside them on
// one of its sixty turns.
TEST(WorkerQueue, NoMoreJobsRunAtOnceThanItHasWorkers) {
  constexpr int kWorkers = 3, kJobs = 60;
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0, most = 0, letGo = 0;
  bool hung = false;
  {
    WorkerQueue queue(kWorkers);
    for (int i = 0; i < kJobs; ++i) {
      queue.post({}, [&]() -> std::function<void()> {
        std::unique_lock lock(mutex);
        most = std::max(most, ++held);
        changed.notify_all();
        changed.wait(lock, [&] { return letGo > 0 || hung; });
        if (letGo > 0) --letGo;
        return [] {};
      });
    }
    for (int left = kJobs; left > 0; --left) {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, testkit::kHangGuard, [&] { return held >= std::min(kWorkers, left); })) {
        hung = true;
        changed.notify_all();
        ADD_FAILURE() << "only " << held << " jobs ran at once with " << left << " left";
        break;
      }
      --held;
      ++letGo;
      changed.notify_all();
    }
    queue.waitUntilIdle();
  }
  EXPECT_EQ(most, kWorkers);
  EXPECT_TRUE(testkit::runPostedWork());
}

TEST(WorkerQueue, GoingAwayDropsTheQueuedJobsAndWaitsForTheRunningOne) {
  QueueTestLatch latch;
  std::atomic<bool> firstEnded{false}, secondRan{false};
  // The queued job holds the only reference to this witness: its deleter runs once the queue has
  // dropped the job, which is the event the running job's release waits for.
  std::promise<void> dropped;
  auto droppedSeen = dropped.get_future();
  {
    // Lets the running job go once the queue, going away, has dropped the queued one (and is
    // joined after the queue).
    std::jthread releaser;
    WorkerQueue queue(1);
    queue.post({}, [&]() -> std::function<void()> {
      latch.hold();
      firstEnded = true;
      return [] {};
    });
    std::shared_ptr<void> witness(nullptr, [&](void*) { dropped.set_value(); });
    queue.post({}, [&, witness]() -> std::function<void()> {
      secondRan = true;
      return [] {};
    });
    witness.reset();
    latch.waitUntilStarted();
    releaser = std::jthread([&] {
      droppedSeen.wait_for(testkit::kHangGuard);
      latch.release();
    });
  }
  EXPECT_EQ(droppedSeen.wait_for(0s), std::future_status::ready) << "the queued job was kept";
  EXPECT_TRUE(firstEnded);
  EXPECT_FALSE(secondRan);
  EXPECT_TRUE(testkit::runPostedWork());
}

}  // namespace
}  // namespace orvale::app
