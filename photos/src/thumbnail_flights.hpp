#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

// The decodes under way, by cache key, so that a burst of loads of one key decodes once: the
// first load decodes, the others wait for its picture instead of decoding it again. Thread-safe.
class ThumbnailFlights {
 public:
  class Flight;

  // What a load that waited for another's decode gets.
  struct Landing {
    std::shared_ptr<const RGBAImage> image;  // none when the decode failed, or this wait was stopped
    bool retry = false;                      // the decoding load was stopped: decode anew
  };

  // The decode of key under way since cache generation `generation` (none when there is none):
  // a decode begun before an invalidation shows the picture from before it.
  std::shared_ptr<Flight> join(const std::string& key, uint64_t generation);
  // Waits for the flight's picture; a stop ends the wait at once, with no picture.
  static Landing wait(Flight& flight, std::stop_token stop);
  // How many loads wait for the picture of the decode of key under way.
  size_t waiting(const std::string& key);

  // Registers the caller's decode of key; none when another decode of the same generation is
  // under way already (join that one instead).
  std::shared_ptr<Flight> start(const std::string& key, uint64_t generation);
  // Hands the picture (none on failure) to everyone waiting; retry when the decode was stopped
  // rather than failed.
  void finish(const std::string& key, const std::shared_ptr<Flight>& flight, std::shared_ptr<const RGBAImage> image,
              bool retry);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};

class ThumbnailFlights::Flight {
 public:
  explicit Flight(uint64_t generation) : generation_(generation) {}

 private:
  friend class ThumbnailFlights;
  const uint64_t generation_;
  std::mutex mutex_;
  std::condition_variable_any landed_;
  bool done_ = false;
  size_t waiting_ = 0;
  Landing landing_;
};

}  // namespace orvale::photos
