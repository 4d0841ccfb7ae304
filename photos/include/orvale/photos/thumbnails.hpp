#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
namespace detail {
struct ThumbnailLoaderQueues;
}

// The thumbnails of one library, from a bounded cache (kThumbnailCacheCountLimit entries,
// kThumbnailCacheCostLimit bytes) and a gate that admits kThumbnailGateLimit decodes at a time,
// first come first served. The application keeps one for its library. Thread-safe; every call
// may block, so none belongs on the main thread. None fails: every problem gives no image.
//
// A decode waits for the memory it needs (the process's decode budget) holding no place at the
// gate and no thread: it is taken up again on a decode worker once its memory is admitted. Going
// away, the loader calls off those waits and waits for the decodes taken up again.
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

  using ThumbnailDone = std::function<void(std::shared_ptr<const RGBAImage>)>;
  // The same, handed to `done` (called once, and must not throw) without keeping the calling
  // thread while the decode waits for memory. Waits at the gate or for another load of the same
  // key happen on the calling thread, and so does `done` when the decode needed no waiting for
  // memory. Otherwise this returns once the decode waits, and `done` runs on a decode worker after
  // the decode, or on the thread that requests stop (the wait ends at once).
  void loadThumbnail(const std::string& identifier, double edge, std::stop_token stop, ThumbnailDone done);

  // Drops every cached size of one asset, or everything when no identifier is given.
  void invalidateThumbnailCache(const std::optional<std::string>& identifier = std::nullopt);

  // The asset at its own size (see ImageDecoder::fullImage); neither cached nor gated.
  std::shared_ptr<const RGBAImage> loadFullImage(const std::string& identifier, std::stop_token stop = {});

 private:
  friend struct detail::ThumbnailLoaderQueues;

  std::shared_ptr<ImageDecoder> decoder_;
  std::unique_ptr<ThumbnailCacheStore> cache_;
  std::unique_ptr<ThumbnailGate> gate_;
  std::unique_ptr<ThumbnailFlights> flights_;
  std::unique_ptr<DecodeWorkers> workers_;  // one per gate place

  struct Pending;
  void resume(const std::shared_ptr<Pending>& pending);
  std::optional<RGBAImage> decode(Pending& pending);
  void land(Pending& pending, std::optional<RGBAImage> decoded);
  void unlist(const std::shared_ptr<Pending>& pending);

  std::mutex pendingMutex_;
  std::condition_variable pendingEnded_;
  std::set<std::shared_ptr<Pending>> pending_;  // decodes that wait for memory or were taken up again
};

}  // namespace orvale::photos
