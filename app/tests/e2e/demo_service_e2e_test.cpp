// The local demo as a newcomer meets it: the real demo service started the way the run script
// starts it, the app pointed at the address it prints, and both import roads taken against it.
// Every endpoint the two windows call has to answer, or the road ends in an error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "orvale/api/client.hpp"
#include "orvale/base/md5.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "signin/sign_in_texts.hpp"
#include "triage/imported_cache.hpp"
#include "triage_road.hpp"
#include "ui/main_window.hpp"
#include "ui/sign_in_view.hpp"
#include "ui/triage_menu_buttons.hpp"
#include "ui/zotero_import_window.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

constexpr int kDemoSessionSize = 4;
constexpr int kDemoLooseCount = 2;  // photographs without a position, left in the window

// The demo service as a child process: its standard input stays open while it runs, and its
// first line names where it serves, as the run script reads it.
class DemoProcess {
 public:
  DemoProcess() {
    gchar* argv[] = {const_cast<gchar*>(ORVALE_DEMO_SERVICE), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &input_,
                                  &output_, nullptr, &error)) {
      ADD_FAILURE() << "cannot start " << ORVALE_DEMO_SERVICE << ": " << error->message;
      g_error_free(error);
      return;
    }
    // The app's web processes must not inherit the demo's input, or it would never close.
    for (int fd : {input_, output_}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    firstLine_ = readLine(testkit::kHangGuard);
  }

  ~DemoProcess() {
    if (pid_ <= 0) return;
    close(input_);  // the demo ends once its input closes
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + testkit::kHangGuard;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the demo did not end when its input closed";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(output_);
    g_spawn_close_pid(pid_);
  }

  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  const std::string& firstLine() const { return firstLine_; }
  // The first word of the first line, as the run script takes it.
  std::string baseURL() const { return firstLine_.substr(0, firstLine_.find(' ')); }

 private:
  std::string readLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (read(output_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
    ADD_FAILURE() << "the demo printed no line: " << line;
    return line;
  }

  GPid pid_ = 0;
  int input_ = -1, output_ = -1;
  std::string firstLine_;
};

class DemoRoad : public e2e::TriageRoad {
 protected:
  static api::OrvaleClient clientOf(const DemoProcess& process) {
    return api::OrvaleClient(process.baseURL(), api::OrvaleClientSurface::macos,
                             [] { return std::optional<std::string>(orvale::testkit::FakeWebApp::kAccessToken); });
  }
  api::OrvaleClient demoClient() { return clientOf(demo); }

  // The project the demo page's buttons name: the demo's one hosted connection.
  static std::string projectOf(const DemoProcess& process) {
    const auto rows = clientOf(process).connections();
    const auto hosted = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.hosted; });
    EXPECT_NE(hosted, rows.end());
    return hosted == rows.end() ? std::string() : hosted->id;
  }

  // Starts the app against a demo with the entries the run script sets, signed in through the
  // page's own button.
  void startSignedIn(ApplicationOptions options, const DemoProcess& process) {
    ASSERT_TRUE(process.baseURL().starts_with("http://127.0.0.1:")) << process.firstLine();
    ASSERT_NO_FATAL_FAILURE(startAt(
        process.baseURL(), {{"OrvaleAPIBaseURL", process.baseURL()}, {"OrvaleLocalDemo", "1"}}, std::move(options)));
    gui::evaluate(view, "document.getElementById('signin').click()");
    ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
  }
  void startSignedIn(ApplicationOptions options) { startSignedIn(std::move(options), demo); }

  // The first located repository the demo seeds with a manuscript.
  api::CatalogueRepository locatedRepository(const DemoProcess& process) {
    const auto repositories = clientOf(process).catalogueRepositories(projectOf(process));
    const auto located = std::find_if(repositories.begin(), repositories.end(),
                                      [](const auto& r) { return r.isLocated() && !r.manuscripts.empty(); });
    EXPECT_NE(located, repositories.end()) << "the demo seeds no located repository with a manuscript";
    return located == repositories.end() ? api::CatalogueRepository{} : *located;
  }

  // Photographs taken a few metres apart at the repository; returns their digests.
  std::set<std::string> photographAt(const api::CatalogueRepository& repository) {
    std::set<std::string> digests;
    for (int i = 0; i < kDemoSessionSize; ++i)
      digests.insert(writePhotograph(
          "trip/IMG_" + std::to_string(i) + ".jpg", 10, i,
          orvale::testkit::GPSPosition{*repository.latitude + i * 1e-5, *repository.longitude + i * 1e-5}));
    return digests;
  }

  // Opens "Import media" from the page and waits until it shows `count` photographs.
  void openImportShowing(std::size_t count) {
    gui::evaluate(view, "document.getElementById('media').click()");
    ASSERT_TRUE(gui::waitUntil([&] { return triage() && grid(); }));
    host()->set_default_size(1000, 640);
    ASSERT_TRUE(gui::waitUntil([&] {
      return model().displayedAssets().get().size() == count && !model().isLoading().get();
    })) << model().displayedAssets().get().size();
  }

  // Files the repository's session under its manuscript and imports it.
  void importSessionAt(const api::CatalogueRepository& repository) {
    ASSERT_TRUE(gui::waitUntil([&] { return grid()->layout().columns.count > 1 && !grid()->layout().rows.empty(); }));
    ASSERT_NO_FATAL_FAILURE(selectSessionOf(repository.title, kDemoSessionSize));
    auto* assign = e2e::findWidget<AssignMenuButton>(triage()->assignMenuSlot());
    ASSERT_NE(assign, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(*assign, "Here", repository.manuscripts.front().shelfmark));
    ASSERT_TRUE(gui::waitUntil([&] { return model().assignment().get().has_value(); }));
    ASSERT_NO_FATAL_FAILURE(importSelection());
  }

  DemoProcess demo;
};

