// The runs of one Zotero import window: which destination each run gets, requests that arrive
// during a run, and closing.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "main_loop.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "platform/background.hpp"
#include "temp_folder.hpp"
#include "zotero_import/zotero_import_session.hpp"

namespace orvale::app {
namespace {

// A status wait that lasts until the test releases it (or the run is stopped).
class ZoteroSessionGate {
 public:
  void wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (passes_ > 0) {
      --passes_;
      return;
    }
    ++waiting_;
    condition_.wait(lock, stop, [&] { return open_; });
    --waiting_;
    if (stop.stop_requested()) {
      ++stopped_;
      throw api::NetworkError(api::NetworkErrorCode::cancelled);
    }
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  // The next `count` waits end at once.
  void pass(int count) {
    std::lock_guard lock(mutex_);
    passes_ = count;
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // How many waits a stop ended.
  int stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any condition_;
  bool open_ = false;
  int waiting_ = 0;
  int passes_ = 0;
  int stopped_ = 0;
};

// Attachment downloads that hold the worker until the test lets them go, whatever the stop token
// says, as a long digest or archive of a large file does. A hold that nobody lets go ends once
// the hang guard has passed twice, so a close that waits for the worker comes back (and the test
// fails), and a slow machine never sees the hold give way before the test lets it go.
class HeldZoteroDownloads : public api::StreamingTransport {
 public:
  api::StreamingReply stream(const api::HTTPRequest& request, std::stop_token stop) override {
    {
      std::unique_lock lock(mutex_);
      holding_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, 2 * testkit::kHangGuard, [&] { return released_; });
      holding_ = false;
    }
    return real_.stream(request, stop);
  }
  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  api::CurlStreamingTransport real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false, released_ = false;
};

struct ZoteroSessionHarness {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeLocalImport imports{service};
  orvale::testkit::FakeZotero zotero{service};
  app::testkit::TempFolder home, temporary;
  ZoteroSessionGate gate;
  std::vector<std::optional<std::string>> pageDestinations;
  std::vector<std::optional<std::string>> consumed;
  std::unique_ptr<ZoteroImportSession> session;

  explicit ZoteroSessionHarness(std::shared_ptr<api::StreamingTransport> downloads = nullptr) {
    ZoteroImportPipeline::Options options;
    options.sleep = [this](api::RetryDelay, std::stop_token stop) { gate.wait(stop); };
    options.owner = [] { return std::string("installation-1"); };
    options.home = home.path();
    options.temporaryFolder = temporary.path();
    session = std::make_unique<ZoteroImportSession>(
        ZoteroImportSession::Clients{
            .makeLocal =
                [base = zotero.baseURL(), downloads] {
                  auto local =
                      downloads ? zotero::LocalZoteroClient(base, std::make_shared<api::CurlHTTPTransport>(), downloads)
                                : zotero::LocalZoteroClient(base);
                  local.setProbeTimeout(testkit::kPatientZoteroProbe);
                  return local;
                },
            .makeOrvale =
                [base = service.baseURL()](std::stop_token) {
                  return std::make_unique<api::OrvaleClient>(base, api::OrvaleClientSurface::macos,
                                                             [] { return std::optional<std::string>("tok"); });
                },
        },
        [this]() -> std::optional<std::string> {
          auto next = pageDestinations.empty() ? std::optional<std::string>("project") : pageDestinations.front();
          if (!pageDestinations.empty()) pageDestinations.erase(pageDestinations.begin());
          consumed.push_back(next);
          return next;
        },
        options);
  }
  // A closed window's worker ends on its own; it still uses the gate and the fakes until then.
  ~ZoteroSessionHarness() {
    session.reset();
    waitForBackgroundWork();
  }

