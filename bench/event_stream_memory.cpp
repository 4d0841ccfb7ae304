// Streams 100 MiB of small event frames from a loopback service to a consumer slower than the
// network, and prints how much the process's resident memory grew while it read them. The
// stream must stay bounded: the goal is less than 32 MiB of growth whatever the stream's
// length. Exits 1 when the goal is missed. (event_stream_framing_bench prints the splitter's
// ratio to a memchr scan.)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "arguments.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/resident_memory.hpp"

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  using namespace orvale;
  using testkit::FakeService;
  constexpr std::size_t kStreamBytes = std::size_t{100} << 20;
  const std::string frame = "event: token\ndata: {\"text\":\"word \"}\n\n";
  std::string block;
  while (block.size() + frame.size() <= 64 * 1024) block += frame;
  const std::size_t blocks = kStreamBytes / block.size();

  FakeService service;
  service.on("POST", "/api/ask", [&](const FakeService::Request&) {
    FakeService::Response response;
    response.contentType = "text/event-stream";
    response.stream = [&](FakeService::StreamSink& sink) {
      for (std::size_t i = 0; i < blocks; ++i)
        if (!sink.write(block)) return;
    };
    return response;
  });
  api::OrvaleClient client(service.baseURL(), api::OrvaleClientSurface::macos,
                           [] { return std::optional<std::string>("t"); });

  const std::size_t before = testkit::residentBytes();
  std::size_t highest = before, count = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    api::FrameStream frames = client.streamFrames(client.request("POST", "/api/ask", {.body = std::string("{}")}));
    while (frames.next()) {
      if (++count % 2048 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // slower than the network
        highest = std::max(highest, testkit::residentBytes());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream failed: %s\n", e.what());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double growth = static_cast<double>(highest - before) / (1 << 20);
  std::printf("read %zu frames (%.0f MiB) in %.2f s with a slow consumer\n", count,
              static_cast<double>(blocks * block.size()) / (1 << 20), seconds);
  std::printf("resident memory growth while streaming: %.1f MiB (goal: < 32 MiB)\n", growth);
  return growth < 32 ? 0 : 1;
}
