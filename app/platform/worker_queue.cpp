/*
 * A fixed set of jthreads serves one FIFO of jobs under a single mutex and hands each job's result
 * to postToMainThread. running_ counts jobs that have been taken but not finished, so idle() and
 * waitUntilIdle() see in-flight work as well as queued work.
 */
#include "platform/worker_queue.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

WorkerQueue::WorkerQueue(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
}

WorkerQueue::~WorkerQueue() {
  {
    std::lock_guard lock(mutex_);
    // Pending jobs are dropped unrun, and idle_ is notified so that waiters can recheck.
    jobs_.clear();
  }
  idle_.notify_all();
  for (auto& thread : threads_) thread.request_stop();
  // Destroying each jthread joins it; the stop requested above wakes serve out of its wait.
  threads_.clear();  // joins
}

void WorkerQueue::post(std::stop_token stop, Work work) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(stop), std::move(work)});
  }
  ready_.notify_one();
}

void WorkerQueue::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
}

bool WorkerQueue::idle() {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && running_ == 0;
}

void WorkerQueue::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Returns false only when stop is requested while the queue is empty.
    if (!ready_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    // A job stopped before its turn is dropped without running.
    if (!job.stop.stop_requested()) {
      if (auto then = job.work()) postToMainThread(std::move(then));
    }
    // Destroys the job's captured state before running_ drops, so a woken waiter finds it already
    // released.
    job = {};  // what the job holds goes before it counts as done
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace orvale::app
