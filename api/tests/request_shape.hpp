#pragma once

// Table-driven checks of what endpoint methods put on the wire, against the recording transport.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/test_client.hpp"

namespace orvale::api::tests {

struct RequestShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  std::optional<std::string> body;  // the exact compact JSON; none for no body (and no Content-Type)
  std::string reply;                // what the service answers
  int status = 200;
};

// Each call sends exactly one request of the given shape, with the token.
inline void expectRequestShapes(const std::vector<RequestShapeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    t.transport->reply(c.status, c.reply);
    ASSERT_NO_THROW(c.call(t.client));
    ASSERT_EQ(t.transport->requestCount(), 1u);
    auto sent = t.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.headers.get("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.timeout, 60);
  }
}

// Without a token every call fails with notSignedIn and sends nothing.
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
  }
}

}  // namespace orvale::api::tests
