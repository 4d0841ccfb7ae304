#pragma once

#include <string>
#include <vector>

#include "triage/library_selection_model.hpp"

namespace orvale::app {

// What regrouping reuses until the photographs or the repositories change: each photograph's
// nearest repository and distance, and the buckets the repositories make. Repositories that
// share a node UUID share a bucket, titled after the first of them.
struct LibrarySelectionModel::Prepared {
  struct Slot {
    base::UUID id;
    std::string title;
    std::string sortKey;  // canonical composition: titles compare by code point after it
  };

  Prepared(const std::vector<photos::LibraryAsset>& assets, const std::vector<photos::RepositoryTarget>& targets);

  photos::SessionClustering::PreparedBuckets nearest;
  std::vector<Slot> slots;
  std::vector<std::size_t> slotOfTarget;  // by index into the targets
};

}  // namespace orvale::app
