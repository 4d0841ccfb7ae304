#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvale::app {

// A few long-lived workers serving one queue, for work that comes in many small pieces and is
// often called off before it starts (the thumbnails of a grid that scrolls). Jobs start in the
// order they were posted; a job whose stop was requested by the time a worker takes it is dropped
// without running; what a job returns runs on the main loop, as with runOffMainThread (a job that
// hands its result over by itself later returns nothing). Starting
// a thread per piece would cost the main thread a thread start each, and every short-lived
// thread leaves the allocator an arena of its own that keeps the process large.
class WorkerQueue {
 public:
  using Work = std::function<std::function<void()>()>;

  explicit WorkerQueue(int threads);
  // Drops the queued jobs and waits for the running ones.
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // `work` must not throw.
  void post(std::stop_token stop, Work work);
  // Blocks until no job is queued or running (dropped jobs count as done).
  void waitUntilIdle();
  // Whether no job is queued or running now.
  bool idle();

 private:
  struct Job {
    std::stop_token stop;
    Work work;
  };
  void serve(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  int running_ = 0;
  std::vector<std::jthread> threads_;
};

}  // namespace orvale::app
