/*
 * Keeps thumbnails in a least-recently-used list under one mutex. byKey_ points into entries_ for
 * lookups, and keysByIdentifier_ groups keys by asset so that invalidate can drop every size of
 * one asset. Each invalidation raises generation_, and store discards images whose decode began
 * under an older generation.
 */
#include "thumbnail_cache_store.hpp"

namespace orvale::photos {

std::shared_ptr<const RGBAImage> ThumbnailCacheStore::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return nullptr;
  // splice moves the node to the front without invalidating the iterator byKey_ holds.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->image;
}

uint64_t ThumbnailCacheStore::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void ThumbnailCacheStore::store(const std::string& key, const std::string& identifier, int64_t pixelEdge,
                                std::shared_ptr<const RGBAImage> image, uint64_t generation) {
  std::lock_guard lock(mutex_);
  // For example, a decode reads generation 3, an invalidation raises it to 4, and the store
  // arriving with 3 is dropped.
  if (generation != generation_) return;
  // Replacing an existing key first subtracts its old cost.
  removeKey(key);
  // A pixel edge of 256 costs 256 × 256 × 4 = 262144.
  const int64_t cost = pixelEdge * pixelEdge * 4;
  entries_.push_front(Entry{key, std::move(image), cost});
  byKey_[key] = entries_.begin();
  totalCost_ += cost;
  // Keys stay listed after the cache evicts them until the asset's next invalidation;
  // removing an absent key then is harmless.
  keysByIdentifier_[identifier].insert(key);
  // An entry costing more than costLimit_ is evicted at once, even the one just stored.
  evictBeyondLimits();
}

void ThumbnailCacheStore::invalidate(const std::optional<std::string>& identifier) {
  std::lock_guard lock(mutex_);
  ++generation_;
  if (!identifier) {
    entries_.clear();
    byKey_.clear();
    keysByIdentifier_.clear();
    totalCost_ = 0;
    return;
  }
  // extract takes the asset's whole key set out of the map in one step.
  auto node = keysByIdentifier_.extract(*identifier);
  if (node.empty()) return;
  for (const auto& key : node.mapped()) removeKey(key);
}

int64_t ThumbnailCacheStore::count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(entries_.size());
}

int64_t ThumbnailCacheStore::totalCost() const {
  std::lock_guard lock(mutex_);
  return totalCost_;
}

void ThumbnailCacheStore::removeKey(const std::string& key) {
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return;
  totalCost_ -= it->second->cost;
  entries_.erase(it->second);
  byKey_.erase(it);
}

void ThumbnailCacheStore::evictBeyondLimits() {
  while (!entries_.empty() && (static_cast<int64_t>(entries_.size()) > countLimit_ || totalCost_ > costLimit_)) {
    // The key is copied because removeKey erases the entry that holds it.
    const std::string victim = entries_.back().key;
    removeKey(victim);
  }
}

}  // namespace orvale::photos
