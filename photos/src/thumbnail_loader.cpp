#include <cmath>
#include <exception>

#include "decode_workers.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "thumbnail_cache_store.hpp"
#include "thumbnail_flights.hpp"
#include "thumbnail_gate.hpp"

namespace orvale::photos {

int64_t thumbnailPixelEdge(double edge) {
  // Clamped while still a double: nothing below overflows or meets a NaN.
  const double doubled = edge * 2;
  if (!(doubled >= 1)) return 1;  // also NaN and -inf
  if (doubled >= static_cast<double>(kMaxThumbnailPixelEdge)) return kMaxThumbnailPixelEdge;
  return std::max<int64_t>(1, std::llround(doubled));
}

std::string thumbnailCacheKey(const std::string& identifier, int64_t pixelEdge) {
  return identifier + "#" + std::to_string(pixelEdge);
}

ThumbnailLoader::ThumbnailLoader(std::shared_ptr<ImageDecoder> decoder)
    : decoder_(std::move(decoder)),
      cache_(std::make_unique<ThumbnailCacheStore>(kThumbnailCacheCountLimit, kThumbnailCacheCostLimit)),
      gate_(std::make_unique<ThumbnailGate>(kThumbnailGateLimit)),
      flights_(std::make_unique<ThumbnailFlights>()),
      workers_(std::make_unique<DecodeWorkers>(kThumbnailGateLimit)) {}

ThumbnailLoader::~ThumbnailLoader() = default;

std::shared_ptr<const RGBAImage> ThumbnailLoader::loadThumbnail(const std::string& identifier, double edge,
                                                                std::stop_token stop) {
  const int64_t pixelEdge = thumbnailPixelEdge(edge);
  const std::string key = thumbnailCacheKey(identifier, pixelEdge);
  for (;;) {
    if (auto hit = cache_->find(key)) return hit;
    // Another load decodes the same key: its picture serves this one too, without the gate.
    if (auto flight = flights_->join(key, cache_->generation())) {
      auto landing = ThumbnailFlights::wait(*flight, stop);
      if (landing.retry && !stop.stop_requested()) continue;
      return landing.image;
    }

    if (!gate_->acquire(stop)) return nullptr;
    GatePlace place(*gate_);
    if (stop.stop_requested()) return nullptr;
    // A request admitted earlier may have decoded the same key while this one waited.
    if (auto hit = cache_->find(key)) return hit;
    const uint64_t generation = cache_->generation();
    auto flight = flights_->start(key, generation);
    if (!flight) continue;  // one began meanwhile: give the place back and join it

    std::optional<RGBAImage> decoded;
    try {
      // Admitted requests never outnumber the workers, so this starts at once.
      decoded = workers_->run([&] { return decoder_->thumbnail(identifier, pixelEdge, stop); });
    } catch (const std::exception&) {
      // One file that cannot be decoded costs that file its thumbnail, nothing more.
      decoded.reset();
    }
    std::shared_ptr<const RGBAImage> image;
    if (decoded && !stop.stop_requested()) {
      image = std::make_shared<const RGBAImage>(std::move(*decoded));
      cache_->store(key, identifier, pixelEdge, image, generation);
    }
    // Loads waiting for this one decode anew when it was stopped rather than failed.
    flights_->finish(key, flight, image, stop.stop_requested());
    return image;
  }
}

void ThumbnailLoader::invalidateThumbnailCache(const std::optional<std::string>& identifier) {
  cache_->invalidate(identifier);
}

std::shared_ptr<const RGBAImage> ThumbnailLoader::loadFullImage(const std::string& identifier, std::stop_token stop) {
  if (stop.stop_requested()) return nullptr;
  try {
    auto decoded = decoder_->fullImage(identifier, stop);
    if (!decoded || stop.stop_requested()) return nullptr;
    return std::make_shared<const RGBAImage>(std::move(*decoded));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace orvale::photos
