/*
 * Runs posted jobs on a fixed set of threads: post appends to the shared queue under the mutex and
 * wakes one worker, and destruction requests stop on every thread before joining.
 */
#include "decode_workers.hpp"

namespace orvale::photos {

DecodeWorkers::DecodeWorkers(int count) {
  for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
}

DecodeWorkers::~DecodeWorkers() {
  for (auto& thread : threads_) thread.request_stop();
  ready_.notify_all();
  threads_.clear();  // joins
}

void DecodeWorkers::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void DecodeWorkers::serve(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false only once stop is requested and the queue is empty, so a stopping
      // worker still takes any jobs left queued.
      if (!ready_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so other workers can take jobs meanwhile.
    job();
  }
}

}  // namespace orvale::photos
