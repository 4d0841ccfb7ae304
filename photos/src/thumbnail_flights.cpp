/*
 * Registers one Flight per cache key, so that loads of the same key share one decode. start
 * registers a flight for the decoding load, join hands it to later loads, wait blocks on that
 * flight's own mutex and condition variable, and finish removes the flight from the map and wakes
 * its waiters with the Landing. No code here holds the map lock and a flight's lock at the same
 * time.
 */
#include "thumbnail_flights.hpp"

namespace orvale::photos {

std::shared_ptr<ThumbnailFlights::Flight> ThumbnailFlights::join(const std::string& key, uint64_t generation) {
  std::lock_guard lock(mutex_);
  auto it = flights_.find(key);
  // On a generation mismatch the caller gets none and starts a decode of its own.
  if (it == flights_.end() || it->second->generation_ != generation) return nullptr;
  return it->second;
}

ThumbnailFlights::Landing ThumbnailFlights::wait(Flight& flight, std::stop_token stop) {
  std::unique_lock lock(flight.mutex_);
  ++flight.waiting_;
  // The stoppable wait returns the predicate's value, which is false only when stop came before
  // finish.
  const bool landed = flight.landed_.wait(lock, stop, [&] { return flight.done_; });
  --flight.waiting_;
  // A stopped wait gets an empty Landing: no image and no retry.
  if (!landed) return {};
  return flight.landing_;
}

size_t ThumbnailFlights::waiting(const std::string& key) {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(mutex_);
    auto it = flights_.find(key);
    if (it == flights_.end()) return 0;
    flight = it->second;
  }
  std::lock_guard lock(flight->mutex_);
  return flight->waiting_;
}

std::shared_ptr<ThumbnailFlights::Flight> ThumbnailFlights::start(const std::string& key, uint64_t generation) {
  std::lock_guard lock(mutex_);
  auto& slot = flights_[key];
  if (slot && slot->generation_ == generation) return nullptr;
  // A decode from before an invalidation may still run; it is no flight to join any more.
  slot = std::make_shared<Flight>(generation);
  return slot;
}

void ThumbnailFlights::finish(const std::string& key, const std::shared_ptr<Flight>& flight,
                              std::shared_ptr<const RGBAImage> image, bool retry) {
  {
    std::lock_guard lock(mutex_);
    // The entry is erased only if it is still this flight; a newer flight registered under the key
    // stays.
    if (auto it = flights_.find(key); it != flights_.end() && it->second == flight) flights_.erase(it);
  }
  {
    std::lock_guard lock(flight->mutex_);
    flight->done_ = true;
    flight->landing_ = Landing{std::move(image), retry};
  }
  // All waiters are woken after the flight's lock is released.
  flight->landed_.notify_all();
}

}  // namespace orvale::photos
