#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ORVALE_STREAM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALE_STREAM_TEST_ASAN 1
#endif
#endif
#ifdef ORVALE_STREAM_TEST_ASAN
// The allocator's count of live bytes (g++ ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "orvale/api/client.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/resident_memory.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using namespace std::chrono_literals;

// The memory the process holds for its data. Under AddressSanitizer the resident size also
// counts the quarantine of freed blocks, which grows with everything freed however little is in
// use, so there the allocator's own count of live bytes stands in.
std::size_t memoryInUse() {
#ifdef ORVALE_STREAM_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return testkit::residentBytes();
#endif
}

// The whole road: request recipe, libcurl streaming transport, loopback service.
struct FramesLoopback {
  StreamProbe probe;
  FakeService service;
  OrvaleClient client{service.baseURL(),
                      std::make_shared<testkit::RecordingTransport>(),
                      std::make_shared<CurlStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("tok"); }};

  void streams(std::function<void(FakeService::StreamSink&)> body, int status = 200) {
    service.on("POST", "/api/ask", [status, body](const FakeService::Request&) {
      FakeService::Response response;
      response.status = status;
      response.contentType = "text/event-stream";
      response.stream = body;
      return response;
    });
  }

  // `idle`: the longest wait for more data before the stream times out.
  FrameStream ask(std::chrono::seconds idle = std::chrono::seconds(60), std::stop_token stop = {}) {
    return client.streamFrames(
        client.request(
            "POST", "/api/ask",
            {.query = {}, .body = std::string("{}"), .timeout = std::chrono::duration<double>(idle).count()}),
        std::move(stop));
  }
};

TEST(StreamFramesOnLoopback, AFrameArrivesWhileTheServerIsStillWriting) {
  FramesLoopback f;
  f.streams([&](FakeService::StreamSink& sink) {
    sink.write("event: status\ndata: {\"stage\":\"searching\"}\n\n");
    if (!f.probe.waitAtGate(sink)) return;
    sink.write("event: done\ndata: {}\n\n");
  });
  FrameStream frames = f.ask();
  EXPECT_EQ(frames.next(), "event: status\ndata: {\"stage\":\"searching\"}");
  EXPECT_FALSE(f.probe.pauseRanOut());
  f.probe.open();
  EXPECT_EQ(frames.next(), "event: done\ndata: {}");
  EXPECT_EQ(frames.next(), std::nullopt);
  EXPECT_EQ(f.service.requestsTo("/api/ask").at(0).headers.get("Accept"), "text/event-stream");
}

TEST(StreamFramesOnLoopback, LineEndsOfEveryKindDeliverTheirEvents) {
  FramesLoopback f;
  f.streams([](FakeService::StreamSink& sink) {
    // CR LF pairs split between writes, then bare CRs.
    for (const char* piece :
         {"event: token\r", "\ndata: a\r\n\r", "\nevent: done\r\ndata: {}\r\n\r\n", "data: c\r\r"}) {
      sink.write(piece);
      sink.pause(2ms);
    }
  });
  FrameStream frames = f.ask();
  EXPECT_EQ(frames.next(), "event: token\ndata: a");
  EXPECT_EQ(frames.next(), "event: done\ndata: {}");
  EXPECT_EQ(frames.next(), "data: c");
  EXPECT_EQ(frames.next(), std::nullopt);
}

TEST(StreamFramesOnLoopback, DroppingTheConsumerDisconnects) {
  FramesLoopback f;
  f.streams([&](FakeService::StreamSink& sink) {
    sink.write("data: a\n\n");
    f.probe.waitAtGate(sink, kLongWait);  // silent: only the client's close can end this early
  });
  std::optional<FrameStream> frames = f.ask(kLongWait);  // nor does an idle time-out
  EXPECT_EQ(frames->next(), "data: a");
  frames.reset();
  EXPECT_TRUE(f.probe.disconnectedAt()) << "the connection outlived its dropped consumer";
}

