// Imports that go wrong part way, on the whole road: the page asks, the window shows a session of
// eight photographs (the last a byte-identical copy of the first) filed under a manuscript, Import
// is pressed and a storage PUT fails, every PUT fails, or the importing process is killed after its
// registration, during its uploads or at the next batch's registration. After the follow-up
// refresh (or a restart) every photograph whose bytes the service did not receive is still shown,
// a second Import sends them, no import sends the same bytes twice, and the record never holds a
// digest whose bytes the service lacks. Each road prints its row: failure, shown after the refresh,
// sent by the second import.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "application_fixture.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/photos/calendar.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "triage/imported_cache.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/triage_window.hpp"

extern char** environ;

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFailureRoadConnection = "conn-failures";
constexpr const char* kFailureRoadRepository = "Abbey Library";
constexpr const char* kFailureRoadShelfmark = "MS 1";
constexpr int kFailureRoadPhotographs = 8;  // one batch

// How the importing process is killed: when the n-th storage PUT or the n-th registration arrives.
enum class KillAt { put, registration };

class MediaImportFailureRoad : public gui::ApplicationFixture {
 protected:
  void SetUp() override {
    for (int i = 0; i + 1 < kFailureRoadPhotographs; ++i) addPhotograph(i);
    // Registered in the same batch as the first: the service may offer both an upload.
    const std::string copy = "IMG_" + std::to_string(kFailureRoadPhotographs - 1) + ".jpg";
    std::filesystem::copy_file(pictures.path() / names.front(), pictures.path() / copy);
    names.push_back(copy);
    digests[copy] = digests.at(names.front());
    const auto repository = catalogue.addRepository(kFailureRoadRepository, "", kFailureRoadConnection);
    catalogue.addManuscript(repository, "Psalter", kFailureRoadShelfmark, kFailureRoadConnection);
  }

  void addPhotograph(int i) {
    orvale::testkit::JpegFixture fixture;
    char taken[32];
    std::snprintf(taken, sizeof taken, "2024:05:01 10:%02d:00", i);
    fixture.dateTimeOriginal = taken;
    fixture.offsetTimeOriginal = "+00:00";
    fixture.width = 64 + i;
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    const auto bytes = orvale::testkit::jpegBytes(fixture);
    orvale::testkit::writeFile(pictures.path() / name, bytes);
    names.push_back(name);
    digests[name] = base::sha256Hex(bytes);
  }

  std::set<std::string> distinctDigests() const {
    std::set<std::string> out;
    for (const auto& [name, digest] : digests) out.insert(digest);
    return out;
  }

  // Each import sends each photograph's bytes once at most: a copy follows its original's upload.
  void expectNoBytesSentTwiceSince(std::size_t firstRequest) const {
    const auto requests = service.requests();
    std::map<std::string, int> sent;
    for (std::size_t i = firstRequest; i < requests.size(); ++i)
      if (requests[i].method == "PUT" && requests[i].path.starts_with("/storage/"))
        ++sent[base::sha256Hex(requests[i].body)];
    for (const auto& [digest, times] : sent) EXPECT_EQ(times, 1) << digest;
  }

  std::filesystem::path records() const { return work.path() / "imported"; }

  // Starts the application on the picture folder and the record, signs in, opens "Import media"
  // for the manuscript and waits for the photographs' day to be loaded.
  void openImport() {
    ApplicationOptions options;
    options.photoFolders.root = pictures.path();
    options.photoFolders.importedRecord = records();
    ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
    gui::evaluate(view, "postToken()");
    ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
    gui::evaluate(view, std::string("post({type: 'importMedia', connection_id: '") + kFailureRoadConnection +
                            "', repository: '" + kFailureRoadRepository + "', shelfmark: '" + kFailureRoadShelfmark +
                            "', target_label: 'Psalter'})");
    ASSERT_TRUE(gui::waitUntil([&] { return triage() != nullptr; }));
    const auto day =
        photos::Calendar::current().startOfDay(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 12h);
    ASSERT_TRUE(gui::waitUntil(
        [&] { return model().hasFetched().get() && !model().isLoading().get() && model().from().get() == day; }));
  }

  TriageWindow* triage() {
    auto* host = dynamic_cast<TriageHostWindow*>(app->auxiliaryWindow("triage"));
    return host ? host->triageWindow() : nullptr;
  }
  LibrarySelectionModel& model() { return triage()->windowModel().model(); }

