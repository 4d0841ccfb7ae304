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

RunningWorkers& workersThatWrite() {
  static auto* workers = new RunningWorkers();
  return *workers;
}

RunningWorkers& workersWritingNothing() {
  static auto* workers = new RunningWorkers();
  return *workers;
}

void startCounted(RunningWorkers& workers, std::function<void()> work) {
  {
    std::lock_guard lock(workers.mutex);
    ++workers.count;
  }
  std::thread([&workers, work = std::move(work)]() mutable {
    work();
    work = nullptr;  // what the work holds goes before the worker counts as ended
    std::lock_guard lock(workers.mutex);
    --workers.count;
    workers.ended.notify_all();
  }).detach();
}

void waitUntilEnded(RunningWorkers& workers) {
  std::unique_lock lock(workers.mutex);
  workers.ended.wait(lock, [&] { return workers.count == 0; });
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
  startCounted(workersThatWrite(), [work = std::move(work)] { postToMainThread(work()); });
}

void runWritingNothing(std::function<void()> work) { startCounted(workersWritingNothing(), std::move(work)); }

void runOnSharedWorkers(std::stop_token stop, std::function<std::function<void()>()> work) {
  sharedWorkers().post(std::move(stop), std::move(work));
}

void waitForBackgroundWork() {
  if (auto* queue = sharedQueue.load()) queue->waitUntilIdle();
  // A worker that writes may start work writing nothing (an opening it waits for) before it ends.
  waitForWorkThatWrites();
  waitUntilEnded(workersWritingNothing());
}

void waitForWorkThatWrites() { waitUntilEnded(workersThatWrite()); }

bool workWritingNothingBusy() {
  auto* queue = sharedQueue.load();
  if (queue && !queue->idle()) return true;
  RunningWorkers& workers = workersWritingNothing();
  std::lock_guard lock(workers.mutex);
  return workers.count > 0;
}

}  // namespace orvale::app
