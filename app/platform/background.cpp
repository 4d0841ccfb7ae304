#include "platform/background.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/main_thread.hpp"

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

void waitForBackgroundWork() {
  RunningWorkers& workers = runningWorkers();
  std::unique_lock lock(workers.mutex);
  workers.ended.wait(lock, [&] { return workers.count == 0; });
}

}  // namespace orvale::app
