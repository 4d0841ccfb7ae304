// Regrouping the triage window's photographs: 20,000 photographs against 500 located
// repositories, after a change of radius and after a change of gap (goal: each under 16 ms,
// one frame). The nearest repository of every photograph is found once when the photographs or
// the repositories change; that one-off preparation is measured too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/photos/session_clustering.hpp"
#include "triage_library_data.hpp"

namespace {

using namespace orvale::photos;
namespace SC = SessionClustering;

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
  const auto& data = orvale::bench::triageLibraryData();
  for (auto _ : state) {
    SC::PreparedBuckets prepared(data.assets, data.targets);
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(BM_PrepareNearestRepositories)->Unit(benchmark::kMillisecond);

void BM_RegroupAfterRadiusChange(benchmark::State& state) {
  const auto& data = orvale::bench::triageLibraryData();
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
  const auto& data = orvale::bench::triageLibraryData();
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
  const auto& data = orvale::bench::triageLibraryData();
  for (auto _ : state) {
    auto buckets = SC::bucketByRepository(data.assets, data.targets, 5'000);
    benchmark::DoNotOptimize(buckets);
  }
}
BENCHMARK(BM_UnpreparedBucketing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
