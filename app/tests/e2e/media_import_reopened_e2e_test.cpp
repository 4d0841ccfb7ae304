// An import whose window is closed part way and opened again: the page asks, every photograph and
// video of the day is imported, the window is closed once the service has taken a few uploads
// and opened again while the rest wait at the service: by the page for another manuscript of the
// connection, then from the menu with no request. Each new window shows the run (where it files,
// its progress, its items selected, Import off), and Import pressed there sends nothing. When the
// run ends, each photograph was uploaded once and each video ingested once, the record holds them
// all and the window shows the outcome.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "orvale/base/sha256.hpp"
#include "orvale/photos/calendar.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_storage.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "triage/imported_cache.hpp"
#include "triage_road.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kReopenedConnection = "conn-reopened";
constexpr const char* kReopenedRepository = "Abbey Library";
constexpr const char* kReopenedShelfmark = "MS 1";
// Another manuscript of the connection, which the page asks for while the import runs.
constexpr const char* kOtherShelfmark = "MS 2";
constexpr int kReopenedPhotographs = 20;  // three batches
constexpr int kReopenedVideos = 3;
// Storage PUTs answered before the rest wait at the service.
constexpr int kUploadsBeforeClosing = 3;

// Lets the first storage PUTs through and holds the later ones until opened. Shared with the
// service's hook, which may still run after the test body.
struct UploadGate {
  std::mutex mutex;
  std::condition_variable changed;
  int seen = 0;
  bool open = false;

  bool arrive() {
    std::unique_lock lock(mutex);
    ++seen;
    changed.notify_all();
    // The guard only keeps a failed test from holding the service's threads for ever.
    if (seen > kUploadsBeforeClosing) changed.wait_for(lock, orvale::testkit::kStorageHoldGuard, [&] { return open; });
    return true;
  }
  int arrivals() {
    std::lock_guard lock(mutex);
    return seen;
  }
  void letGo() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

class ReopenedImportRoad : public e2e::TriageRoad {
 protected:
  void SetUp() override {
    for (int i = 0; i < kReopenedPhotographs; ++i) {
      const std::string name = "IMG_" + std::to_string(i) + ".jpg";
      photographs[name] = writePhotograph(name, 10, i, std::nullopt);
    }
    for (int i = 0; i < kReopenedVideos; ++i) {
      orvale::testkit::VideoFixture video;
      video.creationTime = "2024-05-01T11:0" + std::to_string(i) + ":00.000000Z";
      const std::string name = "clip_" + std::to_string(i) + ".mov";
      orvale::testkit::writeVideo(pictures.path() / name, video);
      videos[name] = base::sha256HexOfFile(pictures.path() / name);
    }
    const auto repository = catalogue.addRepository(kReopenedRepository, "", kReopenedConnection);
    catalogue.addManuscript(repository, "Psalter", kReopenedShelfmark, kReopenedConnection);
    catalogue.addManuscript(repository, "Breviary", kOtherShelfmark, kReopenedConnection);
    gate = std::make_shared<UploadGate>();
    captures.onStorageUpload([gate = gate] { return gate->arrive(); });
  }

  void TearDown() override {
    gate->letGo();
    e2e::TriageRoad::TearDown();
  }

  // The page asks for "Import media" on a manuscript; waits for the day to be loaded.
  void askForImport(const std::string& shelfmark = kReopenedShelfmark, const std::string& label = "Psalter") {
    gui::evaluate(view, std::string("post({type: 'importMedia', connection_id: '") + kReopenedConnection +
                            "', repository: '" + kReopenedRepository + "', shelfmark: '" + shelfmark +
                            "', target_label: '" + label + "'})");
    ASSERT_NO_FATAL_FAILURE(waitForTheDay());
  }

  void waitForTheDay() {
    ASSERT_TRUE(gui::waitUntil([&] { return triage() && grid(); }));
    const auto day =
        photos::Calendar::current().startOfDay(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 12h);
    ASSERT_TRUE(gui::waitUntil(
        [&] { return model().hasFetched().get() && !model().isLoading().get() && model().from().get() == day; }));
  }

  // How many times each body's digest was PUT to the storage path.
  std::map<std::string, int> putsUnder(const std::string& prefix) const {
    std::map<std::string, int> sent;
    for (const auto& request : service.requests())
      if (request.method == "PUT" && request.path.starts_with(prefix)) ++sent[base::sha256Hex(request.body)];
    return sent;
  }

  ImportedCache::Entry record() const {
    return ImportedCache(ImportedCache::Options{.directory = folder / "imported"}).read(kReopenedConnection);
  }

