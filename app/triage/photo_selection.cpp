/*
 * Turns clicks and commands into the set of selected local identifiers, using the displayed order
 * for ranges and ordered output. Toggle and plain clicks move the anchor; extending clicks keep
 * it, so they pivot on the same photo.
 */
#include <algorithm>

#include "triage/library_selection_model.hpp"

namespace orvale::app {

void LibrarySelectionModel::select(const photos::LibraryAsset& asset, std::int64_t displayIndex,
                                   ClickModifiers modifiers) {
  if (modifiers.toggle) {
    auto selected = selection_.get();
    // erase returns 0 when the identifier was absent, so the click adds it; otherwise erase has
    // already removed it.
    if (selected.erase(asset.localIdentifier) == 0) selected.insert(asset.localIdentifier);
    selection_.set(std::move(selected));
    anchorIndex_.set(displayIndex);
    return;
  }
  const auto& displayed = displayedAssets_.get();
  if (modifiers.extend && anchorIndex_.get()) {
    const auto low = std::min(displayIndex, *anchorIndex_.get());
    const auto high = std::max(displayIndex, *anchorIndex_.get());
    // An end outside the displayed list falls through to a plain single selection: anchor 7 with 5
    // assets shown, for example.
    if (low >= 0 && high < static_cast<std::int64_t>(displayed.size())) {
      std::unordered_set<std::string> run;
      // Inclusive at both ends: anchor 2 and click 5 select indices 2 to 5, four photos.
      for (auto i = low; i <= high; ++i) run.insert(displayed[static_cast<size_t>(i)].localIdentifier);
      selection_.set(std::move(run));
      return;
    }
  }
  selection_.set({asset.localIdentifier});
  anchorIndex_.set(displayIndex);
}

void LibrarySelectionModel::selectAll() {
  std::unordered_set<std::string> all;
  all.reserve(displayedAssets_.get().size());
  for (const auto& asset : displayedAssets_.get()) all.insert(asset.localIdentifier);
  selection_.set(std::move(all));
}

void LibrarySelectionModel::deselectAll() {
  // Heard even when nothing was selected: the grid clears what it shows as selected.
  if (!selection_.set({})) selection_.changed().emit(selection_.get());
}

void LibrarySelectionModel::selectCluster(photos::IndexRange range, const RepositorySessions& bucket) {
  const auto count = static_cast<std::int64_t>(bucket.assets.size());
  // Clamping keeps reads inside the bucket: range 3..10 on 6 assets selects indices 3 to 5, and an
  // upper bound below the lower one selects nothing.
  const auto lower = std::clamp<std::int64_t>(range.lowerBound, 0, count);
  const auto upper = std::clamp<std::int64_t>(range.upperBound, lower, count);
  std::unordered_set<std::string> session;
  for (auto i = lower; i < upper; ++i) session.insert(bucket.assets[static_cast<size_t>(i)].localIdentifier);
  selection_.set(std::move(session));
}

std::vector<std::string> LibrarySelectionModel::orderedSelectionIdentifiers() const {
  std::vector<std::string> ordered;
  const auto& selected = selection_.get();
  for (const auto& asset : displayedAssets_.get()) {
    if (selected.contains(asset.localIdentifier)) ordered.push_back(asset.localIdentifier);
  }
  return ordered;
}

}  // namespace orvale::app
