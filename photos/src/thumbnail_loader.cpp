#include <cmath>
#include <exception>
#include <future>
#include <vector>

#include "decode_budget.hpp"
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

// A decode begun at the gate, from its measure to its landing.
struct ThumbnailLoader::Pending {
  std::string identifier;
  int64_t pixelEdge;
  std::string key;
  uint64_t generation;
  std::shared_ptr<ThumbnailFlights::Flight> flight;
  std::stop_token stop;
  ThumbnailDone done;
  std::function<std::optional<RGBAImage>(std::stop_token, std::optional<detail::DecodeLease>&)> decode;

  std::mutex mutex;
  bool answered = false;  // the budget answered before the request could park
  bool parked = false;    // the request waits in the budget under `ticket`
  uint64_t ticket = 0;
  // Handed to the decode, which takes it along when it ends its decoder process.
  std::optional<detail::DecodeLease> lease;
};

ThumbnailLoader::ThumbnailLoader(std::shared_ptr<ImageDecoder> decoder)
    : decoder_(std::move(decoder)),
      cache_(std::make_unique<ThumbnailCacheStore>(kThumbnailCacheCountLimit, kThumbnailCacheCostLimit)),
      gate_(std::make_unique<ThumbnailGate>(kThumbnailGateLimit)),
      flights_(std::make_unique<ThumbnailFlights>()),
      workers_(std::make_unique<DecodeWorkers>(kThumbnailGateLimit)) {}

ThumbnailLoader::~ThumbnailLoader() {
  std::vector<uint64_t> parked;
  {
    std::lock_guard lock(pendingMutex_);
    for (const auto& pending : pending_) {
      std::lock_guard pendingLock(pending->mutex);
      if (pending->parked) parked.push_back(pending->ticket);
    }
  }
  // Each withdrawn wait lands with no picture here; one admitted meanwhile decodes on a worker.
  for (const uint64_t ticket : parked) detail::sharedDecodeBudget().withdraw(ticket);
  std::unique_lock lock(pendingMutex_);
  pendingEnded_.wait(lock, [&] { return pending_.empty(); });
}

std::shared_ptr<const RGBAImage> ThumbnailLoader::loadThumbnail(const std::string& identifier, double edge,
                                                                std::stop_token stop) {
  // Shared with `done`, which may still be returning on another thread when this one goes on.
  auto answer = std::make_shared<std::promise<std::shared_ptr<const RGBAImage>>>();
  auto image = answer->get_future();
  loadThumbnail(identifier, edge, std::move(stop),
                [answer](std::shared_ptr<const RGBAImage> landed) { answer->set_value(std::move(landed)); });
  return image.get();
}

void ThumbnailLoader::loadThumbnail(const std::string& identifier, double edge, std::stop_token stop,
                                    ThumbnailDone done) {
  const int64_t pixelEdge = thumbnailPixelEdge(edge);
  const std::string key = thumbnailCacheKey(identifier, pixelEdge);
  for (;;) {
    if (auto hit = cache_->find(key)) return done(std::move(hit));
    // Another load decodes the same key: its picture serves this one too, without the gate.
    if (auto flight = flights_->join(key, cache_->generation())) {
      auto landing = ThumbnailFlights::wait(*flight, stop);
      if (landing.retry && !stop.stop_requested()) continue;
      return done(std::move(landing.image));
    }

    if (!gate_->acquire(stop)) return done(nullptr);
    GatePlace place(*gate_);
    if (stop.stop_requested()) return done(nullptr);
    // A request admitted earlier may have decoded the same key while this one waited.
    if (auto hit = cache_->find(key)) return done(std::move(hit));
    const uint64_t generation = cache_->generation();
    auto flight = flights_->start(key, generation);
    if (!flight) continue;  // one began meanwhile: give the place back and join it

    auto pending = std::make_shared<Pending>();
    pending->identifier = identifier;
    pending->pixelEdge = pixelEdge;
    pending->key = key;
    pending->generation = generation;
    pending->flight = std::move(flight);
    pending->stop = stop;
    pending->done = std::move(done);

    std::optional<MeasuredDecode> measured;
    try {
      // Gate places never outnumber the workers, so this starts once the decodes taken up again
      // after waiting for memory (which hold no place) leave a worker free.
      measured = workers_->run([&] { return decoder_->measureThumbnail(identifier, pixelEdge, stop); });
    } catch (const std::exception&) {
      measured.reset();
    }
    if (!measured || !measured->decode) return land(*pending, std::nullopt);
    pending->decode = std::move(measured->decode);
    if (measured->bytes <= 0) return land(*pending, workers_->run([&] { return decode(*pending); }));

    {
      std::lock_guard lock(pendingMutex_);
      pending_.insert(pending);
    }
    const uint64_t ticket = detail::sharedDecodeBudget().admitLater(
        measured->bytes, stop, [this, pending](std::optional<detail::DecodeLease> lease) {
          {
            std::lock_guard lock(pending->mutex);
            pending->lease = std::move(lease);
            if (!pending->parked) {
              pending->answered = true;
              return;
            }
          }
          resume(pending);
        });
    {
      std::unique_lock lock(pending->mutex);
      if (!pending->answered) {
        // It waits for memory without this thread, and gives its place back on the way out.
        pending->parked = true;
        pending->ticket = ticket;
        return;
      }
    }
    if (pending->lease) {
      auto decoded = workers_->run([&] { return decode(*pending); });
      pending->lease.reset();
      land(*pending, std::move(decoded));
    } else {
      land(*pending, std::nullopt);
    }
    return unlist(pending);
  }
}

void ThumbnailLoader::resume(const std::shared_ptr<Pending>& pending) {
  if (!pending->lease) {
    land(*pending, std::nullopt);
    return unlist(pending);
  }
  workers_->post([this, pending] {
    auto decoded = decode(*pending);
    pending->lease.reset();
    land(*pending, std::move(decoded));
    unlist(pending);
  });
}

std::optional<RGBAImage> ThumbnailLoader::decode(Pending& pending) {
  if (pending.stop.stop_requested()) return std::nullopt;
  try {
    return pending.decode(pending.stop, pending.lease);
  } catch (const std::exception&) {
    // One file that cannot be decoded costs that file its thumbnail, nothing more.
    return std::nullopt;
  }
}

void ThumbnailLoader::land(Pending& pending, std::optional<RGBAImage> decoded) {
  const bool stopped = pending.stop.stop_requested();
  std::shared_ptr<const RGBAImage> image;
  if (decoded && !stopped) {
    image = std::make_shared<const RGBAImage>(std::move(*decoded));
    cache_->store(pending.key, pending.identifier, pending.pixelEdge, image, pending.generation);
  }
  // Loads waiting for this one decode anew when it was stopped rather than failed.
  flights_->finish(pending.key, pending.flight, image, stopped);
  auto done = std::move(pending.done);
  done(std::move(image));
}

void ThumbnailLoader::unlist(const std::shared_ptr<Pending>& pending) {
  std::lock_guard lock(pendingMutex_);
  pending_.erase(pending);
  pendingEnded_.notify_all();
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
