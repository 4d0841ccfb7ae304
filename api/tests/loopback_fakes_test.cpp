// The loopback fake service as the other tests lean on it: on a loaded machine a client in the
// same process may be scheduled seconds late at any step, and only the client's own time-outs may
// end an exchange.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {
namespace {

// A client that connects, and is starved before it sends its request for longer than the 5
// seconds the server library waits for a first request by default, still gets its answer.
TEST(LoopbackFakeService, AnswersARequestSentLongAfterItsConnection) {
  FakeService service;
  service.reply("GET", "/api/me", 200, "{}");
  base::UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
  ASSERT_EQ(::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_EQ(base::writeAll(connection.get(), "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 0);
  // The service closes every connection after one reply.
  std::string reply;
  ASSERT_EQ(base::readAll(connection.get(), reply), 0);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << "'" << reply << "'";
  EXPECT_EQ(service.requestsTo("/api/me").size(), 1u);
}

}  // namespace
}  // namespace orvale::testkit
