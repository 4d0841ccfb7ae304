#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>

namespace orvale::photos {

// Admits at most `limit` holders at a time; the others wait in arrival order. A released place
// goes straight to the first waiter, so no later caller can overtake the queue. A waiter whose
// stop is requested leaves the queue at once.
class ThumbnailGate {
 public:
  explicit ThumbnailGate(int limit) : limit_(limit) {}

  // True once admitted; false when stop was requested before admission (nothing to release).
  bool acquire(std::stop_token stop);
  void release();

  int running() const;
  size_t waiting() const;

 private:
  struct Waiter {
    bool admitted = false;
  };
  const int limit_;
  mutable std::mutex mutex_;
  std::condition_variable_any admitted_;
  int running_ = 0;
  std::list<Waiter*> waiters_;
};

// Holds one admitted place and gives it back when it goes out of scope.
class GatePlace {
 public:
  explicit GatePlace(ThumbnailGate& gate) : gate_(gate) {}
  ~GatePlace() { gate_.release(); }
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;

 private:
  ThumbnailGate& gate_;
};

}  // namespace orvale::photos
