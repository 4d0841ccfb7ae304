/*
 * Runs the libcurl transports against servers on loopback and checks what actually crosses the
 * wire. The LoopbackClient fixture builds an OrvaleClient on a FakeService, using
 * CurlHTTPTransport, CurlStreamingTransport and CurlFileUploader and a fixed token. It also keeps
 * the HTTP transport so tests can call send directly and read raw NetworkError codes. The tests
 * cover request encoding, headers, status and rate-limit errors, network failure codes, redirect
 * handling and header-injection refusal. RawHeadListener is a bare socket server that keeps the
 * request head byte for byte. It checks the blank-project header, which the fake service would
 * hide.
 */
#include "orvale/api/curl_transport.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "orvale/api/client.hpp"
#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/testing/fake_service.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using orvale::testkit::FakeService;
using Fault = FakeService::Fault;

// Each test gets a fresh service and client. Members are initialised in declaration order, so
// service exists before client reads its baseURL. The client holds the same transport object as
// the fixture's transport member.
struct LoopbackClient : ::testing::Test {
  FakeService service;
  std::shared_ptr<CurlHTTPTransport> transport = std::make_shared<CurlHTTPTransport>();
  // The token lambda's "secret-token" is what the first test expects back as "Bearer secret-token"
  // in the Authorization header.
  OrvaleClient client{service.baseURL(),
                      transport,
                      std::make_shared<CurlStreamingTransport>(),
                      std::make_shared<CurlFileUploader>(),
                      OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("secret-token"); }};

  // Sends through the transport itself, not the client, and returns the code of the NetworkError
  // it throws. Any other exception type escapes and fails the test.
  NetworkErrorCode networkFailure(const HTTPRequest& request) {
    try {
      transport->send(request, {});
    } catch (const NetworkError& e) {
      return e.code();
    }
    // A send that returns normally is a non-fatal failure. Returning unknown then also fails the
    // caller's comparison.
    ADD_FAILURE() << "expected a NetworkError";
    return NetworkErrorCode::unknown;
  }
};

// pathSegment turns "a/b" into the single segment "a%2Fb". The query value "a b" must come back
// decoded as "a b". The reply header is read as "x-reply" although it was sent as "X-Reply", so
// lookup ignores case.
TEST_F(LoopbackClient, SendsTheRecipeAndDecodesTheReply) {
  service.on("POST", "/api/things/a%2Fb", [](const FakeService::Request& r) {
    // Echoing the body inside a wrapper proves it arrived unchanged: {"n":1} becomes
    // {"echo":{"n":1}}.
    return FakeService::Response{201, R"({"echo":)" + r.body + "}", "application/json", {{"X-Reply", "yes"}}};
  });
  client.setProject("proj");
  auto reply = client.rawResponse(
      client.request("POST", "/api/things/" + pathSegment("a/b"), {.query = {{"q", "a b"}}, .body = R"({"n":1})"}));
  EXPECT_EQ(reply.response.status, 201);
  EXPECT_EQ(reply.body, R"({"echo":{"n":1}})");
  EXPECT_EQ(reply.response.headers.get("x-reply"), "yes");

  // Exactly one request must reach the encoded path. A second one would mean a retry or a
  // redirect.
  auto seen = service.requestsTo("/api/things/a%2Fb");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, (QueryItems{{"q", "a b"}}));
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer secret-token");
  EXPECT_EQ(seen[0].headers.get("X-Orvale-Client"), "macos");
  EXPECT_EQ(seen[0].headers.get("X-Orvale-Project"), "proj");
  EXPECT_EQ(seen[0].headers.get("Content-Type"), "application/json");
}

// A 204 with an empty body goes through runIgnoringBody, and a GET decodes "{}" as EmptyReply.
// Neither request may carry Content-Type.
TEST_F(LoopbackClient, MethodsWithoutBodiesSendNoContentType) {
  service.reply("DELETE", "/api/things/1", 204, "");
  service.reply("GET", "/api/things/1", 200, "{}");
  client.runIgnoringBody(client.request("DELETE", "/api/things/1"));
  run<EmptyReply>(client, client.request("GET", "/api/things/1"));
  // The method is streamed into the message so a failure names the request that broke the rule.
  for (const auto& r : service.requests()) EXPECT_FALSE(r.headers.contains("Content-Type")) << r.method;
}

