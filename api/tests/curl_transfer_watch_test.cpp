// The three libcurl paths (HTTP transport, streaming transport, file uploader) share one watch
// over their transfers: a stop request and the idle time-out end a stalled transfer promptly.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/testing/fake_service.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct WatchedPath {
  std::string name;
  // One transfer of this path, its reply read to the end.
  std::function<void(const HTTPRequest& request, const std::filesystem::path& file, std::stop_token stop)> transfer;
};
void PrintTo(const WatchedPath& path, std::ostream* out) { *out << path.name; }

const WatchedPath kWatchedPaths[] = {
    {"send", [](const HTTPRequest& request, const std::filesystem::path&,
                std::stop_token stop) { CurlHTTPTransport().send(request, stop); }},
    {"stream",
     [](const HTTPRequest& request, const std::filesystem::path&, std::stop_token stop) {
       StreamingReply reply = CurlStreamingTransport().stream(request, stop);
       while (reply.body->next()) {
       }
     }},
    {"upload", [](const HTTPRequest& request, const std::filesystem::path& file,
                  std::stop_token stop) { CurlFileUploader().upload(request, file, stop); }},
};

// A service whose reply sends its head and first bytes, then nothing until the service stops.
class StalledTransfer : public ::testing::TestWithParam<WatchedPath> {
 protected:
  StalledTransfer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-watch-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    if (::write(fd, "some bytes", 10) != 10) throw std::runtime_error("write");
    ::close(fd);
    file_ = pattern;
    service_.inject("/stalled", FakeService::Fault::stalledBody(kLongWait));
  }
  ~StalledTransfer() override { std::filesystem::remove(file_); }

  HTTPRequest request(double timeout) const {
    return {.url = service_.baseURL() + "/stalled",
            .method = GetParam().name == "upload" ? "PUT" : "GET",
            .timeout = timeout};
  }

  // Starts the transfer on a worker; its result is the code of the NetworkError that ended it.
  std::future<NetworkErrorCode> start(double timeout, std::stop_token stop = {}) {
    return std::async(std::launch::async, [this, request = request(timeout), stop] {
      return networkCodeOf([&] { GetParam().transfer(request, file_, stop); });
    });
  }

  // Returns once the service has taken the transfer, whose reply stalls.
  void waitUntilStalled() { ASSERT_TRUE(service_.waitForStalledBodies(1, kHangGuard)) << "the reply never began"; }

  FakeService service_;
  std::filesystem::path file_;
};

// Neither the stall nor the idle time-out ends the transfer within the test: only the stop can.
TEST_P(StalledTransfer, AStopEndsIt) {
  std::stop_source stop;
  auto result = start(std::chrono::duration<double>(kLongWait).count(), stop.get_token());
  waitUntilStalled();
  stop.request_stop();
  ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready) << "the stop did not end the stalled transfer";
  EXPECT_EQ(result.get(), NetworkErrorCode::cancelled);
}

TEST_P(StalledTransfer, AStopBeforeTheStartSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(start(60, stop.get_token()).get(), NetworkErrorCode::cancelled);
  EXPECT_TRUE(service_.requests().empty());
}

// The stall outlasts the test: only the idle time-out can end the transfer, and it does so only
// after the quiet that follows the first bytes. How soon after its value it fires is measured by
// bench/wait_ends_bench.
TEST_P(StalledTransfer, TheIdleTimeoutEndsItAfterTheFirstBytes) {
  constexpr auto kTimeout = 1000ms;
  // Far past the time-out, and well short of the 60-second default that an ignored one would leave.
  constexpr auto kIdleHangGuard = 30s;
  const auto started = Clock::now();
  auto result = start(std::chrono::duration<double>(kTimeout).count());
  ASSERT_EQ(result.wait_for(kIdleHangGuard), std::future_status::ready) << "the idle time-out did not end the transfer";
  EXPECT_EQ(result.get(), NetworkErrorCode::timedOut);
  EXPECT_GE(Clock::now() - started, kTimeout);  // counted from the last byte, which came after the start
  EXPECT_TRUE(service_.waitForStalledBodies(1, kHangGuard)) << "the service never took the transfer";
}

INSTANTIATE_TEST_SUITE_P(LibcurlPaths, StalledTransfer, ::testing::ValuesIn(kWatchedPaths),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvale::api
