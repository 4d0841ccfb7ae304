// The segment at a playback position: TranscriptTiming::currentIndex over 1,000,000 ordered
// segments for 1,000,000 positions, against std::upper_bound over the same data. And the cues
// of descriptions at two sizes, to show they grow as n log n and not with the square.

#include <algorithm>
#include <random>

#include "orvale/api/transcript_dialogue.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

const std::vector<TranscriptSegment>& timingSegments() {
  // A segment starts every 1,000 ms and lasts 900 ms, leaving a 100 ms gap after each. The starts
  // rise from 0 to 999,999,000, and this sorted order is what upper_bound needs.
  static const std::vector<TranscriptSegment> segments = [] {
    std::vector<TranscriptSegment> out;
    out.reserve(1'000'000);
    std::int64_t at = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      out.push_back({at, at + 900, "", std::nullopt, std::nullopt, std::nullopt});
      at += 1000;
    }
    return out;
  }();
  return segments;
}

const std::vector<std::int64_t>& timingPositions() {
  static const std::vector<std::int64_t> positions = [] {
    std::mt19937_64 random(3);
    std::vector<std::int64_t> out(1'000'000);
    // Positions fall anywhere in 0 to 999,999,999 ms, so some land inside the gaps and past the
    // last segment.
    for (auto& p : out) p = static_cast<std::int64_t>(random() % 1'000'000'000);
    return out;
  }();
  return positions;
}

void BM_TimingUpperBound(benchmark::State& state) {
  const auto& segments = timingSegments();
  const auto& positions = timingPositions();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t ms : positions) {
      // This finds the first segment that starts after ms, and its offset is the count of segments
      // starting at or before ms. For example, ms 2,950 passes the starts 0, 1,000 and 2,000,
      // which gives 3.
      auto it = std::upper_bound(segments.begin(), segments.end(), ms,
                                 [](std::int64_t value, const TranscriptSegment& s) { return value < s.startMs; });
      sum += it - segments.begin();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TimingUpperBound)->Unit(benchmark::kMillisecond);

void BM_TimingCurrentIndex(benchmark::State& state) {
  const auto& segments = timingSegments();
  const auto& positions = timingPositions();
  for (auto _ : state) {
    std::int64_t sum = 0;
    // A position with no current index adds −1.
    for (std::int64_t ms : positions) sum += TranscriptTiming::currentIndex(segments, ms).value_or(-1);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TimingCurrentIndex)->Unit(benchmark::kMillisecond);

// `count` segments, every third a description, speech overlapping its neighbours.
std::vector<TranscriptSegment> describedSegments(std::int64_t count) {
  std::vector<TranscriptSegment> out;
  for (std::int64_t i = 0; i < count; ++i)
    out.push_back({i * 1000, i * 1000 + 1500, "words", std::nullopt,
                   i % 3 == 0 ? std::optional<std::string>("visual") : std::nullopt, std::nullopt});
  return out;
}

void BM_DescriptionCues(benchmark::State& state) {
  const auto segments = describedSegments(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TranscriptDialogue::descriptionCues(segments, 0));
}
// Going from 30,000 to 60,000, n log n growth gives a ratio just above 2 and square growth gives
// 4; the goal in main is 2.5.
BENCHMARK(BM_DescriptionCues)->Arg(30'000)->Arg(60'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvale::bench::runAndPrintRatios(argc, argv,
                                          {{"currentIndex / std::upper_bound (1,000,000 segments and positions)",
                                            "BM_TimingCurrentIndex", "BM_TimingUpperBound", "<= 1.5"},
                                           {"description cues of 60,000 segments / of 30,000",
                                            "BM_DescriptionCues/60000", "BM_DescriptionCues/30000", "<= 2.5"}});
}
