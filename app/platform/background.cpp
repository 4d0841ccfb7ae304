#include "platform/background.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/main_thread.hpp"
#include "platform/worker_queue.hpp"

namespace orvale::app {

namespace {

// The workers still running. Never destroyed: a worker may end while the process exits.
struct RunningWorkers {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
};

RunningWorkers& runningWorkers() {
  static auto* workers = new RunningWorkers();
  return *workers;
}

// Made at the first job, and never destroyed either: its workers wait for jobs until the process exits.
std::atomic<WorkerQueue*> sharedQueue{nullptr};

WorkerQueue& sharedWorkers() {
  static auto* queue = [] {
    auto* made = new WorkerQueue(kSharedWorkerCount);
    sharedQueue = made;
    return made;
  }();
  return *queue;
}

}  // namespace

void runOffMainThread(std::function<std::function<void()>()> work) {
  RunningWorkers& workers = runningWorkers();
  {
    std::lock_guard lock(workers.mutex);
    ++workers.count;
  }
  std::thread([&workers, work = std::move(work)]() mutable {
    postToMainThread(work());
    work = nullptr;  // what the work holds goes before the worker counts as ended
    std::lock_guard lock(workers.mutex);
    --workers.count;
    workers.ended.notify_all();
  }).detach();
}

void runOnSharedWorkers(std::stop_token stop, std::function<std::function<void()>()> work) {
  sharedWorkers().post(std::move(stop), std::move(work));
}

void waitForBackgroundWork() {
  if (auto* queue = sharedQueue.load()) queue->waitUntilIdle();
  waitForWorkThatWrites();
}

void waitForWorkThatWrites() {
  RunningWorkers& workers = runningWorkers();
  std::unique_lock lock(workers.mutex);
  workers.ended.wait(lock, [&] { return workers.count == 0; });
}

bool sharedWorkersBusy() {
  auto* queue = sharedQueue.load();
  return queue && !queue->idle();
}

}  // namespace orvale::app
