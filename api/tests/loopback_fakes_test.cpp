// The loopback fakes as the other tests and the benchmarks lean on them (the fake service, the
// storage sink that takes signed uploads): on a loaded machine a client in the same process may be
// scheduled seconds late at any step, and only the client's own time-outs may end an exchange.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/storage_sink.hpp"

namespace orvale::testkit {
namespace {

base::UniqueFd connectTo(int port) {
  base::UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return connection;
}

// Sends the request and reads until the peer closes (each fake closes a connection after one
// reply).
std::string sendAndRead(const base::UniqueFd& connection, const std::string& request) {
  std::string reply;
  if (base::writeAll(connection.get(), request) != 0 || base::readAll(connection.get(), reply) != 0) return "(lost)";
  return reply;
}

// A client that connects, and is starved before it sends its request for longer than the 5
// seconds the server library waits for a first request by default, still gets its answer: from
// the fake service and from the storage sink alike, both starved at once.
TEST(LoopbackFakes, AnswerARequestSentLongAfterItsConnection) {
  FakeService service;
  service.reply("GET", "/api/me", 200, "{}");
  StorageSink sink;
  const std::string sinkURL = sink.baseURL();
  auto toService = connectTo(service.port());
  auto toSink = connectTo(std::stoi(sinkURL.substr(sinkURL.rfind(':') + 1)));
  ASSERT_TRUE(toService.valid() && toSink.valid());

  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::string serviceReply = sendAndRead(toService, "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string sinkReply =
      sendAndRead(toSink, "PUT /bucket/object HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nbytes");
  EXPECT_TRUE(serviceReply.starts_with("HTTP/1.1 200 ")) << "'" << serviceReply << "'";
  EXPECT_EQ(service.requestsTo("/api/me").size(), 1u);
  EXPECT_TRUE(sinkReply.starts_with("HTTP/1.1 200 ")) << "'" << sinkReply << "'";
  EXPECT_EQ(sink.uploadsReceived(), 1u);
  EXPECT_EQ(sink.bytesReceived(), 5u);
}

// A stop does not wait for its peers: neither for one that connected and never sent (as a browser
// engine opens a connection ahead of a request its quit never makes) nor for one that stopped
// halfway through its request. Each peer sees its connection end.
TEST(LoopbackFakes, AStopEndsTheConnectionsItsPeersLeftOpen) {
  auto service = std::make_unique<FakeService>();
  auto sink = std::make_unique<StorageSink>();
  const std::string sinkURL = sink->baseURL();
  const int sinkPort = std::stoi(sinkURL.substr(sinkURL.rfind(':') + 1));
  std::vector<base::UniqueFd> peers;
  for (const int port : {service->port(), sinkPort}) {
    peers.push_back(connectTo(port));
    peers.push_back(connectTo(port));
    ASSERT_EQ(base::writeAll(peers.back().get(),
                             "PUT /halfway HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nfive."),
              0);
  }
  // Both have taken every connection once a request on a fresh connection has its answer.
  EXPECT_EQ(sendAndRead(connectTo(service->port()), "GET /none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").substr(0, 12),
            "HTTP/1.1 404");
  EXPECT_EQ(sendAndRead(connectTo(sinkPort), "GET /none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").substr(0, 12),
            "HTTP/1.1 404");

  std::promise<void> stopped;
  auto stoppedFuture = stopped.get_future();
  std::thread stopping([&] {
    service.reset();
    sink.reset();
    stopped.set_value();
  });
  const bool ended = stoppedFuture.wait_for(std::chrono::seconds(150)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the stop waits for peers that never send";
  for (const auto& peer : peers) {
    pollfd end{peer.get(), POLLIN, 0};
    if (ended) {
      EXPECT_EQ(::poll(&end, 1, 150'000), 1) << "a peer's connection was left open";
    }
    ::shutdown(peer.get(), SHUT_RDWR);
  }
  stopping.join();
}

}  // namespace
}  // namespace orvale::testkit
