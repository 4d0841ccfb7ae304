#pragma once

#include <cstddef>
#include <string>

#include "orvale/photos/thumbnails.hpp"
#include "thumbnail_flights.hpp"
#include "thumbnail_gate.hpp"

namespace orvale::photos::detail {

// Who waits inside a loader: requests queued at its gate, and loads waiting for another load's
// decode of a key. A request that waits shows no other sign, so tests read these to know that a
// stop reaches a waiting request and not one still on its way.
struct ThumbnailLoaderQueues {
  static size_t atTheGate(const ThumbnailLoader& loader) { return loader.gate_->waiting(); }
  static size_t waitingFor(const ThumbnailLoader& loader, const std::string& key) {
    return loader.flights_->waiting(key);
  }
};

}  // namespace orvale::photos::detail
