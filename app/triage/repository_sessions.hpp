#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/base/uuid.hpp"
#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/session_clustering.hpp"

namespace orvale::app {

// One repository bucket of the triage window: the photographs taken near one located
// repository (no id: near none, titled "Unmatched"), oldest first, cut into sessions.
struct RepositorySessions {
  std::optional<base::UUID> id;
  std::string title;
  std::vector<photos::LibraryAsset> assets;
  // Index ranges into assets, in order, without gaps or overlaps.
  std::vector<photos::IndexRange> clusters;

  bool operator==(const RepositorySessions&) const = default;
};

// One section of the grid: one session of one bucket. The bucket is shared, not copied: a
// window of 20,000 photographs has thousands of sections.
struct DisplaySection {
  // The bucket key ("unmatched" or the repository's upper-case UUID), "#" and clusterIndex.
  std::string id;
  std::shared_ptr<const RepositorySessions> repo;
  bool isFirstInRepo = false;
  std::int64_t clusterIndex = 0;
  photos::IndexRange clusterRange;  // into repo->assets
  photos::IndexRange displayRange;  // into the model's displayedAssets

  bool operator==(const DisplaySection& other) const {
    return id == other.id && isFirstInRepo == other.isFirstInRepo && clusterIndex == other.clusterIndex &&
           clusterRange == other.clusterRange && displayRange == other.displayRange &&
           (repo == other.repo || (repo && other.repo && *repo == *other.repo));
  }
};

}  // namespace orvale::app
