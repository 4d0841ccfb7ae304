/*
 * Builds the flat list of displayed assets and its sections from the session buckets, and writes
 * the text that summarises a window's GPS matching. refreshDisplayCache picks buckets by the place
 * filter, then copies each cluster's assets in order into one list. For each cluster it records
 * where the cluster sits in its bucket and where it sits in the flat list. sessionSummary gathers
 * the unmatched assets' distances to the nearest target and passes them to summaryText, whose
 * wording depends on whether any target exists.
 */
#include <algorithm>
#include <variant>

#include "platform/count_text.hpp"
#include "triage/decimal_text.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

void LibrarySelectionModel::refreshDisplayCache() {
  hasLocatedTargets_.set(!targets_.get().empty());

  // Points at the shared_ptr elements themselves, so each section can share its bucket without
  // copying; sessions_ is not replaced while these are used.
  std::vector<const std::shared_ptr<const RepositorySessions>*> shown;
  const auto& filter = placeFilter_.get().value();
  for (const auto& bucket : sessions_.get()) {
    // A repository filter shows only that bucket; "All" with hidesUnmatched_ and located targets
    // drops the bucket without id; every other case shows all buckets.
    if (const auto* repository = std::get_if<photos::PlaceFilter::Repository>(&filter)) {
      if (bucket->id == repository->id) shown.push_back(&bucket);
    } else if (std::holds_alternative<photos::PlaceFilter::All>(filter) && hidesUnmatched_.get() &&
               hasLocatedTargets_.get()) {
      if (bucket->id) shown.push_back(&bucket);
    } else {
      shown.push_back(&bucket);
    }
  }

  size_t total = 0;
  for (const auto* bucket : shown) total += (*bucket)->assets.size();
  std::vector<photos::LibraryAsset> displayed;
  displayed.reserve(total);
  std::vector<DisplaySection> sections;
  std::int64_t position = 0;
  for (const auto* shared : shown) {
    const auto& bucket = **shared;
    // Section ids join the bucket's UUID, or "unmatched", with the cluster index, e.g.
    // "unmatched#2".
    const std::string key = bucket.id ? bucket.id->uuidString() : "unmatched";
    for (size_t j = 0; j < bucket.clusters.size(); ++j) {
      const auto range = bucket.clusters[j];
      // Cluster ranges are half-open, so clusters of 3 and 5 assets get display ranges [0,3) and
      // [3,8) through the running position.
      const auto length = range.upperBound - range.lowerBound;
      sections.push_back(DisplaySection{.id = key + "#" + std::to_string(j),
                                        .repo = *shared,
                                        .isFirstInRepo = j == 0,
                                        .clusterIndex = static_cast<std::int64_t>(j),
                                        .clusterRange = range,
                                        .displayRange = {position, position + length}});
      displayed.insert(displayed.end(), bucket.assets.begin() + range.lowerBound,
                       bucket.assets.begin() + range.upperBound);
      position += length;
    }
  }
  displayedAssets_.set(std::move(displayed));
  displaySections_.set(std::move(sections));
  // Repository headers only make sense when more than one bucket is on screen.
  showsRepositoryHeaders_.set(shown.size() > 1);
}

std::string LibrarySelectionModel::sessionSummary(const std::vector<RepositorySessions>& result,
                                                  const std::vector<photos::RepositoryTarget>& targets,
                                                  double radiusKm) {
  std::vector<const RepositorySessions*> buckets;
  std::vector<double> distances;
  for (const auto& bucket : result) {
    buckets.push_back(&bucket);
    // Only the bucket without id contributes distances; assets lacking either coordinate, or with
    // no nearest distance, are skipped.
    if (bucket.id) continue;
    for (const auto& asset : bucket.assets) {
      if (!asset.latitude || !asset.longitude) continue;
      if (auto distance = photos::SessionClustering::nearestDistanceMeters(*asset.latitude, *asset.longitude, targets))
        distances.push_back(*distance);
    }
  }
  return summaryText(buckets, !targets.empty(), radiusKm, std::move(distances));
}

std::string LibrarySelectionModel::summaryText(const std::vector<const RepositorySessions*>& result, bool hasTargets,
                                               double radiusKm, std::vector<double> distances) {
  if (!hasTargets) {
    size_t photographs = 0;
    size_t sessions = 0;
    for (const auto* bucket : result) {
      photographs += bucket->assets.size();
      sessions += bucket->clusters.size();
    }
    // With no targets the text only counts photographs and sessions over all buckets.
    if (photographs < 1) return "No photographs in this window.";
    return countText(static_cast<std::int64_t>(photographs), "photograph", "photograph(s)") + " in " +
           countText(static_cast<std::int64_t>(sessions), "session.", "session(s).");
  }

  size_t matched = 0;
  size_t unmatched = 0;
  size_t withLatitude = 0;
  for (const auto* bucket : result) {
    if (bucket->id) {
      matched += bucket->assets.size();
      continue;
    }
    unmatched += bucket->assets.size();
    // An unmatched asset counts as carrying GPS when it has a latitude.
    for (const auto& asset : bucket->assets) withLatitude += asset.latitude.has_value();
  }
  std::string text =
      std::to_string(matched) + " matched to a repository by GPS; " + std::to_string(unmatched) + " unmatched.";
  if (unmatched == 0) return text;

  if (!distances.empty()) {
    // The upper of the two middle values when the count is even.
    const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    // nth_element puts at `middle` the value a full sort would place there, without sorting the
    // rest; e.g. 900, 300 and 1500 m give 900 m, shown as "0.90" km.
    std::nth_element(distances.begin(), middle, distances.end());
    // One photograph has a distance of its own, not a median.
    const bool one = distances.size() == 1;
    text += " " +
            countText(static_cast<std::int64_t>(distances.size()), "unmatched carries GPS", "unmatched carry GPS") +
            (one ? " — " : " — median ") + fixedDecimal(*middle / 1000, 2) +
            " km from the nearest repository (radius " + fixedDecimal(radiusKm, 2) + " km).";
    text += std::string(one ? " If it was" : " If they were") +
            " shot there, the stored location is probably the wrong building — use Locate, or widen the radius.";
  }
  // withLatitude counts a subset of the unmatched assets, so this subtraction cannot go below
  // zero.
  const size_t withoutGPS = unmatched - withLatitude;
  if (withoutGPS > 0)
    text += " " + countText(static_cast<std::int64_t>(withoutGPS), "carries no GPS.", "carry no GPS.");
  return text;
}

}  // namespace orvale::app