TEST_F(DemoRoad, SaysItKeepsWhatItReceivesInMemoryOnly) {
  EXPECT_NE(demo.firstLine().find("in memory only"), std::string::npos) << demo.firstLine();
}

TEST_F(DemoRoad, PhotographsTakenAtASeededRepositoryAreFiledAndUploaded) {
  const api::CatalogueRepository repository = locatedRepository(demo);
  ASSERT_FALSE(repository.manuscripts.empty());
  const std::string shelfmark = repository.manuscripts.front().shelfmark;
  const auto digests = photographAt(repository);
  for (int i = 0; i < kDemoLooseCount; ++i)
    writePhotograph("loose/IMG_" + std::to_string(i) + ".jpg", 15, i, std::nullopt);

  ApplicationOptions options;
  options.photoFolders.root = pictures.path();
  ASSERT_NO_FATAL_FAILURE(startSignedIn(std::move(options)));
  ASSERT_NO_FATAL_FAILURE(openImportShowing(kDemoSessionSize + kDemoLooseCount));
  EXPECT_EQ(bucketTitles(), (std::set<std::string>{repository.title, "Unmatched"}));
  ASSERT_NO_FATAL_FAILURE(importSessionAt(repository));

  EXPECT_EQ(std::string(triage()->phaseLabel().get_text()), "Imported " + std::to_string(kDemoSessionSize));
  EXPECT_TRUE(triage()->phaseLabel().has_css_class("triage-good"));
  EXPECT_TRUE(shownUnder(repository.title).empty());
  EXPECT_EQ(model().displayedAssets().get().size(), kDemoLooseCount);
  // The demo holds every photograph under the manuscript, its bytes received intact.
  const auto rows = demoClient().listCaptures(repository.title, shelfmark, "", projectOf(demo));
  std::set<std::string> held;
  for (const auto& row : rows) {
    EXPECT_EQ(row.status, "ready") << row.sha256;
    held.insert(row.sha256);
  }
  EXPECT_EQ(held, digests);
  ASSERT_NO_FATAL_FAILURE(showTop());
  screenshot("demo-media-import.png");
}

// A demo holds nothing of an earlier one, so the app must offer the photographs imported into an
// earlier demo again, and leave the earlier demo's record of them alone.
TEST_F(DemoRoad, ASecondDemoOffersThePhotographsImportedIntoTheFirstAgain) {
  const api::CatalogueRepository repository = locatedRepository(demo);
  ASSERT_FALSE(repository.manuscripts.empty());
  const auto digests = photographAt(repository);
  orvale::testkit::TemporaryFolder records;
  ApplicationOptions options;
  options.photoFolders.root = pictures.path();
  options.photoFolders.importedRecord = records.path();
  ASSERT_NO_FATAL_FAILURE(startSignedIn(options));
  ASSERT_NO_FATAL_FAILURE(openImportShowing(kDemoSessionSize));
  ASSERT_NO_FATAL_FAILURE(importSessionAt(repository));
  ASSERT_TRUE(gui::waitUntil([&] { return model().displayedAssets().get().empty(); }));
  const std::string firstProject = projectOf(demo);
  const auto firstRecord = ImportedCache(ImportedCache::Options{.directory = records.path()}).read(firstProject);
  EXPECT_EQ(firstRecord.sha256s, digests);

  // The newcomer quits and starts the demo again, as a second run of the run script does.
  app->quit();
  app.reset();
  gui::removeFolder(folder);
  applicationId += ".Again";
  DemoProcess second;
  EXPECT_NE(projectOf(second), firstProject);
  ASSERT_NO_FATAL_FAILURE(startSignedIn(options, second));
  ASSERT_NO_FATAL_FAILURE(openImportShowing(kDemoSessionSize));
  EXPECT_EQ(shownUnder(repository.title).size(), static_cast<std::size_t>(kDemoSessionSize));
  const auto kept = ImportedCache(ImportedCache::Options{.directory = records.path()}).read(firstProject);
  EXPECT_EQ(kept.sha256s, firstRecord.sha256s);
}

