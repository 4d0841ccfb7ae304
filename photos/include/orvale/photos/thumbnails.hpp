#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

inline constexpr int kThumbnailGateLimit = 8;
inline constexpr int64_t kThumbnailCacheCountLimit = 512;
inline constexpr int64_t kThumbnailCacheCostLimit = 83'886'080;  // bytes of pixelEdge² × 4
// Edges beyond this are no thumbnails; one entry this size still fits the cost limit.
inline constexpr int64_t kMaxThumbnailPixelEdge = 4096;

// Thumbnails are requested at twice the edge in points: round(edge × 2), halves away from
// zero, clamped to [1, kMaxThumbnailPixelEdge]. Non-finite edges are clamped too (NaN gives 1).
int64_t thumbnailPixelEdge(double edge);
// identifier + "#" + pixel edge in decimal.
std::string thumbnailCacheKey(const std::string& identifier, int64_t pixelEdge);

class ThumbnailCacheStore;
class ThumbnailGate;
class ThumbnailFlights;
class DecodeWorkers;

// The thumbnails of one library, from a bounded cache (kThumbnailCacheCountLimit entries,
// kThumbnailCacheCostLimit bytes) and a gate that admits kThumbnailGateLimit decodes at a time,
// first come first served. The application keeps one for its library. Thread-safe; every call
// blocks, so none belongs on the main thread. None fails: every problem gives no image.
class ThumbnailLoader {
 public:
  explicit ThumbnailLoader(std::shared_ptr<ImageDecoder> decoder);
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  // A square thumbnail of thumbnailPixelEdge(edge) pixels. A cached one comes at once; one that
  // another request is decoding comes when that decode ends (a burst of requests for one key
  // decodes it once); otherwise the call waits at the gate. A request stopped while it waits
  // leaves the queue and gets none; one stopped while decoding gets none and caches nothing (and
  // the requests waiting for it decode it themselves).
  std::shared_ptr<const RGBAImage> loadThumbnail(const std::string& identifier, double edge, std::stop_token stop = {});

  // Drops every cached size of one asset, or everything when no identifier is given.
  void invalidateThumbnailCache(const std::optional<std::string>& identifier = std::nullopt);

  // The asset at its own size (see ImageDecoder::fullImage); neither cached nor gated.
  std::shared_ptr<const RGBAImage> loadFullImage(const std::string& identifier, std::stop_token stop = {});

 private:
  std::shared_ptr<ImageDecoder> decoder_;
  std::unique_ptr<ThumbnailCacheStore> cache_;
  std::unique_ptr<ThumbnailGate> gate_;
  std::unique_ptr<ThumbnailFlights> flights_;
  std::unique_ptr<DecodeWorkers> workers_;  // one per gate place
};

}  // namespace orvale::photos
