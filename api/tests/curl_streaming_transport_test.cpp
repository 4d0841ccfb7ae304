/*
 * Tests CurlStreamingTransport against a local FakeService. It checks that stream returns the head
 * before the body is done and then hands out pieces as they arrive, that dropping the body or
 * requesting a stop closes the connection, that network failures surface as NetworkError codes,
 * and that non-2xx statuses are returned rather than thrown. Loopback bundles a StreamProbe, the
 * service and the transport. The probe's gate holds a server handler until the test opens it, and
 * it records when the client disconnects.
 */
#include <gtest/gtest.h>

#include <thread>

#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/testing/fake_service.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using namespace std::chrono_literals;

struct Loopback {
  StreamProbe probe;
  FakeService service;  // after the probe: stopped before the probe goes
  // Declared last, so it is destroyed first, while the service and probe still exist.
  CurlStreamingTransport transport;

  // The request has only its url set; other fields keep their defaults.
  HTTPRequest get(const std::string& path) {
    HTTPRequest request;
    request.url = service.baseURL() + path;
    return request;
  }

  // Registers a streaming GET handler that copies status and body into itself and sends an
  // X-Stream header for the tests to find.
  void streams(const std::string& path, std::function<void(FakeService::StreamSink&)> body, int status = 200) {
    service.on("GET", path, [status, body](const FakeService::Request&) {
      FakeService::Response response;
      response.status = status;
      response.contentType = "text/event-stream";
      response.headers.set("X-Stream", "yes");
      response.stream = body;
      return response;
    });
  }
};

TEST(CurlStreamingTransport, ReturnsTheHeadAndEachPieceAsItArrives) {
  Loopback f;
  f.streams("/s", [&](FakeService::StreamSink& sink) {
    if (!f.probe.waitAtGate(sink)) return;  // head sent, nothing else yet
    sink.write("one");
    if (!f.probe.waitAtGate(sink)) return;
    sink.write("two");
  });

  StreamingReply reply = f.transport.stream(f.get("/s"), {});
  EXPECT_EQ(reply.response.status, 200);
  EXPECT_EQ(reply.response.headers.get("X-Stream"), "yes");
  // The server is still held at the gate, so the head must have been returned without waiting for
  // the body.
  EXPECT_FALSE(f.probe.pauseRanOut());  // the head came while the server still held the body
  f.probe.open();
  std::string received;
  // Pieces may arrive as "one" and "two" or joined, so reading stops on the total size rather than
  // on a chunk count.
  while (received.size() < 6) {
    auto chunk = reply.body->next();
    ASSERT_TRUE(chunk);
    received += *chunk;
  }
  EXPECT_EQ(received, "onetwo");
  EXPECT_EQ(reply.body->next(), std::nullopt);
}

TEST(CurlStreamingTransport, DroppingTheBodyClosesTheConnection) {
  Loopback f;
  f.streams("/s", [&](FakeService::StreamSink& sink) {
    sink.write("data: a\n\n");
    f.probe.waitAtGate(sink, kLongWait);  // silent: only the client's close can end this early
  });
  HTTPRequest request = f.get("/s");
  // Setting the timeout to kLongWait keeps the idle timeout from ending the transfer, so only the
  // dropped body can close it.
  request.timeout = std::chrono::duration<double>(kLongWait).count();  // nor does an idle time-out
  StreamingReply reply = f.transport.stream(request, {});
  EXPECT_EQ(reply.body->next(), "data: a\n\n");
  reply.body.reset();
  EXPECT_TRUE(f.probe.disconnectedAt()) << "the connection outlived its dropped body";
}

TEST(CurlStreamingTransport, AStopRequestEndsTheTransferWhileTheConsumerWaits) {
  Loopback f;
  f.streams("/s", [&](FakeService::StreamSink& sink) {
    sink.write("a");
    f.probe.waitAtGate(sink, kLongWait);  // silent: only the stop can end this
  });
  std::stop_source stop;
  StreamingReply reply = f.transport.stream(f.get("/s"), stop.get_token());
  EXPECT_EQ(reply.body->next(), "a");
  // Waits 20 ms so that next() is likely already blocked when the stop arrives; the jthread joins
  // at scope end.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_EQ(networkCodeOf([&] { reply.body->next(); }), NetworkErrorCode::cancelled);
  EXPECT_TRUE(f.probe.disconnectedAt());

  // Stopped before the head arrives: the call itself fails as cancelled.
  std::stop_source early;
  // Stopped before stream() is called, so stream itself must throw cancelled.
  early.request_stop();
  EXPECT_EQ(networkCodeOf([&] { f.transport.stream(f.get("/s"), early.get_token()); }), NetworkErrorCode::cancelled);
}

TEST(CurlStreamingTransport, NetworkFailuresAreNetworkErrors) {
  Loopback f;
  f.streams("/dropped", [](FakeService::StreamSink& sink) {
    sink.write("data: a\n");
    sink.dropConnection();
  });
  StreamingReply reply = f.transport.stream(f.get("/dropped"), {});
  EXPECT_EQ(reply.body->next(), "data: a\n");
  // The dropped connection surfaces on the read after the first piece, not on the stream call.
  EXPECT_EQ(networkCodeOf([&] { reply.body->next(); }), NetworkErrorCode::networkConnectionLost);

  // The idle time-out bounds each wait for more data.
  f.streams("/idle", [&](FakeService::StreamSink& sink) {
    sink.write("a");
    f.probe.waitAtGate(sink, kLongWait);  // silent: only the idle time-out can end this
  });
  HTTPRequest idle = f.get("/idle");
  // The timeout is in seconds and bounds each wait for more data, so one quiet second after "a"
  // ends the read.
  idle.timeout = 1;
  StreamingReply quiet = f.transport.stream(idle, {});
  EXPECT_EQ(quiet.body->next(), "a");
  EXPECT_EQ(networkCodeOf([&] { quiet.body->next(); }), NetworkErrorCode::timedOut);

  HTTPRequest refused;
  {
    // The service goes out of scope at the end of the block, so its address no longer accepts
    // connections.
    FakeService gone;
    refused.url = gone.baseURL() + "/s";
  }
  EXPECT_EQ(networkCodeOf([&] { f.transport.stream(refused, {}); }), NetworkErrorCode::cannotConnectToHost);
}

TEST(CurlStreamingTransport, SendsTheRequestAndLeavesStatusesToTheCaller) {
  Loopback f;
  f.service.on("POST", "/api/ask", [](const FakeService::Request& request) {
    return FakeService::Response{503, "{\"detail\":\"busy: " + request.body + "\"}", "application/json", {}};
  });
  HTTPRequest request = f.get("/api/ask");
  request.method = "POST";
  request.body = "{\"q\":1}";
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Authorization", "Bearer tok");
  StreamingReply reply = f.transport.stream(request, {});
  // A 503 is returned as the reply status with its body readable; deciding what it means is left
  // to the caller.
  EXPECT_EQ(reply.response.status, 503);
  std::string body;
  while (auto chunk = reply.body->next()) body += *chunk;
  EXPECT_EQ(body, "{\"detail\":\"busy: {\"q\":1}\"}");
  // The service records what it received, which confirms the method, body and headers reached it
  // as set.
  auto sent = f.service.requestsTo("/api/ask").at(0);
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
}

}  // namespace
}  // namespace orvale::api
