/*
 * Splits photographs into sessions by the time between consecutive dates, and assigns each located
 * photograph to the nearest repository target within a radius. Session boundaries are index lists
 * of where sessions start: clusterBoundaries builds them from time gaps, split and merge edit
 * them, and clusters turns them into half-open index ranges. bucketByRepository and
 * PreparedBuckets both key each photograph by its nearest target's UUID, or by none when it has no
 * position or no target lies within the radius. PreparedBuckets finds the nearest targets once, in
 * its constructor, so that buckets can then be drawn up for any radius without measuring again.
 * assets selects the photographs a PlaceFilter names.
 */
#include "orvale/photos/session_clustering.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "geodesic_chord.hpp"
#include "orvale/photos/geodesic_distance.hpp"

namespace orvale::photos::SessionClustering {
namespace {

// None unless both latitude and longitude are present.
std::optional<Position> positionOf(const LibraryAsset& asset) {
  if (!asset.latitude || !asset.longitude) return std::nullopt;
  return Position{*asset.latitude, *asset.longitude};
}

// Seconds from earlier to later. Dates centuries apart (a missing date stands in as
// kDistantPast) overflow the clock's integer count, so those are subtracted as doubles.
double secondsBetween(Date earlier, Date later) {
  Date::rep difference = 0;
  // The builtin returns true on overflow; otherwise the exact integer difference is converted to
  // seconds.
  if (!__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &difference)) {
    return std::chrono::duration<double>(Date::duration(difference)).count();
  }
  // Each date is converted to double seconds before subtracting, so the subtraction itself cannot
  // overflow.
  return std::chrono::duration<double>(later.time_since_epoch()).count() -
         std::chrono::duration<double>(earlier.time_since_epoch()).count();
}

std::vector<std::int64_t> sortedUnique(std::vector<std::int64_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

}  // namespace

// A new session starts at index i only when the gap from date i-1 is strictly greater than `gap`.
// For example, dates at 0 s, 60 s and 4000 s with a gap of 3600 give {0, 2}, since 4000 - 60 =
// 3940. A date earlier than its predecessor gives a negative difference and never starts a
// session.
std::vector<std::int64_t> clusterBoundaries(const std::vector<Date>& dates, double gap) {
  std::vector<std::int64_t> boundaries;
  if (dates.empty()) return boundaries;
  // The first photograph always starts a session.
  boundaries.push_back(0);
  for (size_t i = 1; i < dates.size(); ++i) {
    if (secondsBetween(dates[i - 1], dates[i]) > gap) boundaries.push_back(static_cast<std::int64_t>(i));
  }
  return boundaries;
}

// Boundaries may arrive unsorted, duplicated or out of range. For example, {3, 0, 3, 7} with count
// 5 gives the starts {0, 3, 7} and the ranges [0,3) and [3,5); 7 is dropped. Indices before the
// smallest valid start belong to no range.
std::vector<IndexRange> clusters(const std::vector<std::int64_t>& boundaries, std::int64_t count) {
  std::vector<IndexRange> ranges;
  if (count < 1 || boundaries.empty()) return ranges;
  const auto starts = sortedUnique(boundaries);
  for (size_t k = 0; k < starts.size(); ++k) {
    const std::int64_t start = starts[k];
    // A negative start would hand callers a session beginning before their first photograph.
    if (start < 0 || start >= count) continue;
    const std::int64_t next = k + 1 < starts.size() ? starts[k + 1] : count;
    // The next start can lie beyond count, as 7 does with count 5.
    const std::int64_t end = std::min(count, next);
    if (start < end) ranges.push_back(IndexRange{start, end});
  }
  return ranges;
}

// A split at an existing boundary changes nothing. Out-of-range values are kept here and dropped
// later by clusters.
std::vector<std::int64_t> split(const std::vector<std::int64_t>& boundaries, std::int64_t at) {
  auto result = boundaries;
  result.push_back(at);
  return sortedUnique(std::move(result));
}

std::vector<std::int64_t> merge(const std::vector<std::int64_t>& boundaries, std::int64_t removing) {
  // Start 0 is never removed, so the first session keeps its start. Every copy of `removing` is
  // erased, and a value that is not present leaves the list unchanged.
  if (removing == 0) return boundaries;
  auto result = boundaries;
  result.erase(std::remove(result.begin(), result.end(), removing), result.end());
  return result;
}

// Each photograph goes into exactly one bucket, keeping its order among the others. Photographs
// with no position, and those farther than radiusMeters from every target, go into the bucket
// keyed by none.
RepositoryBuckets bucketByRepository(const std::vector<LibraryAsset>& assets,
                                     const std::vector<RepositoryTarget>& targets, double radiusMeters) {
  RepositoryBuckets buckets;
  for (const auto& asset : assets) {
    std::optional<base::UUID> chosen;
    if (auto position = positionOf(asset)) {
      double threshold = radiusMeters;
      for (const auto& target : targets) {
        const double distance =
            geodesicDistanceMeters(position->latitude, position->longitude, target.latitude, target.longitude);
        // The threshold shrinks to the best distance so far; because the test is <=, a later
        // target at an equal distance wins.
        if (distance <= threshold) {
          chosen = target.nodeUUID;
          threshold = distance;
        }
      }
    }
    buckets[chosen].push_back(asset);
  }
  return buckets;
}

// None when there are no targets. The strict < keeps the first of equally distant targets.
std::optional<double> nearestDistanceMeters(double latitude, double longitude,
                                            const std::vector<RepositoryTarget>& targets) {
  std::optional<double> nearest;
  for (const auto& target : targets) {
    const double distance = geodesicDistanceMeters(latitude, longitude, target.latitude, target.longitude);
    if (!nearest || distance < *nearest) nearest = distance;
  }
  return nearest;
}

// This is the plain arithmetic mean of the degrees of the located photographs: (10, 20) and (30,
// 40) give (20, 30). None when no photograph has a position.
std::optional<Position> centroid(const std::vector<LibraryAsset>& assets) {
  double latitudeSum = 0;
  double longitudeSum = 0;
  size_t located = 0;
  for (const auto& asset : assets) {
    if (auto position = positionOf(asset)) {
      latitudeSum += position->latitude;
      longitudeSum += position->longitude;
      ++located;
    }
  }
  if (located == 0) return std::nullopt;
  return Position{latitudeSum / static_cast<double>(located), longitudeSum / static_cast<double>(located)};
}

// The radius is inclusive, and the photographs keep their order.
std::vector<LibraryAsset> assetsWithinRadius(const std::vector<LibraryAsset>& assets, double latitude, double longitude,
                                             double radiusMeters) {
  std::vector<LibraryAsset> within;
  for (const auto& asset : assets) {
    auto position = positionOf(asset);
    if (position &&
        geodesicDistanceMeters(position->latitude, position->longitude, latitude, longitude) <= radiusMeters) {
      within.push_back(asset);
    }
  }
  return within;
}

// A Repository filter reads its precomputed bucket, or nothing when there is none. An AdHoc filter
// measures allAssets against the radius. Any other filter returns every photograph.
std::vector<LibraryAsset> assets(const PlaceFilter& matching, const RepositoryBuckets& buckets,
                                 const std::vector<LibraryAsset>& allAssets, double radiusMeters) {
  if (const auto* repository = std::get_if<PlaceFilter::Repository>(&matching.value())) {
    auto bucket = buckets.find(repository->id);
    return bucket == buckets.end() ? std::vector<LibraryAsset>{} : bucket->second;
  }
  if (const auto* place = std::get_if<PlaceFilter::AdHoc>(&matching.value())) {
    return assetsWithinRadius(allAssets, place->latitude, place->longitude, radiusMeters);
  }
  return allAssets;
}

// The squared chord between unit vectors is cheap to compute and only ranks targets.
// geodesicDistanceMeters is computed only for targets whose chord is near the smallest.
PreparedBuckets::PreparedBuckets(std::vector<LibraryAsset> assets, std::vector<RepositoryTarget> targets)
    : assets_(std::move(assets)), targets_(std::move(targets)), nearest_(assets_.size()) {
  std::vector<detail::UnitVector> targetVectors;
  targetVectors.reserve(targets_.size());
  for (const auto& target : targets_) targetVectors.push_back(detail::unitVector(target.latitude, target.longitude));

  // The chord buffer is reused for every photograph.
  std::vector<double> chords(targets_.size());
  for (size_t a = 0; a < assets_.size(); ++a) {
    auto position = positionOf(assets_[a]);
    // Photographs with no position, or no targets at all, keep the default entry, which
    // nearestTarget reports as none.
    if (!position || targets_.empty()) continue;
    const auto here = detail::unitVector(position->latitude, position->longitude);
    double smallest = INFINITY;
    for (size_t t = 0; t < targetVectors.size(); ++t) {
      chords[t] = detail::squaredChord(here, targetVectors[t]);
      smallest = std::min(smallest, chords[t]);  // NaN chords (unusable coordinates) never win
    }
    // When every chord is NaN, smallest stays infinite and the photograph is skipped.
    if (!std::isfinite(smallest)) continue;
    // Distances of chords this close to the smallest may round to the same metres; the tie rule
    // (the later target wins) is decided on the distances themselves.
    const double candidateLimit = smallest + smallest * 1e-9;
    Nearest best;
    for (size_t t = 0; t < chords.size(); ++t) {
      // The negated test also rejects NaN chords.
      if (!(chords[t] <= candidateLimit)) continue;
      const double distance =
          geodesicDistanceMeters(position->latitude, position->longitude, targets_[t].latitude, targets_[t].longitude);
      // The test is <=, so the later target wins ties, the same rule bucketByRepository keeps.
      if (best.target < 0 || distance <= best.distanceMeters) best = Nearest{static_cast<std::int64_t>(t), distance};
    }
    nearest_[a] = best;
  }
}

// The radius is applied only here, against the stored distances, so one PreparedBuckets serves any
// number of radii.
RepositoryBuckets PreparedBuckets::buckets(double radiusMeters) const {
  RepositoryBuckets result;
  // Photographs keep their order within each bucket; the map lookup is skipped while consecutive
  // photographs share a bucket, as photographs of one visit do.
  std::optional<base::UUID> lastKey;
  std::vector<LibraryAsset>* lastBucket = nullptr;
  for (size_t a = 0; a < assets_.size(); ++a) {
    const auto& nearest = nearest_[a];
    std::optional<base::UUID> key;
    if (nearest.target >= 0 && nearest.distanceMeters <= radiusMeters) key = targets_[nearest.target].nodeUUID;
    if (!lastBucket || key != lastKey) {
      // Indexing the map creates an empty bucket the first time a key appears.
      lastBucket = &result[key];
      lastKey = key;
    }
    lastBucket->push_back(assets_[a]);
  }
  return result;
}

// None for an index out of range or for a photograph with no nearest target. The distance is
// returned whatever radius the caller uses.
std::optional<PreparedBuckets::NearestTarget> PreparedBuckets::nearestTarget(std::size_t index) const {
  if (index >= nearest_.size() || nearest_[index].target < 0) return std::nullopt;
  return NearestTarget{static_cast<std::size_t>(nearest_[index].target), nearest_[index].distanceMeters};
}

}  // namespace orvale::photos::SessionClustering
