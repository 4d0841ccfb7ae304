#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::testkit {

// A client against https://orvale.test whose requests are recorded and answered from a queue.
// `token` is what the token provider hands out (none: not signed in); `tokenCalls` counts the asks.
struct TestClient {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<ScriptedStreamingTransport> streaming = std::make_shared<ScriptedStreamingTransport>();
  std::shared_ptr<RecordingUploader> uploader = std::make_shared<RecordingUploader>();
  std::optional<std::string> token = "tok";
  int tokenCalls = 0;
  api::OrvaleClient client{
      "https://orvale.test", transport, streaming, uploader, api::OrvaleClientSurface::macos, [this] {
        ++tokenCalls;
        return token;
      }};
};

}  // namespace orvale::testkit
