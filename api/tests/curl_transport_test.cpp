#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::api {
namespace {

using orvale::testkit::FakeService;
using Fault = FakeService::Fault;

struct LoopbackClient : ::testing::Test {
  FakeService service;
  std::shared_ptr<CurlHTTPTransport> transport = std::make_shared<CurlHTTPTransport>();
  OrvaleClient client{service.baseURL(), transport, std::make_shared<CurlStreamingTransport>(),
                      std::make_shared<CurlFileUploader>(), OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("secret-token"); }};

  NetworkErrorCode networkFailure(const HTTPRequest& request) {
    try {
      transport->send(request, {});
    } catch (const NetworkError& e) {
      return e.code();
    }
    ADD_FAILURE() << "expected a NetworkError";
    return NetworkErrorCode::unknown;
  }
};

TEST_F(LoopbackClient, SendsTheRecipeAndDecodesTheReply) {
  service.on("POST", "/api/things/a%2Fb", [](const FakeService::Request& r) {
    return FakeService::Response{201, R"({"echo":)" + r.body + "}", "application/json", {{"X-Reply", "yes"}}};
  });
  client.setProject("proj");
  auto reply = client.rawResponse(client.request(
      "POST", "/api/things/" + pathSegment("a/b"), {.query = {{"q", "a b"}}, .body = R"({"n":1})"}));
  EXPECT_EQ(reply.response.status, 201);
  EXPECT_EQ(reply.body, R"({"echo":{"n":1}})");
  EXPECT_EQ(reply.response.headers.get("x-reply"), "yes");

  auto seen = service.requestsTo("/api/things/a%2Fb");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, (QueryItems{{"q", "a b"}}));
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer secret-token");
  EXPECT_EQ(seen[0].headers.get("X-Orvale-Client"), "macos");
  EXPECT_EQ(seen[0].headers.get("X-Orvale-Project"), "proj");
  EXPECT_EQ(seen[0].headers.get("Content-Type"), "application/json");
}

TEST_F(LoopbackClient, MethodsWithoutBodiesSendNoContentType) {
  service.reply("DELETE", "/api/things/1", 204, "");
  service.reply("GET", "/api/things/1", 200, "{}");
  client.runIgnoringBody(client.request("DELETE", "/api/things/1"));
  run<EmptyReply>(client, client.request("GET", "/api/things/1"));
  for (const auto& r : service.requests()) EXPECT_FALSE(r.headers.contains("Content-Type")) << r.method;
}

TEST_F(LoopbackClient, ServerErrorsAndRateLimitsReachTheRunner) {
  service.inject("/api/me", Fault::withStatus(503, R"({"detail":"Down for maintenance."})", 1));
  try {
    run<EmptyReply>(client, client.request("GET", "/api/me"));
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 503);
    EXPECT_STREQ(e.what(), "Down for maintenance.");
  }
  service.inject("/api/me", Fault::rateLimited("2", "", 1));
  try {
    run<EmptyReply>(client, client.request("GET", "/api/me"));
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, OrvaleAPIError::rateLimited(2, ""));
  }
}

TEST_F(LoopbackClient, DroppedConnectionIsALostConnection) {
  service.inject("/api/me", Fault::droppedConnection());
  EXPECT_EQ(networkFailure(client.request("GET", "/api/me")), NetworkErrorCode::networkConnectionLost);
}

TEST_F(LoopbackClient, StalledBodyHitsTheIdleTimeout) {
  service.inject("/api/me", Fault::stalledBody(std::chrono::seconds(10)));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(networkFailure(client.request("GET", "/api/me", {.timeout = 1})), NetworkErrorCode::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(LoopbackClient, OnlyHTTPAndHTTPSAreSpokenEvenOnRedirects) {
  HTTPRequest file{.url = "file:///etc/hostname"};
  EXPECT_EQ(networkFailure(file), NetworkErrorCode::unsupportedURL);

  service.on("GET", "/api/redirect", [](const FakeService::Request&) {
    return FakeService::Response{302, "", "text/plain", {{"Location", "file:///etc/hostname"}}};
  });
  EXPECT_EQ(networkFailure(client.request("GET", "/api/redirect")), NetworkErrorCode::unsupportedURL);
}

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
  for (const auto& [name, value] : reply.response.headers.fields()) cookies += equalsIgnoringCase(name, "Set-Cookie");
  EXPECT_EQ(cookies, 2);
  EXPECT_TRUE(service.requestsTo("/api/target").empty());
}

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
  HTTPRequest request{.url = service.baseURL() + "/api/me", .headers = {{"X-Thing", "a\r\nX-Evil: 1"}}};
  EXPECT_THROW(transport->send(request, {}), InvalidRequestError);
  EXPECT_TRUE(service.requests().empty());
}

TEST(CurlTransport, ClosedPortCannotConnect) {
  int port;
  {
    FakeService gone;
    port = gone.port();
  }
  CurlHTTPTransport transport;
  try {
    transport.send({.url = "http://127.0.0.1:" + std::to_string(port) + "/api/me", .timeout = 5}, {});
    FAIL();
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::cannotConnectToHost);
  }
}

}  // namespace
}  // namespace orvale::api
