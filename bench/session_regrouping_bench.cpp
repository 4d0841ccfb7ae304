// Regrouping the triage window's photographs: 20,000 photographs against 500 located
// repositories, after a change of radius and after a change of gap (goal: each under 16 ms,
// one frame). The nearest repository of every photograph is found once when the photographs or
// the repositories change; that one-off preparation is measured too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "orvale/photos/session_clustering.hpp"

namespace {

using namespace orvale::photos;
namespace SC = SessionClustering;

constexpr int kAssets = 20'000;
constexpr int kTargets = 500;

struct Library {
  std::vector<LibraryAsset> assets;
  std::vector<RepositoryTarget> targets;
};

// Repositories spread over Europe; photographs taken in bursts around them (and some elsewhere,
// some without a position), a few seconds apart with longer pauses between visits.
const Library& library() {
  static const Library generated = [] {
    Library result;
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
      if (a % 150 == 0) {
        visiting = &result.targets[static_cast<size_t>(pick(random))];
        when += std::chrono::hours(20);
      }
      when += std::chrono::seconds(a % 40 == 0 ? 2'400 : 12);
      LibraryAsset asset;
      asset.localIdentifier = "2024/visits/roll-" + std::to_string(a / 150) + "/IMG_" + std::to_string(a) + ".jpg";
      asset.creationDate = when;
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

// What the selection model does after regrouping: every bucket cut into sessions.
size_t sessionsOf(const RepositoryBuckets& buckets, double gapSeconds) {
  size_t sessions = 0;
  std::vector<Date> dates;
  for (const auto& [key, assets] : buckets) {
    dates.clear();
    for (const auto& asset : assets) dates.push_back(asset.creationDate.value_or(Date::min()));
    sessions += SC::clusters(SC::clusterBoundaries(dates, gapSeconds), static_cast<std::int64_t>(assets.size())).size();
  }
  return sessions;
}

void BM_PrepareNearestRepositories(benchmark::State& state) {
  const auto& data = library();
  for (auto _ : state) {
    SC::PreparedBuckets prepared(data.assets, data.targets);
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(BM_PrepareNearestRepositories)->Unit(benchmark::kMillisecond);

void BM_RegroupAfterRadiusChange(benchmark::State& state) {
  const auto& data = library();
  const SC::PreparedBuckets prepared(data.assets, data.targets);
  const double radii[] = {1'000, 2'500, 5'000, 10'000};
  size_t turn = 0;
  size_t sessions = 0;
  for (auto _ : state) {
    const auto buckets = prepared.buckets(radii[turn++ % 4]);
    sessions = sessionsOf(buckets, 3'600);
    benchmark::DoNotOptimize(sessions);
  }
  state.counters["sessions"] = static_cast<double>(sessions);
}
BENCHMARK(BM_RegroupAfterRadiusChange)->Unit(benchmark::kMillisecond);

void BM_RegroupAfterGapChange(benchmark::State& state) {
  const auto& data = library();
  const SC::PreparedBuckets prepared(data.assets, data.targets);
  const auto buckets = prepared.buckets(5'000);
  const double gaps[] = {600, 1'800, 3'600, 7'200};
  size_t turn = 0;
  size_t sessions = 0;
  for (auto _ : state) {
    sessions = sessionsOf(buckets, gaps[turn++ % 4]);
    benchmark::DoNotOptimize(sessions);
  }
  state.counters["sessions"] = static_cast<double>(sessions);
}
BENCHMARK(BM_RegroupAfterGapChange)->Unit(benchmark::kMillisecond);

// The plain rule without preparation, for comparison: what a radius change would cost if it
// measured every distance again.
void BM_UnpreparedBucketing(benchmark::State& state) {
  const auto& data = library();
  for (auto _ : state) {
    auto buckets = SC::bucketByRepository(data.assets, data.targets, 5'000);
    benchmark::DoNotOptimize(buckets);
  }
}
BENCHMARK(BM_UnpreparedBucketing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
