/*
 * Admits holders first come, first served. acquire takes a free place only when nobody is queued;
 * release hands its place straight to the front waiter.
 */
#include "thumbnail_gate.hpp"

namespace orvale::photos {

bool ThumbnailGate::acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (running_ < limit_ && waiters_.empty()) {
    ++running_;
    return true;
  }
  Waiter self;
  // The waiter lives on this thread's stack, and the list holds its address until release pops it
  // or a stop erases it.
  auto position = waiters_.insert(waiters_.end(), &self);
  if (admitted_.wait(lock, stop, [&] { return self.admitted; })) return true;
  // Stopped before admission, the waiter removes itself from the queue.
  waiters_.erase(position);
  return false;
}

void ThumbnailGate::release() {
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (waiters_.empty() || running_ >= limit_) return;
    waiters_.front()->admitted = true;
    waiters_.pop_front();
    // The place passes to the admitted waiter, so the running count ends where it began.
    ++running_;
  }
  admitted_.notify_all();
}

int ThumbnailGate::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

size_t ThumbnailGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace orvale::photos
