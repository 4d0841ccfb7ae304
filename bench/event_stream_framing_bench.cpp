// Splitting 100 MB event streams into frames (fed in socket-sized chunks), against a plain
// memchr scan for line feeds over the same bytes. Prints the throughput ratios (goal: >= 0.5).

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <random>

#include "arguments.hpp"
#include "orvale/api/event_stream.hpp"

namespace {

constexpr std::size_t kStreamBytes = 100 * 1000 * 1000;
constexpr std::size_t kChunkBytes = 16 * 1024;  // what a socket read typically hands over

// Two shapes of stream. An answer: mostly small token events, some status events and source
// lists of a few kilobytes with non-ASCII text. A reading: status events and large page events.
enum class Shape { answer, reading };

const std::string& mixedStream(Shape shape) {
  static std::map<Shape, std::string> streams;
  std::string& out = streams[shape];
  if (!out.empty()) return out;
  std::mt19937 random(7);
  out.reserve(kStreamBytes + 64 * 1024);
  const std::string source = "{\"title\":\"Lettre \xC3\xA0 Mme de S\xC3\xA9vign\xC3\xA9\",\"page\":12,\"text\":\"";
  while (out.size() < kStreamBytes) {
    unsigned pick = random() % 100;
    if (shape == Shape::answer && pick < 95) {
      out += "event: token\ndata: {\"text\":\"word" + std::to_string(random() % 1000) + " \"}\n\n";
    } else if (pick < 98) {
      out += "event: status\ndata: {\"stage\":\"reading\",\"detail\":\"folio " + std::to_string(random() % 400) +
             "r\"}\n\n";
    } else if (shape == Shape::answer) {
      out += "event: sources\ndata: [";
      for (unsigned i = 0, n = 4 + random() % 12; i < n; ++i) out += source + std::string(200, 'q') + "\"},";
      out += "{}]\n\n";
    } else {
      out += "event: transcription\ndata: {\"lines\":[";
      for (unsigned i = 0, n = 40 + random() % 80; i < n; ++i)
        out += "{\"text\":\"Item the said Abb\xC3\xA9 to pay yearly " + std::to_string(i) +
               " shillings\",\"box\":[1,2,3,4]},";
      out += "{}]}\n\n";
    }
  }
  return out;
}

void BM_FrameSplitting(benchmark::State& state, Shape shape) {
  const std::string& stream = mixedStream(shape);
  std::vector<std::string> frames;
  std::size_t count = 0;
  for (auto _ : state) {
    orvale::api::EventFrameSplitter splitter;
    count = 0;
    for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
      splitter.feed(std::string_view(stream).substr(at, kChunkBytes), frames);
      count += frames.size();
      frames.clear();
    }
    splitter.finish(frames);
    count += frames.size();
    frames.clear();
    benchmark::DoNotOptimize(count);
  }
  state.counters["frames"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_MemchrScan(benchmark::State& state, Shape shape) {
  const std::string& stream = mixedStream(shape);
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    const char* p = stream.data();
    const char* end = p + stream.size();
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK_CAPTURE(BM_FrameSplitting, answer, Shape::answer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_MemchrScan, answer, Shape::answer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_FrameSplitting, reading, Shape::reading)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_MemchrScan, reading, Shape::reading)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median bytes per second of each benchmark so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && run.aggregate_name == "median")
        rates[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\n";
  for (const char* shape : {"answer", "reading"}) {
    // Medians of the repetitions: other programs on the machine make single runs jumpy.
    double framing = reporter.rates[std::string("BM_FrameSplitting/") + shape];
    double scan = reporter.rates[std::string("BM_MemchrScan/") + shape];
    if (framing > 0 && scan > 0)
      std::cout << shape << " stream: framing " << framing / 1e9 << " GB/s, memchr scan " << scan / 1e9
                << " GB/s, ratio " << framing / scan << " (goal >= 0.5)\n";
  }
  benchmark::Shutdown();
  return 0;
}
