/*
 * Tests how OrvaleClient::streamFrames opens a streamed reply through a scripted streaming
 * transport and hands back a FrameStream. A script can set a status, headers, chunks of body, a
 * failure after them, a failure on open, or a body held open. The transport records the requests
 * sent, the chunks read and the bodies released. Refused statuses throw from streamFrames itself.
 * A failure in a stream that opened reaches the consumer through next(), after the frames that
 * came before it.
 */
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

using testkit::ScriptedStreamingTransport;
using Script = ScriptedStreamingTransport::Script;

// The test keeps its own pointer to the scripted transport the client streams through, so it can
// enqueue scripts and read back what was sent, read and released.
struct StreamFixture {
  std::shared_ptr<ScriptedStreamingTransport> streaming = std::make_shared<ScriptedStreamingTransport>();
  OrvaleClient client{"https://orvale.test",
                      std::make_shared<testkit::RecordingTransport>(),
                      streaming,
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("tok"); }};

  // A request with body "{}" built the client's own way, so it carries the Authorization header
  // from the token provider, which gives "tok".
  HTTPRequest askRequest() { return client.request("POST", "/api/ask", {.query = {}, .body = std::string("{}")}); }
};

// Returns the OrvaleAPIError the action throws. If it throws none, it records a failure and
// returns notSignedIn, which no case in this file expects, so the comparison fails as well; other
// exceptions pass through.
template <class Action>
OrvaleAPIError apiErrorOf(Action&& action) {
  try {
    action();
  } catch (const OrvaleAPIError& e) {
    return e;
  }
  ADD_FAILURE() << "no OrvaleAPIError";
  return OrvaleAPIError::notSignedIn();
}

TEST(StreamFrames, AsksForAnEventStreamLast) {
  StreamFixture f;
  f.streaming->enqueue(Script{.chunks = {"data: a\n\n"}});
  HTTPRequest request = f.askRequest();
  // An Accept header the caller set must not survive beside the stream's own.
  request.headers.set("Accept", "application/json");
  FrameStream frames = f.client.streamFrames(request);
  EXPECT_EQ(frames.next(), "data: a");
  EXPECT_EQ(frames.next(), std::nullopt);

  HTTPRequest sent = f.streaming->requests().at(0);
  // streamFrames leaves exactly one Accept field, text/event-stream, and puts it last.
  EXPECT_EQ(sent.headers.fields().back(), (HTTPHeaders::Field{"Accept", "text/event-stream"}));
  EXPECT_EQ(std::count_if(sent.headers.fields().begin(), sent.headers.fields().end(),
                          [](auto& field) { return equalsIgnoringCase(field.first, "Accept"); }),
            1);
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
}

TEST(StreamFrames, RefusedStreamsFailTheCall) {
  // 2 << 20 is 2,097,152 bytes.
  const std::string twoMegabytes(2 << 20, 'e');
  struct Case {
    Script script;
    OrvaleAPIError expected;
    int chunksRead;
  };
  // A 401 maps to unauthorized before any chunk is read. A 429 reads its one chunk into the
  // detail. The 500 body arrives as 40,000 bytes then the rest, and its detail stops at 65,536
  // bytes after two chunks. Status 0 is a transport error with no chunk read.
  const Case cases[] = {
      {Script{.status = 401, .chunks = {"{\"detail\":\"expired\"}"}}, OrvaleAPIError::unauthorized(), 0},
      {Script{.status = 429, .headers = {{"Retry-After", "5"}}, .chunks = {"slow down"}},
       OrvaleAPIError::http(429, "slow down"), 1},
      {Script{.status = 500, .chunks = {twoMegabytes.substr(0, 40000), twoMegabytes.substr(40000)}},
       OrvaleAPIError::http(500, std::string(65536, 'e')), 2},
      {Script{.status = 404, .chunks = {"\xFFmissing\xC3"}},
       OrvaleAPIError::http(404, "\xEF\xBF\xBDmissing\xEF\xBF\xBD"), 1},
      {Script{.status = 0}, OrvaleAPIError::transport("non-HTTP response"), 0},
  };
  for (const auto& c : cases) {
    StreamFixture f;
    f.streaming->enqueue(c.script);
    EXPECT_EQ(apiErrorOf([&] { f.client.streamFrames(f.askRequest()); }), c.expected) << "status " << c.script.status;
    EXPECT_EQ(f.streaming->chunksRead(), c.chunksRead) << "status " << c.script.status;
    // Every refused call still releases its body, once.
    EXPECT_EQ(f.streaming->bodiesReleased(), 1);
  }
}

TEST(StreamFrames, TransportFailuresPassUnchanged) {
  StreamFixture f;
  // The first script fails on open, the second after a 503 status and one chunk. Both
  // NetworkErrors come out of streamFrames as they were, not as HTTP errors, in queue order.
  f.streaming->enqueue(
      Script{.openFailure = std::make_exception_ptr(NetworkError(NetworkErrorCode::cannotConnectToHost))});
  f.streaming->enqueue(
      Script{.status = 503,
             .chunks = {"part"},
             .failure = std::make_exception_ptr(NetworkError(NetworkErrorCode::networkConnectionLost))});
  for (auto code : {NetworkErrorCode::cannotConnectToHost, NetworkErrorCode::networkConnectionLost}) {
    try {
      f.client.streamFrames(f.askRequest());
      ADD_FAILURE();
    } catch (const NetworkError& e) {
      EXPECT_EQ(e.code(), code);
    }
  }
}

TEST(StreamFrames, AFailureAfterFramesReachesTheConsumerAfterThem) {
  StreamFixture f;
  f.streaming->enqueue(
      Script{.chunks = {"data: a\n\nda", "ta: b\n\ndata: unfinished"},
             .failure = std::make_exception_ptr(NetworkError(NetworkErrorCode::networkConnectionLost))});
  FrameStream frames = f.client.streamFrames(f.askRequest());
  EXPECT_EQ(frames.next(), "data: a");
  EXPECT_EQ(frames.next(), "data: b");
  EXPECT_THROW(frames.next(), NetworkError);
  EXPECT_THROW(frames.next(), NetworkError);  // the end stays an error
}

TEST(StreamFrames, LettingGoOrStoppingEndsTheProducer) {
  StreamFixture f;
  // holdOpen keeps the body from ending, so only dropping the stream or the stop can end the
  // producer.
  f.streaming->enqueue(Script{.chunks = {"data: a\n\n"}, .holdOpen = true});
  {
    FrameStream frames = f.client.streamFrames(f.askRequest());
    EXPECT_EQ(frames.next(), "data: a");
  }
  // Leaving the scope destroyed the FrameStream, which released the body.
  EXPECT_EQ(f.streaming->bodiesReleased(), 1);

  f.streaming->enqueue(Script{.chunks = {"data: b\n\n"}, .holdOpen = true});
  std::stop_source caller;
  FrameStream frames = f.client.streamFrames(f.askRequest(), caller.get_token());
  EXPECT_EQ(frames.next(), "data: b");
  // The stop makes the next call throw cancelled instead of waiting on the held-open body, and the
  // second body is released.
  caller.request_stop();
  try {
    frames.next();
    ADD_FAILURE();
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::cancelled);
  }
  EXPECT_EQ(f.streaming->bodiesReleased(), 2);
}

}  // namespace
}  // namespace orvale::api