// The demo has no identity server: its page offers no way into the browser sign-in, and the app
// started for it, asked for one anyway, says that this needs a real deployment and leads back to
// the page.
TEST_F(DemoRoad, NothingLeadsIntoTheBrowserSignIn) {
  ASSERT_NO_FATAL_FAILURE(startSignedIn({}));
  EXPECT_EQ(gui::evaluate(view, "String(document.querySelectorAll('a').length)"), "0");
  ASSERT_TRUE(app->authenticator());
  EXPECT_FALSE(app->authenticator()->offersBrowserSignIn());
  EXPECT_EQ(app->authenticator()->makeAuthorizationURL(), std::nullopt);

  gui::evaluate(view, "window.location.href = '/signin?next=%2Flibrary'; true");
  auto* overlay = e2e::findWidget<SignInView>(app->mainWindow()->overlaySlot());
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(gui::waitUntil([&] { return overlay->get_mapped(); }));
  EXPECT_FALSE(overlay->primaryButton().get_visible());
  EXPECT_FALSE(overlay->footnoteLabel().get_visible());
  EXPECT_FALSE(overlay->errorLabel().get_visible());
  EXPECT_EQ(std::string(overlay->explanationLabel().get_text()), signin_text::kNeedsRealDeployment);
  app->authenticator()->start();
  EXPECT_FALSE(app->authenticator()->isAwaitingBrowser().get());
  EXPECT_FALSE(app->authenticator()->isWorking().get());
  EXPECT_TRUE(gui::waitUntil([&] {
    return gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "demo-sign-in.png");
  }));
  overlay->backButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return !overlay->get_visible(); }));
  EXPECT_TRUE(gui::waitForPage(view, demo.baseURL() + "/"));
}

class DemoZoteroRoad : public DemoRoad {
 protected:
  ZoteroImportWindow* window() { return dynamic_cast<ZoteroImportWindow*>(app->auxiliaryWindow("zotero-import")); }
  bool waitForPhase(ZoteroImportPhase::Case kind) {
    return gui::waitUntil([&] { return window() && window()->session().phase().get().kind == kind; });
  }
};

TEST_F(DemoZoteroRoad, WithoutZoteroTheWindowSaysItIsNotRunning) {
  // A port nothing listens on any more: a service of its own, gone once its address is taken.
  std::string closed;
  {
    orvale::testkit::FakeService gone;
    closed = gone.baseURL() + "/api/users/0";
  }
  ApplicationOptions options;
  options.zoteroBaseURL = closed;
  ASSERT_NO_FATAL_FAILURE(startSignedIn(std::move(options)));
  gui::evaluate(view, "document.getElementById('zotero').click()");
  ASSERT_TRUE(waitForPhase(ZoteroImportPhase::Case::failed));
  EXPECT_EQ(window()->session().phase().get().text,
            "Zotero isn't running on this computer. Open Zotero and try again.");
}

TEST_F(DemoZoteroRoad, WithZoteroRunningTheLibraryIsCopiedIntoTheDemo) {
  orvale::testkit::TemporaryFolder home;
  const auto file = home.path() / "Zotero" / "storage" / "A2345678" / "letter.pdf";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "%PDF a letter";
  orvale::testkit::FakeZotero zotero{service};
  zotero.addItem(R"({"key":"P2345678","itemType":"letter","title":"To the Abbot"})");
  zotero.addItem(R"({"key":"A2345678","itemType":"attachment","linkMode":"imported_file","filename":"letter.pdf",)"
                 R"("parentItem":"P2345678","contentType":"application/pdf","mtime":1700000000000})");

  ApplicationOptions options;
  options.zoteroBaseURL = zotero.baseURL();
  options.zoteroProbeTimeout = testkit::kPatientZoteroProbe;
  options.zoteroHome = home.path();
  ASSERT_NO_FATAL_FAILURE(startSignedIn(std::move(options)));
  gui::evaluate(view, "document.getElementById('zotero').click()");
  ASSERT_TRUE(waitForPhase(ZoteroImportPhase::Case::finished)) << window()->session().phase().get().text;
  const auto& finished = window()->session().phase().get();
  EXPECT_TRUE(finished.issues.empty());
  // The letter and its attachment, and the attachment's file.
  EXPECT_EQ(finished.items, 2);
  EXPECT_EQ(finished.files, 1);
  const auto labels = gui::shownLabels(GTK_WIDGET(window()->gobj()));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "2 references and 1 file are in your library."), labels.end())
      << testing::PrintToString(labels);
}

}  // namespace
}  // namespace orvale::app
