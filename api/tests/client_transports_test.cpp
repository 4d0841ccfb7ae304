// What the client makes of its transports: it refuses to be built without one, and it turns a
// transport's non-HTTP failure into the error each path promises while every other networking
// failure passes unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

using testkit::RecordingTransport;
using testkit::RecordingUploader;
using testkit::ScriptedStreamingTransport;
using testkit::TestClient;

// Each case passes nullptr for one of the three dependencies and expects an invalid_argument
// naming it. The final check shows that an empty token provider alone does not stop construction.
TEST(ClientTransports, AClientWithoutATransportIsRefused) {
  auto http = std::make_shared<RecordingTransport>();
  auto streaming = std::make_shared<ScriptedStreamingTransport>();
  auto uploader = std::make_shared<RecordingUploader>();
  struct Case {
    std::function<void()> build;
    std::string missing;
  };
  const Case cases[] = {
      {[&] { OrvaleClient("https://orvale.test", nullptr, streaming, uploader, OrvaleClientSurface::macos, {}); },
       "an HTTP transport"},
      {[&] { OrvaleClient("https://orvale.test", http, nullptr, uploader, OrvaleClientSurface::macos, {}); },
       "a streaming transport"},
      {[&] { OrvaleClient("https://orvale.test", http, streaming, nullptr, OrvaleClientSurface::macos, {}); },
       "a file uploader"},
  };
  for (const auto& c : cases) {
    try {
      c.build();
      // ADD_FAILURE rather than FAIL, so the remaining cases still run after one builds.
      ADD_FAILURE() << "built without " << c.missing;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "An Orvale client needs " + c.missing + ", and none was given.");
    }
  }
  EXPECT_NO_THROW(OrvaleClient("https://orvale.test", http, streaming, uploader, OrvaleClientSurface::macos, {}));
}

// One way out of the client, made to fail with `failure`.
struct Path {
  std::string name;
  // fail arms the path's test double with the exception and must run before call, which drives the
  // client along that path.
  std::function<void(TestClient&, std::exception_ptr failure)> fail;
  std::function<void(TestClient&)> call;
  // What a non-HTTP exchange becomes on this path.
  OrvaleAPIError nonHTTP;
};

// The runner and capture-upload paths both fail through the HTTP transport. The file-upload path
// expects http(0, "") where the other three expect a transport error.
const Path kPaths[] = {
    {"runner", [](TestClient& t, std::exception_ptr failure) { t.transport->fail(failure); },
     [](TestClient& t) { t.client.rawResponse(t.client.request("GET", "/api/me")); },
     OrvaleAPIError::transport("non-HTTP response")},
    {"capture upload", [](TestClient& t, std::exception_ptr failure) { t.transport->fail(failure); },
     [](TestClient& t) { t.client.uploadCapture("https://storage.example/c?sig=1", "bytes", "image/jpeg"); },
     OrvaleAPIError::transport("non-HTTP response")},
    {"stream",
     [](TestClient& t, std::exception_ptr failure) {
       // openFailure makes the stream fail while opening, before any head arrives.
       t.streaming->enqueue(ScriptedStreamingTransport::Script{.openFailure = failure});
     },
     [](TestClient& t) { t.client.streamFrames(t.client.request("POST", "/api/ask")); },
     OrvaleAPIError::transport("non-HTTP response")},
    {"file upload",
     [](TestClient& t, std::exception_ptr failure) {
       // The lambda holds its own copy of the exception_ptr and rethrows it on each upload.
       t.uploader->setAnswer([failure]() -> HTTPReply { std::rethrow_exception(failure); });
     },
     [](TestClient& t) { t.client.uploadLocalFile("https://storage.example/v?sig=1", "/v.mp4", "video/mp4"); },
     OrvaleAPIError::http(0, "")},
};

TEST(ClientTransports, ANonHTTPExchangeBecomesEachPathsError) {
  for (const auto& path : kPaths) {
    SCOPED_TRACE(path.name);
    // A fresh TestClient for each path, so a failure armed for one path cannot reach the next.
    TestClient t;
    path.fail(t, std::make_exception_ptr(nonHTTPResponseError()));
    try {
      path.call(t);
      ADD_FAILURE() << "no error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e, path.nonHTTP);
    }
  }
}

// Each of the three codes must come out of every path as a NetworkError with the same code and
// technical detail, not wrapped as an OrvaleAPIError.
TEST(ClientTransports, OtherNetworkErrorsPassUnchanged) {
  const NetworkError failures[] = {NetworkError(NetworkErrorCode::timedOut, "no data moved within the time-out"),
                                   NetworkError(NetworkErrorCode::cancelled, "stopped"),
                                   NetworkError(NetworkErrorCode::badServerResponse, "bad chunk")};
  for (const auto& path : kPaths) {
    for (const auto& failure : failures) {
      // The trace names both the path and the failure, so a failing pair can be identified.
      SCOPED_TRACE(path.name + ": " + failure.debugDescription());
      TestClient t;
      path.fail(t, std::make_exception_ptr(failure));
      try {
        path.call(t);
        ADD_FAILURE() << "no error";
      } catch (const NetworkError& e) {
        EXPECT_EQ(e.code(), failure.code());
        EXPECT_EQ(e.technicalDetail(), failure.technicalDetail());
      }
    }
  }
}

}  // namespace
}  // namespace orvale::api