  std::set<std::string> shown() {
    std::set<std::string> ids;
    for (const auto& asset : model().displayedAssets().get()) ids.insert(asset.localIdentifier);
    return ids;
  }

  // Selects everything on display, presses Import and waits for the follow-up refresh to end.
  void importShown() {
    model().selectAll();
    auto& button = triage()->importButton();
    ASSERT_TRUE(button.get_sensitive()) << button.get_label();
    const std::size_t firstRequest = service.requests().size();
    g_signal_emit_by_name(button.gobj(), "clicked");
    ASSERT_TRUE(gui::waitUntil([&] { return !triage()->windowModel().importing().get(); }));
    expectNoBytesSentTwiceSince(firstRequest);
  }

  std::set<std::string> storedDigests() const {
    std::set<std::string> out;
    for (const auto& object : captures.storedObjects()) out.insert(base::sha256Hex(object.bytes));
    return out;
  }

  ImportedCache::Entry record() const {
    return ImportedCache(ImportedCache::Options{.directory = records()}).read(kFailureRoadConnection);
  }

  // What the record holds was received: never a digest whose bytes the service lacks.
  void expectRecordReceived() {
    const auto stored = storedDigests();
    for (const auto& digest : record().sha256s) EXPECT_TRUE(stored.contains(digest)) << digest;
  }

  // After the first import (and its refresh, or a restart): every photograph whose bytes the
  // service lacks is shown. Then the second import, after which all bytes are there and nothing
  // the service received is left to send. Prints the row.
  void secondImportSendsTheRest(const char* failure) {
    const auto stored = storedDigests();
    const auto shownAfterRefresh = shown();
    for (const auto& name : names) {
      EXPECT_TRUE(stored.contains(digests.at(name)) || shownAfterRefresh.contains(name)) << name;
    }
    expectRecordReceived();

    const std::size_t before = captures.storedObjects().size();
    ASSERT_NO_FATAL_FAILURE(importShown());
    const std::size_t sent = captures.storedObjects().size() - before;
    EXPECT_EQ(storedDigests(), distinctDigests());
    expectRecordReceived();
    // Shown still: only what reached the service while the app never saw it confirmed.
    const auto shownAfterSecond = shown();
    for (const auto& name : shownAfterSecond) {
      EXPECT_TRUE(stored.contains(digests.at(name))) << name;
    }
    std::printf("| %s | %zu | %zu | %zu |\n", failure, shownAfterRefresh.size(), sent, shownAfterSecond.size());
  }

