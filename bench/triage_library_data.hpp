/*
 * Builds, on first call only, a fixed set of 20,000 dated and mostly located photographs together
 * with 500 repository targets, and hands every caller the same static copy. Positions, times and
 * visit choices all come from one std::mt19937 seeded with 7, so they repeat from run to run. The
 * targets' UUIDs come from UUID::random, so those differ on each run. The photographs visit one
 * target at a time and cluster around its position.
 */
#pragma once

// The triage window's photographs as benchmarks see them: 20,000 photographs taken in bursts
// around 500 repositories spread over Europe (and some elsewhere, some without a position), a
// few seconds apart with longer pauses between visits.

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "orvale/photos/session_clustering.hpp"

namespace orvale::bench {

struct TriageLibraryData {
  std::vector<photos::LibraryAsset> assets;
  std::vector<photos::RepositoryTarget> targets;
};

inline const TriageLibraryData& triageLibraryData() {
  using namespace orvale::photos;
  constexpr int kAssets = 20'000;
  constexpr int kTargets = 500;
  static const TriageLibraryData generated = [] {
    TriageLibraryData result;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(36.0, 60.0);
    std::uniform_real_distribution<double> longitude(-10.0, 30.0);
    std::normal_distribution<double> scatter(0.0, 0.02);
    std::uniform_int_distribution<int> pick(0, kTargets - 1);
    for (int t = 0; t < kTargets; ++t) {
      result.targets.push_back(
          {orvale::base::UUID::random(), "Archive " + std::to_string(t), latitude(random), longitude(random)});
    }
    auto when = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 54));
    const RepositoryTarget* visiting = &result.targets[0];
    for (int a = 0; a < kAssets; ++a) {
      // Every 150 photographs the walk moves to a randomly picked target and jumps 20 hours ahead.
      // Photograph 0 takes this branch, so the first visit is also random.
      if (a % 150 == 0) {
        visiting = &result.targets[static_cast<size_t>(pick(random))];
        when += std::chrono::hours(20);
      }
      // A 2,400 second pause comes every 40 photographs and 12 seconds otherwise, which splits
      // each 150-photograph visit into several bursts.
      when += std::chrono::seconds(a % 40 == 0 ? 2'400 : 12);
      LibraryAsset asset;
      asset.localIdentifier = "2024/visits/roll-" + std::to_string(a / 150) + "/IMG_" + std::to_string(a) + ".jpg";
      asset.creationDate = when;
      // The first test wins. Photograph 253 (23 × 11) therefore has no position, photograph 11
      // gets a random position anywhere in the latitude and longitude box, and photograph 1 lands
      // near its target with a 0.02 degree spread.
      if (a % 23 == 0) {
        // no position
      } else if (a % 11 == 0) {
        asset.latitude = latitude(random);
        asset.longitude = longitude(random);
      } else {
        asset.latitude = visiting->latitude + scatter(random);
        asset.longitude = visiting->longitude + scatter(random);
      }
      result.assets.push_back(std::move(asset));
    }
    return result;
  }();
  return generated;
}

}  // namespace orvale::bench