  std::vector<std::string> destinationsStarted() const {
    std::vector<std::string> out;
    for (const auto& r : service.requestsTo("/api/library/local-import/start")) out.push_back(destinationOf(r.body));
    return out;
  }
  static std::string destinationOf(const std::string& body) {
    auto at = body.find("\"destination_id\":\"");
    return body.substr(at + 18, body.find('"', at + 18) - at - 18);
  }
  bool waitForIdle() {
    return app::testkit::runMainLoopUntil([&] { return !session->running(); });
  }
};

TEST(ZoteroImportSession, RetriesReuseTheRememberedDestination) {
  ZoteroSessionHarness h;
  h.gate.open();
  h.imports.scriptStatus("conn-1", {{"failed", "", "Try later"}});
  h.pageDestinations = {"from-page"};
  h.session->requestFromPage();
  ASSERT_TRUE(h.waitForIdle());
  EXPECT_EQ(h.session->phase().get(), ZoteroImportPhase::failed("Try later"));
  h.session->retry();
  ASSERT_TRUE(h.waitForIdle());
  EXPECT_EQ(h.destinationsStarted(), (std::vector<std::string>{"from-page", "from-page"}));
  EXPECT_EQ(h.consumed.size(), 1u) << "a retry does not consume the bridge again";

  h.session->requestFromPage();  // a new page request after the run
  ASSERT_TRUE(h.waitForIdle());
  EXPECT_EQ(h.destinationsStarted().back(), "project");
}

TEST(ZoteroImportSession, ARequestDuringARunStartsExactlyOneMoreWithTheLatestDestination) {
  ZoteroSessionHarness h;
  h.imports.scriptStatus("conn-1", {{"done"}});
  h.pageDestinations = {"first", "second", "third"};
  h.session->requestFromPage();
  ASSERT_TRUE(app::testkit::runMainLoopUntil([&] { return h.gate.waiting() == 1; }));
  h.session->requestFromPage();
  h.session->requestFromPage();
  h.session->retry();  // no button during a run; ignored
  EXPECT_EQ(h.session->runsStarted(), 1);
  h.gate.open();
  ASSERT_TRUE(app::testkit::runMainLoopUntil([&] { return h.session->runsStarted() == 2 && !h.session->running(); }));
  // A third run would start from what the ended runs posted back.
  waitForBackgroundWork();
  ASSERT_TRUE(app::testkit::runPostedWork());
  EXPECT_EQ(h.session->runsStarted(), 2);
  EXPECT_EQ(h.destinationsStarted(), (std::vector<std::string>{"first", "third"}));
}

// Stopped while an upload waits out a rate limit, with a download in the scratch folder.
TEST(ZoteroImportSession, ClosingStopsTheRunAndLeavesNoScratch) {
  ZoteroSessionHarness h;
  h.zotero.addItem(R"({"key":"A2345678","itemType":"attachment","linkMode":"imported_file","filename":"a.pdf"})");
  h.zotero.setFile("A2345678", "downloaded");
  h.imports.storage().fail(429, "1", 5);
  h.gate.pass(1);  // the status wait
  h.session->requestFromPage();
  // A run that ends another way (a probe or a transfer a loaded machine let time out) says how.
  ASSERT_TRUE(app::testkit::runMainLoopUntil([&] { return h.gate.waiting() == 1 || !h.session->running(); }));
  ASSERT_EQ(h.gate.waiting(), 1) << "the run ended before its upload waited, phase "
                                 << static_cast<int>(h.session->phase().get().kind) << ": "
                                 << h.session->phase().get().text;
  ASSERT_FALSE(std::filesystem::is_empty(h.temporary.path()));
  h.session->close();
  // The gate never opens: only the stop can end the wait.
  EXPECT_TRUE(app::testkit::runMainLoopUntil([&] { return h.gate.stopped() == 1; })) << "closing left the wait running";
  EXPECT_FALSE(h.session->running());
  waitForBackgroundWork();  // the stopped worker ends on its own
  EXPECT_TRUE(std::filesystem::is_empty(h.temporary.path()));
  EXPECT_EQ(h.imports.finishCount(), 0);
}

// Closing while the worker is busy preparing a file that does not look at the stop: the window
// goes at once, the worker ends when the preparation does and sends nothing more.
TEST(ZoteroImportSession, ClosingDoesNotWaitForTheWorker) {
  auto downloads = std::make_shared<HeldZoteroDownloads>();
  ZoteroSessionHarness h(downloads);
  h.zotero.addItem(R"({"key":"A2345678","itemType":"attachment","linkMode":"imported_file","filename":"a.pdf"})");
  h.zotero.setFile("A2345678", "downloaded");
  h.gate.pass(1);  // the status wait
  h.session->requestFromPage();
  ASSERT_TRUE(app::testkit::runMainLoopUntil([&] { return downloads->holding(); }));

  h.session->close();
  EXPECT_TRUE(downloads->holding()) << "the close waited for the worker";
  EXPECT_FALSE(h.session->running());
  h.session->requestFromPage();
  h.session->retry();
  EXPECT_EQ(h.session->runsStarted(), 1) << "a closed window starts nothing";

  downloads->release();
  waitForBackgroundWork();
  EXPECT_FALSE(downloads->holding());
  EXPECT_TRUE(std::filesystem::is_empty(h.temporary.path())) << "the worker ended and removed its scratch folder";
  EXPECT_TRUE(h.imports.registrations().empty());
  EXPECT_EQ(h.imports.finishCount(), 0);
  EXPECT_TRUE(h.imports.storage().objects().empty());
}

}  // namespace
}  // namespace orvale::app
