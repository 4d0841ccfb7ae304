// The loopback fakes as the other tests and the benchmarks lean on them (the fake service, the
// storage sink that takes signed uploads): on a loaded machine a client in the same process may be
// scheduled seconds late at any step, and only the client's own time-outs may end an exchange.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace orvale::testkit