TEST_F(LoopbackClient, ServerErrorsAndRateLimitsReachTheRunner) {
  // The "detail" field of a JSON error body becomes the error's what() text.
  service.inject("/api/me", Fault::withStatus(503, R"({"detail":"Down for maintenance."})", 1));
  try {
    run<EmptyReply>(client, client.request("GET", "/api/me"));
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 503);
    EXPECT_STREQ(e.what(), "Down for maintenance.");
  }
  // The retry value "2" is given as a string and must reach the error as the integer 2, with an
  // empty second argument.
  service.inject("/api/me", Fault::rateLimited("2", "", 1));
  try {
    run<EmptyReply>(client, client.request("GET", "/api/me"));
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, OrvaleAPIError::rateLimited(2, ""));
  }
}

TEST_F(LoopbackClient, DroppedConnectionIsALostConnection) {
  // A connection dropped by the server maps to networkConnectionLost, not to a generic failure.
  service.inject("/api/me", Fault::droppedConnection());
  EXPECT_EQ(networkFailure(client.request("GET", "/api/me")), NetworkErrorCode::networkConnectionLost);
}

// The stall outlasts the test: only the request's own idle time-out of a second can end it.
TEST_F(LoopbackClient, StalledBodyHitsTheIdleTimeout) {
  // Ten minutes is far longer than the test can run, so only the 1-second request time-out can end
  // the wait.
  service.inject("/api/me", Fault::stalledBody(std::chrono::minutes(10)));
  // Runs on another thread so wait_for can bound the test. The blocking call could otherwise hang
  // for the whole stall.
  auto failure =
      std::async(std::launch::async, [&] { return networkFailure(client.request("GET", "/api/me", {.timeout = 1})); });
  // Far past the time-out, and well short of the 60-second default that an ignored one would leave.
  ASSERT_EQ(failure.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the request's idle time-out did not end it";
  // The failure must be classed as timedOut, not as a lost connection.
  EXPECT_EQ(failure.get(), NetworkErrorCode::timedOut);
  // Confirms the service actually took the request, so the time-out came from the stalled body and
  // not from a failed connect.
  EXPECT_TRUE(service.waitForStalledBodies(1, kHangGuard)) << "the service never took the request";
}

TEST_F(LoopbackClient, OnlyHTTPAndHTTPSAreSpokenEvenOnRedirects) {
  // A file: URL is refused with unsupportedURL when sent directly.
  HTTPRequest file{.url = "file:///etc/hostname"};
  EXPECT_EQ(networkFailure(file), NetworkErrorCode::unsupportedURL);

  // The same scheme is also refused when it only arrives as a redirect's Location.
  service.on("GET", "/api/redirect", [](const FakeService::Request&) {
    return FakeService::Response{302, "", "text/plain", {{"Location", "file:///etc/hostname"}}};
  });
  EXPECT_EQ(networkFailure(client.request("GET", "/api/redirect")), NetworkErrorCode::unsupportedURL);
}

// With followRedirects false the 303 itself is returned. Its two Set-Cookie fields stay separate
// rather than merged, and the target is never requested.
TEST_F(LoopbackClient, RedirectsCanBeLeftToTheCaller) {
  service.on("POST", "/api/moved", [](const FakeService::Request&) {
    FakeService::Response response{303, "", "text/plain", {{"Location", "/api/target"}}};
    response.headers.add("Set-Cookie", "a=1; Path=/");
    response.headers.add("Set-Cookie", "b=2; Path=/");
    return response;
  });
  HTTPReply reply =
      transport->send({.url = service.baseURL() + "/api/moved", .method = "POST", .followRedirects = false}, {});
  EXPECT_EQ(reply.response.status, 303);
  EXPECT_EQ(reply.response.headers.get("Location"), "/api/target");
  int cookies = 0;
  // Names are compared ignoring case, and each matching field adds 1. Two separate fields give 2.
  for (const auto& [name, value] : reply.response.headers.fields()) cookies += equalsIgnoringCase(name, "Set-Cookie");
  EXPECT_EQ(cookies, 2);
  EXPECT_TRUE(service.requestsTo("/api/target").empty());
}

// A 303 answer to a POST is followed with a GET, not a second POST, and the caller sees the
// target's body.
TEST_F(LoopbackClient, SeeOtherAfterAPostIsFollowedWithAGet) {
  service.on("POST", "/api/jobs", [](const FakeService::Request&) {
    return FakeService::Response{303, "", "text/plain", {{"Location", "/api/jobs/1"}}};
  });
  service.reply("GET", "/api/jobs/1", 200, R"({"done":true})");
  auto reply = client.rawResponse(client.request("POST", "/api/jobs", {.body = "{}"}));
  EXPECT_EQ(reply.body, R"({"done":true})");
  auto followed = service.requestsTo("/api/jobs/1");
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].method, "GET");
}