  orvale::testkit::FakeCatalogue catalogue{service};
  orvale::testkit::FakeCaptures captures{service};
  std::shared_ptr<UploadGate> gate;
  std::map<std::string, std::string> photographs, videos;  // file name -> SHA-256
};

TEST_F(ReopenedImportRoad, AWindowOpenedDuringTheImportShowsItAndNothingIsSentTwice) {
  ApplicationOptions options;
  options.photoFolders.root = pictures.path();
  ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
  gui::evaluate(view, "postToken()");
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
  ASSERT_NO_FATAL_FAILURE(askForImport());
  constexpr auto kItems = static_cast<std::size_t>(kReopenedPhotographs + kReopenedVideos);
  ASSERT_EQ(model().displayedAssets().get().size(), kItems);

  model().selectAll();
  const auto everything = model().selection().get();
  g_signal_emit_by_name(triage()->importButton().gobj(), "clicked");
  ASSERT_TRUE(triage()->windowModel().importing().get());
  // Where the run files, as its window names it.
  const std::string runTitle = triage()->title().get_text();
  const std::string runHint = triage()->hintLabel().get_text();
  EXPECT_EQ(runTitle, "Psalter");
  EXPECT_NE(runHint.find(kReopenedShelfmark), std::string::npos) << runHint;

  // Closed once the service has taken a few uploads and the next ones are on their way.
  ASSERT_TRUE(gui::waitUntil([&] { return gate->arrivals() >= kUploadsBeforeClosing + 3; }));
  const auto closeTheWindow = [&] {
    host()->close();
    ASSERT_TRUE(gui::waitUntil([&] { return host() == nullptr; }));
  };
  ASSERT_NO_FATAL_FAILURE(closeTheWindow());

  // The run is shown, not offered again, and named as its own window named it.
  const auto showsTheRun = [&](const char* screenshotName) {
    auto& window = triage()->windowModel();
    EXPECT_TRUE(window.importing().get());
    ASSERT_NE(window.pipeline().get(), nullptr);
    const auto phase = window.pipeline().get()->phase().get();
    EXPECT_EQ(phase.kind, UploadPipeline::Phase::Kind::running);
    EXPECT_EQ(phase.total, static_cast<std::int64_t>(kItems));
    EXPECT_EQ(std::string(triage()->title().get_text()), runTitle);
    EXPECT_EQ(std::string(triage()->hintLabel().get_text()), runHint);
    EXPECT_TRUE(triage()->progressBar().get_visible());
    EXPECT_FALSE(triage()->importButton().get_sensitive());
    EXPECT_EQ(model().selection().get(), everything);
    EXPECT_EQ(std::string(triage()->importButton().get_label()), "Import " + std::to_string(kItems) + " photographs");
    // Laid out across the window's width before the picture is taken.
    ASSERT_TRUE(gui::waitUntil([&] { return grid()->layout().columns.count > 1 && !grid()->layout().rows.empty(); }));
    ASSERT_NO_FATAL_FAILURE(showTop());
    screenshot(screenshotName);
  };
  // Opened again by the page, for another manuscript of the connection: that request waits for the run.
  ASSERT_NO_FATAL_FAILURE(askForImport(kOtherShelfmark, "Breviary"));
  ASSERT_NO_FATAL_FAILURE(showsTheRun("media-import-reopened.png"));
  ASSERT_TRUE(triage()->windowModel().waitingRequest());
  EXPECT_EQ(triage()->windowModel().waitingRequest()->shelfmark, kOtherShelfmark);
  ASSERT_NO_FATAL_FAILURE(closeTheWindow());
  // Opened from the menu, with no request.
  app->activate_action("open-triage");
  ASSERT_NE(host(), nullptr);
  ASSERT_NE(triage(), nullptr) << "the window shows only its hint";
  ASSERT_NO_FATAL_FAILURE(waitForTheDay());
  ASSERT_NO_FATAL_FAILURE(showsTheRun("media-import-reopened-from-menu.png"));

  // Import pressed in the new window, on everything it shows, sends nothing.
  g_signal_emit_by_name(triage()->selectAllButton().gobj(), "clicked");
  g_signal_emit_by_name(triage()->importButton().gobj(), "clicked");

  gate->letGo();
  ASSERT_TRUE(gui::waitUntil([&] { return !triage()->windowModel().importing().get(); }));

  // Each photograph uploaded once, each video ingested once and its file sent once.
  std::map<std::string, int> once;
  for (const auto& [name, digest] : photographs) once[digest] = 1;
  EXPECT_EQ(putsUnder("/storage/captures/"), once);
  std::map<std::string, int> ingested;
  for (const auto& ingest : service.requestsTo("/api/import/ingest")) {
    const Json body = Json::parse(ingest.body);
    for (const auto& file : body.at("files")) ++ingested[file.at("filename").get<std::string>()];
  }
  EXPECT_EQ(ingested, (std::map<std::string, int>{{"clip_0.mov", 1}, {"clip_1.mov", 1}, {"clip_2.mov", 1}}));
  std::map<std::string, int> videoOnce;
  for (const auto& [name, digest] : videos) videoOnce[digest] = 1;
  EXPECT_EQ(putsUnder("/storage/files/"), videoOnce);

  // The record holds them all, and the new window shows the outcome with nothing left to import.
  std::set<std::string> digests;
  for (const auto& [name, digest] : photographs) digests.insert(digest);
  EXPECT_EQ(record().sha256s, digests);
  EXPECT_EQ(record().localIdentifiers, std::set<std::string>(everything.begin(), everything.end()));
  EXPECT_EQ(std::string(triage()->phaseLabel().get_text()), "Imported " + std::to_string(kItems));
  EXPECT_TRUE(model().selection().get().empty());
  EXPECT_TRUE(model().displayedAssets().get().empty());
  EXPECT_FALSE(triage()->importButton().get_sensitive());
}

}  // namespace
}  // namespace orvale::app
