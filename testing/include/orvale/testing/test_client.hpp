#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"

namespace orvale::testing {

// A client against https://orvale.test whose requests are recorded and answered from a queue.
// `token` is what the token provider hands out (none: not signed in).
struct TestClient {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::optional<std::string> token = "tok";
  api::OrvaleClient client{"https://orvale.test", transport, nullptr, api::OrvaleClientSurface::macos,
                           [this] { return token; }};
};

}  // namespace orvale::testing
