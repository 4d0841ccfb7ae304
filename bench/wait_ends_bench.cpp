// How soon each mechanism that ends a wait ends it, against the figure it is held to (the tests
// prove only that the mechanism ends the wait): a stop, and the idle time-out of one second, on
// each libcurl path (send, stream, upload) over a reply that stalls after its first bytes;
// dropping a streamed body, as the server sees it; and a boot-clock wait whose clock jumps as
// over a suspend. Each iteration is one ending; the ratios printed at the end divide the median
// by the figure (goal <= 1).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/base/boot_clock.hpp"
#include "orvale/testing/fake_service.hpp"
#include "ratio_reporter.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using orvale::testkit::FakeService;
using namespace orvale::api;
using namespace std::chrono_literals;

constexpr auto kStall = std::chrono::minutes(10);

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A small file for the upload path, removed at exit.
struct UploadFile {
  UploadFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-wait-ends-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    if (::write(fd, "some bytes", 10) != 10) throw std::runtime_error("write");
    ::close(fd);
    path = pattern;
  }
  ~UploadFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

const UploadFile& uploadFile() {
  static const UploadFile file;
  return file;
}

// One transfer of a libcurl path, its reply read to the end; the code of the NetworkError that
// ended it (unknown when none did).
NetworkErrorCode transfer(const std::string& path, const HTTPRequest& request, std::stop_token stop) {
  try {
    if (path == "send") {
      CurlHTTPTransport().send(request, stop);
    } else if (path == "stream") {
      StreamingReply reply = CurlStreamingTransport().stream(request, stop);
      while (reply.body->next()) {
      }
    } else {
      CurlFileUploader().upload(request, uploadFile().path, stop);
    }
  } catch (const NetworkError& e) {
    return e.code();
  }
  return NetworkErrorCode::unknown;
}

HTTPRequest stalledRequest(const FakeService& service, const std::string& path, std::chrono::duration<double> idle) {
  return {.url = service.baseURL() + "/stalled", .method = path == "upload" ? "PUT" : "GET", .timeout = idle.count()};
}

// From the stop to the transfer's end, once the service has taken the request whose reply stalls.
void BM_StopEndsAStalledTransfer(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FakeService service;
    service.inject("/stalled", FakeService::Fault::stalledBody(kStall));
    std::stop_source stop;
    auto ended = std::async(std::launch::async,
                            [&] { return transfer(path, stalledRequest(service, path, kStall), stop.get_token()); });
    while (service.stalledBodies() == 0) std::this_thread::sleep_for(1ms);
    const auto stopped = Clock::now();
    stop.request_stop();
    const NetworkErrorCode code = ended.get();
    state.SetIterationTime(secondsSince(stopped));
    if (code != NetworkErrorCode::cancelled) state.SkipWithError("the stop did not end the transfer");
  }
}

// From the start of the transfer to its time-out, which counts from its last byte.
void BM_IdleTimeoutEndsAStalledTransfer(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FakeService service;
    service.inject("/stalled", FakeService::Fault::stalledBody(kStall));
    const auto started = Clock::now();
    const NetworkErrorCode code = transfer(path, stalledRequest(service, path, 1s), {});
    state.SetIterationTime(secondsSince(started));
    if (code != NetworkErrorCode::timedOut) state.SkipWithError("the idle time-out did not end the transfer");
  }
}

// From dropping a streamed body to the server seeing the client go.
void BM_DroppingAStreamedBody(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> gone{false};
    std::atomic<Clock::rep> goneAt{0};
    FakeService service;
    service.on("GET", "/s", [&](const FakeService::Request&) {
      FakeService::Response response;
      response.contentType = "text/event-stream";
      response.stream = [&](FakeService::StreamSink& sink) {
        sink.write("data: a\n\n");
        while (sink.pause(1s)) {
        }
        if (sink.clientDisconnected()) goneAt = Clock::now().time_since_epoch().count();
        gone = true;
      };
      return response;
    });
    HTTPRequest request{.url = service.baseURL() + "/s", .timeout = std::chrono::duration<double>(kStall).count()};
    StreamingReply reply = CurlStreamingTransport().stream(request, {});
    reply.body->next();
    const auto dropped = Clock::now();
    reply.body.reset();
    while (!gone) std::this_thread::sleep_for(100us);
    if (goneAt == 0) {
      state.SkipWithError("the server never saw the client go");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(goneAt.load())) - dropped).count());
  }
}

// From the clock's jump (as over a suspend) to the end of a half-hour wait.
void BM_BootClockJump(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<std::chrono::nanoseconds> jump{0ns};
    // The wait's first reading of the clock sets its deadline: the jump comes after it.
    std::promise<void> deadlineRead;
    std::atomic<bool> read{false};
    auto clock = [&] {
      const auto now = orvale::base::bootClockNow() + jump.load();
      if (!read.exchange(true)) deadlineRead.set_value();
      return now;
    };
    std::promise<Clock::time_point> endedAt;
    std::jthread wait([&] {
      orvale::base::waitOnBootClock(30min, {}, clock);
      endedAt.set_value(Clock::now());
    });
    deadlineRead.get_future().wait();
    const auto jumped = Clock::now();
    jump = 1h;
    state.SetIterationTime(std::chrono::duration<double>(endedAt.get_future().get() - jumped).count());
  }
}

struct Figure {
  std::string label;
  std::string benchmark;  // as Google Benchmark names its runs
  double milliseconds;    // what the ending is held to
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Figure> figures;
  const auto add = [&figures](const std::string& name, std::function<void(benchmark::State&)> run, int iterations,
                              double figureMilliseconds) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    figures.push_back({name, name + "/iterations:" + std::to_string(iterations) + "/manual_time", figureMilliseconds});
  };
  for (const std::string path : {"send", "stream", "upload"}) {
    add(
        "stop ends a stalled transfer/" + path, [path](benchmark::State& s) { BM_StopEndsAStalledTransfer(s, path); },
        20, 200);
    add(
        "1 s idle time-out ends a stalled transfer/" + path,
        [path](benchmark::State& s) { BM_IdleTimeoutEndsAStalledTransfer(s, path); }, 3, 1500);
  }
  add("dropping a streamed body", BM_DroppingAStreamedBody, 20, 200);
  add("boot clock jump ends a wait", BM_BootClockJump, 10, 2000);

  orvale::bench::initializeBenchmarks(argc, argv);
  orvale::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& figure : figures) {
    const double median = reporter.time(figure.benchmark);
    if (median < 0) continue;
    std::printf("ratio %s / %.0f ms: %.3f (goal <= 1)\n", figure.label.c_str(), figure.milliseconds,
                median / figure.milliseconds);
  }
  benchmark::Shutdown();
  return 0;
}