TEST(StreamFramesOnLoopback, AConnectionDroppedMidStreamIsTheStreamsError) {
  FramesLoopback f;
  f.streams([](FakeService::StreamSink& sink) {
    sink.write("data: a\n\ndata: b\n\ndata: par");
    sink.pause(5ms);
    sink.dropConnection();
  });
  FrameStream frames = f.ask();
  EXPECT_EQ(frames.next(), "data: a");
  EXPECT_EQ(frames.next(), "data: b");
  EXPECT_EQ(networkCodeOf([&] { frames.next(); }), NetworkErrorCode::networkConnectionLost);
}

TEST(StreamFramesOnLoopback, ARefusalReadsOnlyTheStartOfItsBody) {
  FramesLoopback f;
  f.streams(
      [&](FakeService::StreamSink& sink) {
        // 2 MB in all, but the rest waits until the client has taken more than it needs.
        const std::string block(64 * 1024, 'x');
        sink.write(block);
        sink.write(block);
        if (!f.probe.waitAtGate(sink, kLongWait)) return;  // only the client's close ends this early
        for (int i = 2; i < 32; ++i) sink.write(block);
      },
      500);
  try {
    f.ask();
    FAIL() << "expected a refusal";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 500);
    EXPECT_EQ(e.detail(), std::string(65536, 'x'));
  }
  EXPECT_TRUE(f.probe.disconnectedAt());  // the client let go instead of fetching the rest
}

TEST(StreamFramesOnLoopback, ALongStreamReadSlowlyKeepsMemoryFlat) {
  FramesLoopback f;
  constexpr std::size_t kStreamBytes = 100 << 20;
  const std::string frame = "event: token\ndata: {\"text\":\"word \"}\n\n";
  std::string block;
  while (block.size() + frame.size() <= 64 * 1024) block += frame;
  const std::size_t blocks = kStreamBytes / block.size();
  const std::size_t framesPerBlock = block.size() / frame.size();
  f.streams([&](FakeService::StreamSink& sink) {
    for (std::size_t i = 0; i < blocks; ++i)
      if (!sink.write(block)) return;
  });
  const std::size_t before = memoryInUse();
  ASSERT_GT(before, 0u);
  std::size_t highest = before;
  std::size_t count = 0;
  FrameStream frames = f.ask();
  while (auto next = frames.next()) {
    if (++count % 2048 == 0) {
      // Slower than the network: the producer would otherwise keep everything that arrives.
      std::this_thread::sleep_for(1ms);
      highest = std::max(highest, memoryInUse());
    }
  }
  EXPECT_EQ(count, blocks * framesPerBlock);
  EXPECT_LT(highest - before, std::size_t{32} << 20);
}

TEST(StreamFramesOnLoopback, StoppingAStreamThatWaitsForItsConsumerDisconnects) {
  FramesLoopback f;
  std::atomic<std::size_t> written{0};
  f.streams([&](FakeService::StreamSink& sink) {
    const std::string frames = [] {
      std::string text;
      while (text.size() < 64 * 1024) text += "data: 0123456789abcdef\n\n";
      return text;
    }();
    while (sink.write(frames)) written += frames.size();
    // A write may also have waited out the server's write time-out, the client still there:
    // watch it, silent, until it goes.
    f.probe.waitAtGate(sink, kLongWait);
  });
  std::stop_source stop;
  FrameStream frames = f.ask(kLongWait, stop.get_token());  // no idle time-out ends it in the stop's stead
  EXPECT_EQ(frames.next(), "data: 0123456789abcdef");
  // Until the server cannot write any more: the queue, the transfer and the sockets are full.
  std::size_t seen = 0;
  for (int i = 0; i < 100 && (seen == 0 || written.load() != seen); ++i) {
    seen = written.load();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(written.load(), std::size_t{64} << 20);
  stop.request_stop();
  ASSERT_TRUE(f.probe.disconnectedAt()) << "the stop left the connection open";
  // The frames that were queued still arrive, then the stop ends the stream.
  std::size_t queued = 0;
  EXPECT_EQ(networkCodeOf([&] {
              while (frames.next()) ++queued;
            }),
            NetworkErrorCode::cancelled);
  EXPECT_LE(queued, 256u);
}

}  // namespace
}  // namespace orvale::api