  // Runs an import of every photograph in a process of its own, which the service kills when the
  // `killAt`-th PUT or registration arrives. A PUT it was killed at is not kept, nor any after it
  // until the test accepts uploads again: a PUT the process had sent whole may still be handled
  // after it died.
  void importInAProcessKilledAt(int killAt, KillAt at = KillAt::put) {
    struct Killing {
      std::mutex mutex;
      int arrivals = 0;
      pid_t child = 0;
    };
    auto killing = std::make_shared<Killing>();
    if (at == KillAt::put) {
      captures.onStorageUpload([this, killing, killAt] {
        std::lock_guard lock(killing->mutex);
        const int arrival = ++killing->arrivals;
        if (arrival < killAt) return true;
        if (arrival == killAt) ::kill(killing->child, SIGKILL);
        return uploadsAccepted.load();
      });
    } else {
      captures.onRegistration([killing, killAt](int registration) {
        std::lock_guard lock(killing->mutex);
        if (registration == killAt) ::kill(killing->child, SIGKILL);
      });
    }
    std::vector<std::string> arguments = {ORVALE_IMPORT_CHILD,    service.baseURL(),    pictures.path().string(),
                                          work.path().string(),   records().string(),   kFailureRoadConnection,
                                          kFailureRoadRepository, kFailureRoadShelfmark};
    arguments.insert(arguments.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    {
      // Held so that no PUT reaches the hook before it knows whom to kill.
      std::lock_guard lock(killing->mutex);
      ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      killing->child = pid;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended on its own";
    ASSERT_EQ(service.requestsTo("/api/captures/batch").size(), at == KillAt::put ? 1u : std::size_t(killAt));
    expectNoBytesSentTwiceSince(0);
  }

  // Before `captures`, whose storage hook reads it until the fixture ends.
  std::atomic<bool> uploadsAccepted{false};
  orvale::testkit::FakeCatalogue catalogue{service};
  orvale::testkit::FakeCaptures captures{service};
  orvale::testkit::TemporaryFolder pictures, work;
  std::vector<std::string> names;
  std::map<std::string, std::string> digests;  // file name -> SHA-256
};

TEST_F(MediaImportFailureRoad, APutAnswered500LeavesTheRestShownAndTheSecondImportSendsThem) {
  ASSERT_NO_FATAL_FAILURE(openImport());
  ASSERT_EQ(shown().size(), static_cast<std::size_t>(kFailureRoadPhotographs));
  captures.failStorageUpload(2, 500);
  ASSERT_NO_FATAL_FAILURE(importShown());
  EXPECT_LT(storedDigests().size(), static_cast<std::size_t>(kFailureRoadPhotographs));
  EXPECT_FALSE(shown().empty());
  secondImportSendsTheRest("a PUT answered 500");
  EXPECT_TRUE(shown().empty());
}

TEST_F(MediaImportFailureRoad, APutAnswered403LeavesTheRestShownAndTheSecondImportSendsThem) {
  ASSERT_NO_FATAL_FAILURE(openImport());
  captures.failStorageUpload(2, 403);
  ASSERT_NO_FATAL_FAILURE(importShown());
  EXPECT_FALSE(shown().empty());
  secondImportSendsTheRest("a PUT answered 403");
  EXPECT_TRUE(shown().empty());
}

TEST_F(MediaImportFailureRoad, EveryPutFailingLeavesAllShownAndTheSecondImportSendsThem) {
  ASSERT_NO_FATAL_FAILURE(openImport());
  std::atomic<bool> failing{true};
  captures.onStorageUpload([&] { return !failing.load(); });
  ASSERT_NO_FATAL_FAILURE(importShown());
  EXPECT_TRUE(storedDigests().empty());
  EXPECT_EQ(shown().size(), static_cast<std::size_t>(kFailureRoadPhotographs));
  failing = false;
  secondImportSendsTheRest("every PUT failing");
  EXPECT_TRUE(shown().empty());
}

TEST_F(MediaImportFailureRoad, AKillAfterTheRegistrationLeavesAllShownAtRestartAndTheSecondImportSendsThem) {
  ASSERT_NO_FATAL_FAILURE(importInAProcessKilledAt(1));
  EXPECT_TRUE(storedDigests().empty());
  ASSERT_NO_FATAL_FAILURE(openImport());
  EXPECT_EQ(shown().size(), static_cast<std::size_t>(kFailureRoadPhotographs));
  uploadsAccepted = true;
  secondImportSendsTheRest("a kill after the registration");
  EXPECT_TRUE(shown().empty());
}

TEST_F(MediaImportFailureRoad, AKillDuringTheUploadsLeavesAllShownAtRestartAndTheSecondImportSendsTheRest) {
  // Two PUTs reach storage; the process dies while the third is on its way.
  ASSERT_NO_FATAL_FAILURE(importInAProcessKilledAt(3));
  EXPECT_EQ(storedDigests().size(), 2u);
  ASSERT_NO_FATAL_FAILURE(openImport());
  // The app never saw those two confirmed: all eight are shown.
  EXPECT_EQ(shown().size(), static_cast<std::size_t>(kFailureRoadPhotographs));
  uploadsAccepted = true;
  secondImportSendsTheRest("a kill before a PUT completes");
}

TEST_F(MediaImportFailureRoad, AKillAtTheNextRegistrationLeavesTheBatchBeforeItRecordedAndHidden) {
  // A ninth photograph makes a second batch; the process dies when its registration arrives,
  // after every upload of the first batch was confirmed.
  addPhotograph(kFailureRoadPhotographs);
  ASSERT_NO_FATAL_FAILURE(importInAProcessKilledAt(2, KillAt::registration));
  const std::vector<std::string> firstBatch(names.begin(), names.begin() + kFailureRoadPhotographs);
  std::set<std::string> confirmedDigests;
  for (const auto& name : firstBatch) confirmedDigests.insert(digests.at(name));
  EXPECT_EQ(record().sha256s, confirmedDigests);
  EXPECT_EQ(record().localIdentifiers, std::set<std::string>(firstBatch.begin(), firstBatch.end()));
  ASSERT_NO_FATAL_FAILURE(openImport());
  EXPECT_EQ(shown(), std::set<std::string>{names.back()});
  secondImportSendsTheRest("a kill at the next registration");
  EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace orvale::app
