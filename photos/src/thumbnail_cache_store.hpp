#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

// Thumbnails by cache key, bounded by entry count and total cost; the least recently used
// entries go first. Remembers every key stored for an asset, so all its sizes can be dropped
// together. Thread-safe.
class ThumbnailCacheStore {
 public:
  ThumbnailCacheStore(int64_t countLimit, int64_t costLimit) : countLimit_(countLimit), costLimit_(costLimit) {}

  std::shared_ptr<const RGBAImage> find(const std::string& key);

  // Changes with every invalidation; a decode that began before one must not be stored, or a
  // thumbnail of the old version would outlive the invalidation.
  uint64_t generation() const;

  // Stores under key with cost pixelEdge² × 4, unless an invalidation came after `generation`.
  void store(const std::string& key, const std::string& identifier, int64_t pixelEdge,
             std::shared_ptr<const RGBAImage> image, uint64_t generation);

  void invalidate(const std::optional<std::string>& identifier);

  int64_t count() const;
  int64_t totalCost() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const RGBAImage> image;
    int64_t cost;
  };
  void removeKey(const std::string& key);
  void evictBeyondLimits();

  const int64_t countLimit_;
  const int64_t costLimit_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
  std::unordered_map<std::string, std::unordered_set<std::string>> keysByIdentifier_;
  int64_t totalCost_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace orvale::photos
