#pragma once

// Table-driven request shapes: each case makes one call against a recording transport that
// answers with the case's reply (or, for event streams, a scripted streaming transport that
// answers with an empty stream), and the one request sent must have the case's method, URL and
// exact body, the JSON content type exactly when there is a body, the token and the idle time-out
// (60 s unless the case says otherwise); a stream's request also asks for "text/event-stream".
// Calls that send several requests list them in order, each with its own reply.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api::tests {

struct RequestShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  std::optional<std::string> body;  // the exact compact JSON text; none for no body (and no Content-Type)
  std::string reply;                // what the service answers
  int status = 0;                   // 0: 200, or 204 when the reply is empty
  double timeout = 60;              // the idle time-out in seconds
  bool streamed = false;            // the call opens an event stream
};

// The request has this method, URL and exact body, the JSON content type exactly when there is a
// body, the token, the client's surface and this idle time-out.
inline void expectSent(const HTTPRequest& sent, const std::string& method, const std::string& url,
                       const std::optional<std::string>& body, double timeout = 60) {
  EXPECT_EQ(sent.method, method);
  EXPECT_EQ(sent.url, url);
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.headers.get("Content-Type"), body ? std::optional<std::string>("application/json") : std::nullopt);
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
  EXPECT_EQ(sent.timeout, timeout);
}

// Each call sends exactly one request of the given shape, with the token.
inline void expectRequestShapes(const std::vector<RequestShapeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    HTTPRequest sent;
    if (c.streamed) {
      t.streaming->enqueue({});
      ASSERT_NO_THROW(c.call(t.client));
      ASSERT_EQ(t.streaming->requests().size(), 1u);
      EXPECT_EQ(t.transport->requestCount(), 0u);
      sent = t.streaming->requests().at(0);
      EXPECT_EQ(sent.headers.get("Accept"), "text/event-stream");
    } else {
      t.transport->reply(c.status != 0 ? c.status : c.reply.empty() ? 204 : 200, c.reply);
      ASSERT_NO_THROW(c.call(t.client));
      ASSERT_EQ(t.transport->requestCount(), 1u);
      sent = t.transport->lastRequest();
    }
    expectSent(sent, c.method, c.url, c.body, c.timeout);
  }
}

// A call that sends several requests in turn, each answered with 200 and its own reply.
struct ExpectedRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // the exact compact JSON text; none for no body
  std::string reply;
};

struct RequestSequenceCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::vector<ExpectedRequest> requests;
};

// Each call sends exactly its requests, in order, asking for the token once per request.
inline void expectRequestSequences(const std::vector<RequestSequenceCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    for (const auto& r : c.requests) t.transport->reply(200, r.reply);
    ASSERT_NO_THROW(c.call(t.client));
    auto sent = t.transport->requests();
    ASSERT_EQ(sent.size(), c.requests.size());
    EXPECT_EQ(t.tokenCalls, static_cast<int>(c.requests.size())) << "one token per request";
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1));
      expectSent(sent[i], c.requests[i].method, c.requests[i].url, c.requests[i].body);
    }
  }
}

// The call must fail with E before the token is asked for, with nothing sent.
template <class E>
void expectRefusedBeforeToken(const std::function<void(OrvaleClient&)>& call) {
  testkit::TestClient t;
  EXPECT_THROW(call(t.client), E);
  EXPECT_EQ(t.tokenCalls, 0);
  EXPECT_EQ(t.transport->requestCount(), 0u);
}

// Without a token every call fails with notSignedIn and sends nothing, on either transport.
inline void expectNothingSentWithoutAToken(const std::vector<RequestShapeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    t.token.reset();
    try {
      c.call(t.client);
      ADD_FAILURE() << "expected notSignedIn";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
    }
    EXPECT_EQ(t.transport->requestCount(), 0u);
    EXPECT_TRUE(t.streaming->requests().empty());
  }
}

// Each reply, answered to its call, fails with `decoding`.
using DecodingFailureCases = std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>>;
inline void expectDecodingFailures(const DecodingFailureCases& cases) {
  for (const auto& [reply, call] : cases) {
    SCOPED_TRACE(reply);
    testkit::TestClient t;
    t.transport->reply(200, reply);
    try {
      call(t.client);
      ADD_FAILURE() << "expected decoding";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

}  // namespace orvale::api::tests