TEST_F(LoopbackClient, UnsafeHeadersAreRefusedBeforeSending) {
  // The header value embeds CR LF, which would start a new header line on the wire.
  HTTPRequest request{.url = service.baseURL() + "/api/me", .headers = {{"X-Thing", "a\r\nX-Evil: 1"}}};
  // The request is refused with InvalidRequestError and no bytes are sent, so the service records
  // nothing.
  EXPECT_THROW(transport->send(request, {}), InvalidRequestError);
  EXPECT_TRUE(service.requests().empty());
}

// A loopback listener that keeps the head of each request as it came over the wire (the fake
// service's parser drops headers with empty values) and answers every request with `reply`.
class RawHeadListener {
 public:
  // Binds to loopback with port 0, because the address is zeroed, so the kernel picks a free port.
  // getsockname then reads that port back. Any failed step throws.
  explicit RawHeadListener(std::string reply) : reply_(std::move(reply)) {
    socket_ = base::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_.get(), 8) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    // sin_port is in network byte order and must be converted before use.
    port_ = ntohs(address.sin_port);
  }

  // The URL uses the numeric loopback address and the kernel-chosen port.
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Accepts one connection and returns its request head once answered.
  std::string answerOne() {
    // Blocks until the client connects. The client call runs on another thread, so the order
    // works.
    base::UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string head;
    char buffer[4096];
    // Reads only up to the blank line that ends the head. A request body, if any, is left unread.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
      // Zero means the peer closed and a negative value is an error. Either way the head read so
      // far is returned.
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    (void)!::send(client.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
    return head;
  }

 private:
  // The full raw response, written back to each accepted connection as given.
  std::string reply_;
  // Listening socket, closed by UniqueFd when the listener goes away.
  base::UniqueFd socket_;
  int port_ = 0;
};

// A project id of only spaces, or of spaces and a tab, must still be sent, as a header with
// nothing after the colon. This is checked for both the plain HTTP and the streaming path.
TEST(CurlTransport, ABlankProjectIdGoesOnTheWireAsAnEmptyHeader) {
  struct Case {
    const char* transport;
    const char* reply;
    std::function<void(OrvaleClient&)> call;
  };
  // Both replies end with Connection: close, and the first also gives Content-Length. The client
  // can therefore finish reading from the listener's single reply.
  const Case cases[] = {
      {"http", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
       [](OrvaleClient& c) { c.rawResponse(c.request("GET", "/api/me")); }},
      {"stream", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\ndata: a\n\n",
       [](OrvaleClient& c) {
         // The streaming reply holds one event, so the first frame must be "data: a".
         EXPECT_EQ(c.streamFrames(c.request("POST", "/api/ask", {.body = "{}"})).next(), "data: a");
       }},
  };
  for (const Case& c : cases) {
    for (const char* blank : {" ", "  \t "}) {
      SCOPED_TRACE(std::string(c.transport) + " [" + blank + "]");
      // A new listener per case gives each pair of transport and blank its own port and
      // connection.
      RawHeadListener listener(c.reply);
      OrvaleClient client(listener.baseURL(), OrvaleClientSurface::macos,
                          [] { return std::optional<std::string>("t"); });
      client.setProject(blank);
      std::string head;
      // head is written on the server thread. The join below orders that write before the check
      // reads it.
      std::thread server([&] { head = listener.answerOne(); });
      c.call(client);
      server.join();
      // Looking for the CR LF on both sides proves the header line is exactly "X-Orvale-Project:"
      // with an empty value.
      EXPECT_NE(head.find("\r\nX-Orvale-Project:\r\n"), std::string::npos) << head;
    }
  }
}

TEST(CurlTransport, ClosedPortCannotConnect) {
  // A port bound but never listened on: nobody else can take it while the test runs, and a
  // connection to it is refused.
  base::UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Without a valid socket the bind and port below would be meaningless.
  ASSERT_TRUE(bound.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port the kernel assigned. No listen is called on it, so a connection to it is refused.
  const int port = ntohs(address.sin_port);
  CurlHTTPTransport transport;
  try {
    // The 5-second time-out only bounds the test. A refused connection should fail at once.
    transport.send({.url = "http://127.0.0.1:" + std::to_string(port) + "/api/me", .timeout = 5}, {});
    FAIL();
  } catch (const NetworkError& e) {
    // A refused connection must map to cannotConnectToHost, not to timedOut.
    EXPECT_EQ(e.code(), NetworkErrorCode::cannotConnectToHost);
  }
}

}  // namespace
}  // namespace orvale::api
