/*
 * Maps positions in the displayed grid back to buckets and sessions, and edits the stored session
 * boundaries from there. sectionContaining binary-searches the display sections, and
 * bucketLocation turns a display index into a bucket id plus an index into that bucket's assets.
 * Each edit rewrites that bucket's entry in boundariesByBucket_ and reruns detectSessions(true),
 * which keeps the edited boundaries and rebuilds the sections.
 */
#include <algorithm>

#include "triage/library_selection_model.hpp"

namespace orvale::app {

namespace SC = photos::SessionClustering;

const DisplaySection* LibrarySelectionModel::sectionContaining(std::int64_t displayIndex) const {
  const auto& sections = displaySections_.get();
  // Display ranges follow each other from 0: the last section starting at or before the index.
  auto after =
      std::upper_bound(sections.begin(), sections.end(), displayIndex,
                       [](std::int64_t index, const DisplaySection& s) { return index < s.displayRange.lowerBound; });
  // The index lies before the first section, or there are no sections.
  if (after == sections.begin()) return nullptr;
  const auto& section = *std::prev(after);
  // An index at or past the last section's end lies in no section.
  if (displayIndex < section.displayRange.lowerBound || displayIndex >= section.displayRange.upperBound) return nullptr;
  return &section;
}

std::optional<LibrarySelectionModel::BucketLocation> LibrarySelectionModel::bucketLocation(
    std::int64_t displayIndex) const {
  const auto* section = sectionContaining(displayIndex);
  if (!section) return std::nullopt;
  // E.g. displayRange [5, 12) and clusterRange [20, 27): display index 7 is asset 22 of the
  // bucket.
  return BucketLocation{section->repo->id,
                        section->clusterRange.lowerBound + (displayIndex - section->displayRange.lowerBound)};
}

bool LibrarySelectionModel::mergeableBoundary(std::int64_t displayIndex) const {
  const auto* section = sectionContaining(displayIndex);
  // Only the first cell of a section after its bucket's first session sits on a boundary that can
  // be merged away.
  return section && section->clusterIndex >= 1 && displayIndex == section->displayRange.lowerBound;
}

void LibrarySelectionModel::startSessionHere(std::int64_t displayIndex) {
  auto location = bucketLocation(displayIndex);
  if (!location) return;
  // operator[] creates an empty entry for a bucket that has no stored boundaries yet.
  auto& boundaries = boundariesByBucket_[location->repoID];
  boundaries = SC::split(boundaries, location->localIndex);
  detectSessions(true);
}

void LibrarySelectionModel::mergeSessionHere(std::int64_t displayIndex) {
  if (!mergeableBoundary(displayIndex)) return;
  const auto* section = sectionContaining(displayIndex);
  auto& boundaries = boundariesByBucket_[section->repo->id];
  boundaries = SC::merge(boundaries, section->clusterRange.lowerBound);
  detectSessions(true);
}

std::optional<LibrarySelectionModel::SelectionSpan> LibrarySelectionModel::selectionSpan() const {
  const auto& selected = selection_.get();
  if (selected.empty()) return std::nullopt;
  const auto& displayed = displayedAssets_.get();
  std::int64_t low = -1;
  std::int64_t high = -1;
  std::int64_t count = 0;
  for (size_t i = 0; i < displayed.size(); ++i) {
    if (!selected.contains(displayed[i].localIdentifier)) continue;
    if (low < 0) low = static_cast<std::int64_t>(i);
    high = static_cast<std::int64_t>(i);
    ++count;
  }
  // The selected photographs must form one unbroken run on screen; e.g. selected indices 3, 4 and
  // 5 give count 3 and pass, while 3 and 5 give count 2 and fail. Selected identifiers that are
  // not on show are ignored.
  if (count == 0 || count != high - low + 1) return std::nullopt;
  auto first = bucketLocation(low);
  auto last = bucketLocation(high);
  // Both ends must lie in one bucket, though the span may cross sessions within it.
  if (!first || !last || first->repoID != last->repoID) return std::nullopt;
  return SelectionSpan{first->repoID, first->localIndex, last->localIndex};
}

void LibrarySelectionModel::makeSessionFromSelection() {
  auto span = selectionSpan();
  if (!span) return;
  auto& boundaries = boundariesByBucket_[span->repoID];
  // Splits before the first and after the last selected photograph; e.g. span 4..6 splits at 4 and
  // at 7, leaving 4..6 as one session.
  boundaries = SC::split(SC::split(boundaries, span->localStart), span->localEnd + 1);
  detectSessions(true);
}

}  // namespace orvale::app
