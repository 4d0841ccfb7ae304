// The application's clients let go of every request at quit, whatever the caller asked for.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "main_loop.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/testing/fake_service.hpp"
#include "platform/stopping_transports.hpp"
#include "temp_folder.hpp"

namespace orvale::app {
namespace {

using Request = orvale::testkit::FakeService::Request;
using Response = orvale::testkit::FakeService::Response;

TEST(StoppingTransports, QuitEndsARequestThatAsksForNoStop) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::function<void(api::OrvaleClient&, const std::string& baseURL, const std::filesystem::path& file)> call;
  };
  const Case cases[] = {
      {"a registration", "POST", "/api/captures/batch",
       [](api::OrvaleClient& client, const std::string&, const std::filesystem::path&) {
         client.registerBatch("Abbey", "MS 1", std::nullopt, "conn", {});
       }},
      {"a file upload", "PUT", "/storage/video",
       [](api::OrvaleClient& client, const std::string& baseURL, const std::filesystem::path& file) {
         client.uploadLocalFile(baseURL + "/storage/video", file, "video/mp4");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempFolder temp;
    const auto file = temp.path() / "clip.mp4";
    std::ofstream(file) << "not much of a video";
    orvale::testkit::FakeService service;
    // The service holds every request until the test lets it go, longer than any test may take:
    // only the stop can end the call within the hang guard.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, released = false;
    service.on(c.method, c.path, [&](const Request&) {
      std::unique_lock lock(mutex);
      arrived = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::minutes(10), [&] { return released; });
      return Response{200, R"({"files": []})", "application/json", {}};
    });
    std::stop_source quit;
    api::OrvaleClient client(service.baseURL(),
                             stoppingWith(std::make_shared<api::CurlHTTPTransport>(), quit.get_token()),
                             std::make_shared<api::CurlStreamingTransport>(),
                             stoppingWith(std::make_shared<api::CurlFileUploader>(), quit.get_token()),
                             api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });
    const auto letGo = [&] {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    };
    auto call = std::async(std::launch::async, [&] { c.call(client, service.baseURL(), file); });
    // On every way out of the test the call is asked to quit and the request let go before the call
    // is waited for: a failed assertion then ends the test instead of leaving it to the hold.
    const std::shared_ptr<void> lettingGo(nullptr, [&](void*) {
      quit.request_stop();
      letGo();
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, testkit::kHangGuard, [&] { return arrived; }));
    }
    quit.request_stop();
    // Returns while the service still holds the request.
    const bool ended = call.wait_for(testkit::kHangGuard) == std::future_status::ready;
    letGo();
    ASSERT_TRUE(ended);
    try {
      call.get();
      ADD_FAILURE() << "the call succeeded";
    } catch (const api::NetworkError& error) {
      EXPECT_EQ(error.code(), api::NetworkErrorCode::cancelled);
    }
  }
}

}  // namespace
}  // namespace orvale::app
