// The delay from the loopback service writing a frame (its blank line included) to the consumer
// of streamFrames holding that frame, over the libcurl streaming transport. Prints the median
// (goal: below 1 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "arguments.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/fake_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using orvale::testkit::FakeService;

// The service writes frame i only once the consumer has asked for it, so each frame is timed
// alone rather than behind others in a queue.
struct Pacer {
  std::mutex mutex;
  std::condition_variable changed;
  int requested = 0;
  bool done = false;
  // writtenAt[i] is the time frame i was handed to the sink; the benchmark reads it by frame
  // index, and it is guarded by mutex.
  std::vector<Clock::time_point> writtenAt;

  void serve(FakeService::StreamSink& sink) {
    for (int i = 0;; ++i) {
      std::unique_lock lock(mutex);
      // Blocks until the consumer has requested frame i (requested > i) or the benchmark has set
      // done.
      changed.wait(lock, [&] { return requested > i || done; });
      if (done) return;
      std::string frame = "event: token\ndata: {\"text\":\"word " + std::to_string(i) + "\"}\n\n";
      // The time is recorded while the lock is held and before the write, so once the consumer
      // holds frame i, entry i is already present.
      writtenAt.push_back(Clock::now());
      // The lock is released before the write, so a write that blocks does not stop the benchmark
      // from taking the mutex.
      lock.unlock();
      if (!sink.write(frame)) return;
    }
  }
};

void BM_FrameLatency(benchmark::State& state) {
  Pacer pacer;
  FakeService service;
  service.on("POST", "/api/ask", [&](const FakeService::Request&) {
    FakeService::Response response;
    response.contentType = "text/event-stream";
    // The stream callback captures pacer by reference, which is why pacer is declared before
    // service and outlives it.
    response.stream = [&](FakeService::StreamSink& sink) { pacer.serve(sink); };
    return response;
  });
  orvale::api::OrvaleClient client(service.baseURL(), orvale::api::OrvaleClientSurface::macos,
                                   [] { return std::optional<std::string>("t"); });
  std::vector<double> latencies;
  {
    // The stream lives inside this block, so it is closed before the latencies are sorted.
    orvale::api::FrameStream frames =
        client.streamFrames(client.request("POST", "/api/ask", {.query = {}, .body = std::string("{}")}));
    int i = 0;
    for (auto _ : state) {
      {
        std::lock_guard lock(pacer.mutex);
        // Setting requested to i + 1 releases exactly frame i.
        pacer.requested = i + 1;
      }
      pacer.changed.notify_all();
      auto frame = frames.next();
      auto received = Clock::now();
      if (!frame) {
        state.SkipWithError("the stream ended early");
        break;
      }
      Clock::time_point written;
      {
        std::lock_guard lock(pacer.mutex);
        // at() throws if the entry is missing, but serve stores entry i before the frame is
        // written.
        written = pacer.writtenAt.at(static_cast<std::size_t>(i));
      }
      double seconds = std::chrono::duration<double>(received - written).count();
      // With manual time, each iteration counts only the write-to-receive delay and not the
      // request handshake.
      state.SetIterationTime(seconds);
      latencies.push_back(seconds);
      ++i;
    }
    {
      std::lock_guard lock(pacer.mutex);
      // Setting done wakes serve, which is otherwise waiting for a frame past the last one, so it
      // returns.
      pacer.done = true;
    }
    pacer.changed.notify_all();
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    // The index is floor(q × (n − 1)); with 3000 samples the median is element 1499 and p99 is
    // element 2969, and the result is scaled to microseconds.
    return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))] * 1e6;
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p90_us"] = at(0.9);
  state.counters["p99_us"] = at(0.99);
}
// A fixed count of 3000 iterations keeps the frame count and the percentile indices the same on
// every run.
BENCHMARK(BM_FrameLatency)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (auto it = run.counters.find("median_us"); it != run.counters.end()) median = it->second.value;
    ConsoleReporter::ReportRuns(runs);
  }
  // A value of -1 means no run reported a median, and main then prints nothing.
  double median = -1;
};

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.median >= 0)
    std::cout << "\nframe latency on loopback: median " << reporter.median << " us (goal < 1000 us)\n";
  benchmark::Shutdown();
  return 0;
}
