#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"

namespace orvale::api {
namespace {

using testing::RecordingTransport;

struct Fixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::optional<std::string> token = "tok";
  int tokenCalls = 0;
  OrvaleClient client(std::string base = "https://orvale.test") {
    return OrvaleClient(base, transport, nullptr, OrvaleClientSurface::macos, [this] {
      ++tokenCalls;
      return token;
    });
  }
};

TEST(RequestRecipe, BuildsURLFromBaseAndPath) {
  Fixture f;
  EXPECT_EQ(f.client().request("GET", "/api/me").url, "https://orvale.test/api/me");
}

}  // namespace
}  // namespace orvale::api
