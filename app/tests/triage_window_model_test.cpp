/*
 * Tests the triage window model, which takes a media import request, asks for photo library access
 * off the main thread, loads the photographs, hides those already imported and imports a selection
 * through a pipeline. TriageWindowHarness wires the model to a fake library, a fake catalogue
 * service, a manual timer and a queue of off-main-thread work that runs only when a test calls run
 * or runAll, so each test can check state between a synchronous call and its queued follow-up.
 * RecordingTriagePipeline stands in for the upload pipeline, and some tests swap in a real one
 * over temporary folders. Two harnesses sharing one RunningImports model a window closed during an
 * import and another that joins it; the remaining tests check the pure text helpers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <clocale>
#include <condition_variable>
#include <fstream>
#include <locale>
#include <mutex>
#include <set>
#include <tuple>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "platform/settings_store.hpp"
#include "temp_folder.hpp"
#include "triage/photo_services.hpp"
#include "triage/triage_window_model.hpp"
#include "triage_test_support.hpp"
#include "upload_pipeline_harness.hpp"

namespace orvale::app {
namespace {

using namespace testkit;
using WindowPhase = UploadPipeline::Phase;
using FooterTone = TriageFooterView::Tone;

// Builds a request with no item id, an empty label and "Abbey" as repository. Tests vary the
// connection id so a switch between requests can be told apart; with the default shelfmark the
// header reads "Abbey, MS 1", as the HeaderTitle cases show.
shellcore::MediaImportRequest windowRequest(std::string connectionId, std::optional<std::string> shelfmark = "MS 1") {
  // Field order is connection id, item id, label, repository, shelfmark, the same order
  // HeaderTitle uses when it builds requests.
  return shellcore::MediaImportRequest{std::move(connectionId), std::nullopt, "", "Abbey", std::move(shelfmark)};
}

// Records every run and answers the exclusion query with what its runs imported.
class RecordingTriagePipeline final : public TriageImportPipeline {
 public:
  // The arguments of one run, kept so tests can check that the selection, target and client were
  // taken at the press.
  struct RunCall {
    std::vector<std::string> identifiers;
    UploadTarget target;
    std::shared_ptr<api::OrvaleClient> client;
  };

  // The window watches this observable; run and show are the only ways a test moves it.
  const Observable<WindowPhase>& phase() const override { return phase_; }
  // Runs synchronously on whichever thread drains the queued work, and ignores the stop token.
  // Example: with outcome finished(1, 0, 1) and identifiers {p0, p2}, the loop below starts at 1,
  // so only p2 enters imported and p0 shows again afterwards.
  void run(const std::vector<std::string>& identifiers, const UploadTarget& target,
           std::shared_ptr<api::OrvaleClient> client, std::stop_token) override {
    runs.push_back({identifiers, target, std::move(client)});
    // The first `outcome.failed` photographs fail; the others are recorded.
    for (std::size_t i = static_cast<std::size_t>(outcome.failed); i < identifiers.size(); ++i)
      imported.insert(identifiers[i]);
    // Lets a test make recordWritable false only after a run has ended, which the window turns
    // into kRecordUnwritable.
    if (breaksRecord) writable = false;
    // Publishing the outcome last means a window that reacts to the finished phase by querying
    // exclusions already sees the updated imported set and writable flag.
    phase_.set(outcome);
  }
  // What a run posts while it goes on.
  void show(WindowPhase phase) { phase_.set(std::move(phase)); }
  bool recordWritable() const override { return writable; }
  // Answers every target with the same set; the queried target is logged so tests can assert which
  // request asked. The log is mutable because this override is const.
  std::unordered_set<std::string> importedIdentifiers(const UploadTarget& target, api::OrvaleClient&) const override {
    exclusionQueries.push_back(target);
    return imported;
  }

  // Read as imported, duplicates, failed, as FinishedTexts shows; with zero failed, every
  // identifier of a run is recorded.
  WindowPhase outcome = WindowPhase::finished(1, 0, 0);
  bool writable = true;
  // The record cannot be written once a run has ended (its merges failed).
  bool breaksRecord = false;
  std::vector<RunCall> runs;
  std::unordered_set<std::string> imported;
  mutable std::vector<UploadTarget> exclusionQueries;

 private:
  // Starts idle, so the footer shows the selected count until a run begins.
  Observable<WindowPhase> phase_{WindowPhase::idle()};
};

// A window model over a fake library and a fake catalogue; its work waits until the test runs it.
struct TriageWindowHarness {
  orvale::testkit::FakeService service;
  // Built over the same fake service, so repositories added here are what the window's catalogue
  // listings return.
  orvale::testkit::FakeCatalogue catalogue{service};
  // Shared with the window; tests change authorized, assets and progress on it to steer access,
  // loading and the folder-reading text.
  std::shared_ptr<FakeTriageLibrary> library = std::make_shared<FakeTriageLibrary>();
  // Fires only when a test calls fireAll, so polling of the folder's reading progress and delayed
  // reloads advance step by step.
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  std::shared_ptr<RecordingTriagePipeline> pipeline = std::make_shared<RecordingTriagePipeline>();
  // Holds the window's off-main-thread jobs; nothing loads, queries or uploads until the test
  // drains it.
  QueuedWork work;
  // A fixed clock, one day after the photographs, from which the window picks the day it shows.
  Date now = utcDate(2024, 5, 10, 15, 0);
  // Every makeClient call appends here, so tests can count the clients made by a start, a switch
  // or an import.
  std::vector<std::shared_ptr<api::OrvaleClient>> clients;
  // Appended before the failure check, so folders that fail to be used are listed too.
  std::vector<std::filesystem::path> foldersUsed;
  bool folderFails = false;
  // When set, a chosen folder is kept through them (the settings included) before it is used.
  std::shared_ptr<PhotoServices> services;
  bool pipelineFails = false;
  // When set, the window imports through it instead of the recording pipeline.
  std::shared_ptr<TriageImportPipeline> realPipeline;
  // Its token is the window's quit signal; QuitEndsAnImport requests a stop on it to end a running
  // import.
  std::stop_source quit;
  std::shared_ptr<TriageWindowModel> window;

  // A null running means this window shares no RunningImports with others. The four assets are a
  // minute apart, which groups them into one session.
  explicit TriageWindowHarness(shellcore::MediaImportRequest request = windowRequest("conn"),
                               std::shared_ptr<RunningImports> running = nullptr) {
    // Four photographs of the day before, a minute apart.
    for (int i = 0; i < 4; ++i)
      library->assets.push_back(triageAsset("p" + std::to_string(i), utcDate(2024, 5, 9, 10, i)));
    // loadExclusions is left empty, and the hidden photographs in these tests come from the
    // pipeline's importedIdentifiers answer.
    window = TriageWindowModel::make(std::move(request),
                                     TriageWindowServices{
                                         .environment = {.library = library,
                                                         .offMainThread = work.executor(),
                                                         .now = [this] { return now; },
                                                         .calendar = *photos::Calendar::inTimeZone("UTC"),
                                                         .timer = timer,
                                                         .loadExclusions = {}},
                                         .makeClient =
                                             [this] {
                                               // Each client talks to the fake service with a fixed
                                               // token, so its requests appear in
                                               // service.requests() for later assertions.
                                               clients.push_back(std::make_shared<api::OrvaleClient>(
                                                   service.baseURL(), api::OrvaleClientSurface::macos,
                                                   [] { return std::optional<std::string>("tok"); }));
                                               return clients.back();
                                             },
                                         .makePipeline = [this]() -> std::shared_ptr<TriageImportPipeline> {
                                           // Stands for a pipeline whose folders cannot be made;
                                           // the window still shows photographs but reports
                                           // kRecordUnwritable.
                                           if (pipelineFails)
                                             throw std::filesystem::filesystem_error("mkdir", std::error_code());
                                           // A real pipeline, when a test sets one, takes
                                           // precedence over the recording one.
                                           return realPipeline ? realPipeline : pipeline;
                                         },
                                         .useFolder =
                                             [this](const std::filesystem::path& folder) {
                                               foldersUsed.push_back(folder);
                                               // Thrown before access is granted, so the library
                                               // stays unauthorized and the window returns to
                                               // noAccess with kFolderUnusable.
                                               if (folderFails) throw std::runtime_error("index unreadable");
                                               // PhotoServices may throw here when the settings
                                               // cannot be saved; the window reports that as
                                               // kSettingsUnsaved, and access again stays refused.
                                               if (services) services->useFolder(folder);
                                               // Granting access only after a folder was used lets
                                               // the reload that follows reach the full page.
                                               library->authorized = true;
                                             },
                                         .quit = quit.get_token(),
                                         .running = std::move(running),
                                     });
  }

  // The selection, target, client, status line and filters all live in this model, owned by the
  // window.
  LibrarySelectionModel& model() { return window->model(); }

  // Started and loaded with access.
  void open() {
    // start makes the client and target synchronously; draining the queue then answers access,
    // loads exclusions and fetches the photographs.
    window->start();
    work.runAll();
  }

  // Ids in the order the model displays them, so tests compare both membership and order.
  std::vector<std::string> displayedIds() {
    std::vector<std::string> ids;
    for (const auto& asset : model().displayedAssets().get()) ids.push_back(asset.localIdentifier);
    return ids;
  }

  // Counts GET listings of repositories whose query names the connection; only how many there are
  // matters, so the path is pushed as a placeholder.
  std::vector<std::string> listingsOf(const std::string& connectionId) {
    std::vector<std::string> listed;
    for (const auto& r : service.requests())
      if (r.method == "GET" && r.path == "/api/catalogue/repositories" &&
          r.target.find("connection_id=" + connectionId) != std::string::npos)
        listed.push_back(r.path);
    return listed;
  }
};

// The label wins when set; otherwise repository and shelfmark are joined with ", ", and empty
// strings count as absent, falling back to "Import media".
TEST(TriageWindowModel, HeaderTitle) {
  struct Case {
    const char* name;
    std::string label;
    std::optional<std::string> repository, shelfmark;
    std::string title;
  };
  const Case cases[] = {
      {"label wins", "Psalter of Abbey", "Abbey", "MS 1", "Psalter of Abbey"},
      {"repository only", "", "Abbey", std::nullopt, "Abbey"},
      {"shelfmark only", "", std::nullopt, "MS 1", "MS 1"},
      {"both", "", "Abbey", "MS 1", "Abbey, MS 1"},
      {"empty repository and shelfmark", "", "", "", "Import media"},
      {"nothing", "", std::nullopt, std::nullopt, "Import media"},
  };
  for (const auto& c : cases) {
    // The item id never shows in the title, so one value serves every case.
    EXPECT_EQ(triageHeaderTitle(shellcore::MediaImportRequest{"conn", "ITEM1", c.label, c.repository, c.shelfmark}),
              c.title)
        << c.name;
  }
}

// Checks the split between start's synchronous work and what waits in the queue.
TEST(TriageWindowModel, StartSetsClientAndTargetBeforeTheAccessAnswerThenLoads) {
  TriageWindowHarness harness(shellcore::MediaImportRequest{"conn", "ITEM1", "Label", "Abbey", "MS 1"});
  harness.window->start();
  // Nothing has run off the main thread yet: the answer is still out.
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::asking);
  ASSERT_EQ(harness.clients.size(), 1u);
  EXPECT_EQ(harness.model().client(), harness.clients[0]);
  EXPECT_EQ(harness.model().target(), (UploadTarget{"conn", "ITEM1", "Abbey", "MS 1"}));
  EXPECT_EQ(harness.window->pipeline().get(), nullptr);

  // Draining the queue answers access, makes the pipeline, queries exclusions and loads the
  // photographs.
  harness.work.runAll();
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::full);
  EXPECT_EQ(harness.window->pipeline().get(), harness.pipeline);
  // The imported record was asked for the request's target, and the window went to the photographs' day.
  ASSERT_FALSE(harness.pipeline->exclusionQueries.empty());
  EXPECT_EQ(harness.pipeline->exclusionQueries[0], (UploadTarget{"conn", "ITEM1", "Abbey", "MS 1"}));
  // The window's day moved to midnight of the photographs' day, one day before the harness's
  // clock.
  EXPECT_EQ(harness.model().from().get(), utcDate(2024, 5, 9));
  EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"p0", "p1", "p2", "p3"}));
}

TEST(TriageWindowModel, UntilTheFirstPhotographsArriveTheWindowSaysHowFarTheFolderIsRead) {
  TriageWindowHarness harness;
  harness.window->start();
  EXPECT_EQ(harness.window->folderReading().get(), std::nullopt) << "before access is known";
  // Runs only the first queued job, the access answer, so the first load is left waiting while
  // progress is reported.
  harness.work.run(0);  // access granted: the first load waits for the folder's index
  ASSERT_EQ(harness.window->page(), TriageWindowModel::Page::full);
  // After access but before any reading pass, the window shows an empty progress rather than
  // nothing.
  EXPECT_EQ(harness.window->folderReading().get(), photos::IndexProgress{});

  // What the pass says, as often as the window asks; between passes, nothing yet.
  const std::optional<photos::IndexProgress> said[] = {photos::IndexProgress{0, 0}, photos::IndexProgress{120, 4000},
                                                       std::nullopt, photos::IndexProgress{4000, 4000}};
  // Each fire polls the library once and re-arms the timer while the load waits; a pass that says
  // nothing shows as empty progress, not as no reading at all.
  for (const auto& progress : said) {
    harness.library->progress = progress;
    ASSERT_EQ(harness.timer->pending(), 1) << "the window stopped asking while the load still waits";
    harness.timer->fireAll();
    EXPECT_EQ(harness.window->folderReading().get(), progress.value_or(photos::IndexProgress{}));
  }

  // Once the load has run, the reading text goes away and the timer is not armed again.
  harness.work.runAll();
  EXPECT_EQ(harness.displayedIds().size(), 4u);
  EXPECT_EQ(harness.window->folderReading().get(), std::nullopt) << "after the first photographs arrived";
  EXPECT_EQ(harness.timer->pending(), 0) << "still asking the library";
}

// With access refused, no reading text shows and no polling timer is armed.
TEST(TriageWindowModel, ARefusedFolderIsNotSaidToBeRead) {
  TriageWindowHarness harness;
  harness.library->authorized = false;
  harness.open();
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::noAccess);
  EXPECT_EQ(harness.window->folderReading().get(), std::nullopt);
  EXPECT_EQ(harness.timer->pending(), 0);
}

// A zero total shows no count, a total of 1 takes the singular, anything else the plural; counts
// are printed without grouping separators.
TEST(TriageWindowModel, FolderReadingTexts) {
  struct Case {
    photos::IndexProgress progress;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0}, "Reading your picture folder…"},
      {{0, 1}, "Reading your picture folder… 0 of 1 photograph or video"},
      {{120, 40000}, "Reading your picture folder… 120 of 40000 photographs and videos"},
      {{2, 2}, "Reading your picture folder… 2 of 2 photographs and videos"},
  };
  for (const auto& c : cases) EXPECT_EQ(folderReadingText(c.progress), c.text);
}

// p1 is in the pipeline's imported set, so it is filtered from the display while the others keep
// their order.
TEST(TriageWindowModel, ImportedPhotographsStayHidden) {
  TriageWindowHarness harness;
  harness.pipeline->imported = {"p1"};
  harness.open();
  EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"p0", "p2", "p3"}));
}

// A refused library is never fetched, yet the client and target are already set, so catalogue work
// can go on.
TEST(TriageWindowModel, RefusedAccessShowsTheNoAccessPageAndAChosenFolderLoads) {
  TriageWindowHarness harness;
  harness.library->authorized = false;
  harness.open();
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::noAccess);
  EXPECT_TRUE(harness.library->windowFetches.empty());
  EXPECT_EQ(harness.library->recentFetches, 0);
  EXPECT_NE(harness.model().client(), nullptr);
  EXPECT_EQ(harness.model().target(), uploadTargetOf(windowRequest("conn")));

  // A folder that cannot be used says so and leaves the page as it was.
  harness.folderFails = true;
  // chooseFolder shows the asking page synchronously; the folder is only used when the queued job
  // runs.
  harness.window->chooseFolder("/srv/unusable");
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::asking);
  harness.work.runAll();
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::noAccess);
  EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kFolderUnusable));

  harness.folderFails = false;
  harness.window->chooseFolder("/srv/pictures");
  harness.work.runAll();
  // Both attempts reached useFolder, the failing one included.
  EXPECT_EQ(harness.foldersUsed, (std::vector<std::filesystem::path>{"/srv/unusable", "/srv/pictures"}));
  EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::full);
  // The complaint about the first folder has given way to the grouping summary.
  EXPECT_EQ(harness.model().statusMessage().get(), "4 photograph(s) in 1 session.");
  EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"p0", "p1", "p2", "p3"}));
}

// Settings that cannot be saved are not a folder that cannot be opened: the window says which,
// and the log names the settings file and the error. Tests run as root, whom no mode stops: the
// settings are made unreadable by their shape.
TEST(TriageWindowModel, AFolderWhoseSettingsCannotBeSavedSaysSoAndLogsWhy) {
  // Each case shapes the settings path before the folder is chosen; failure holds the verb,
  // whether the logged path is the settings folder, and the errno.
  const struct {
    const char* name;
    void (*shape)(const std::filesystem::path& settings);
    // What failed and on which path (the settings file or its folder), with the error; none
    // when the settings can be saved.
    std::optional<std::tuple<const char*, bool, int>> failure;
  } cases[] = {
      {"a folder where the settings file belongs",
       [](const auto& settings) { std::filesystem::create_directories(settings); }, std::tuple{"read", false, EISDIR}},
      {"a file where the settings folder belongs",
       [](const auto& settings) {
         // Makes the temporary root, then writes a regular file at the config folder's path, so
         // creating that folder fails with ENOTDIR.
         std::filesystem::create_directories(settings.parent_path().parent_path());
         std::ofstream(settings.parent_path()) << "not a folder";
       },
       std::tuple{"create", true, ENOTDIR}},
      {"settings that can be saved", [](const auto&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh temporary tree per case keeps one case's shape from leaking into the next.
    testkit::TempFolder temp;
    const auto pictures = temp.path() / "Pictures";
    std::filesystem::create_directories(pictures);
    const auto settings = temp.path() / "config" / "settings.json";
    c.shape(settings);
    auto log = std::make_shared<base::RecordingLogSink>();
    TriageWindowHarness harness;
    // With services set, the harness's useFolder passes the chosen folder through PhotoServices,
    // which saves it to the settings file.
    harness.services =
        std::make_shared<PhotoServices>(PhotoServiceFolders{.root = {},
                                                            .indexDatabase = temp.path() / "index.sqlite",
                                                            .editsFolder = temp.path() / "edits",
                                                            .importedRecord = temp.path() / "imported",
                                                            .settingsFile = settings},
                                        "app.orvale.Test", log);
    // Refused access makes chooseFolder the only way to a loaded page.
    harness.library->authorized = false;
    harness.open();

    harness.window->chooseFolder(pictures);
    harness.work.runAll();
    // Only lines in the PhotoServices category are checked, so other logging does not count.
    const auto lines = log->linesIn(PhotoServices::kLogCategory);
    if (!c.failure) {
      EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::full);
      EXPECT_EQ(harness.model().statusMessage().get(), "4 photograph(s) in 1 session.");
      EXPECT_TRUE(lines.empty());
      // On success the chosen folder is read back from the settings file under kFolderKey.
      EXPECT_EQ(SettingsStore(settings).string(PhotoServices::kFolderKey), pictures.string());
      continue;
    }
    const auto& [verb, folder, error] = *c.failure;
    EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::noAccess);
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kSettingsUnsaved));
    ASSERT_EQ(lines.size(), 1u);
    // Example: the file-as-folder case logs "Could not create" followed by the config folder's
    // path and the text for ENOTDIR.
    EXPECT_EQ(lines[0].message, "The picture folder " + pictures.string() + " was not kept: Could not " + verb + " " +
                                    (folder ? settings.parent_path() : settings).string() + ": " +
                                    std::generic_category().message(error));
  }
}

// Tests run as root, whom a read-only mode does not stop: the data folder is a regular file
// here, so the record's folder can be made by no one.
TEST(TriageWindowModel, AnUnwritableRecordShowsThePhotographsButImportsNothing) {
  testkit::TempFolder temp;
  // A regular file where the data folder belongs, so the record folder beneath it can never be
  // created.
  std::ofstream(temp.path() / "data") << "a file where the data folder should be";
  const struct {
    const char* name;
    bool pipelineFails;
    std::shared_ptr<TriageImportPipeline> pipeline;
  } cases[] = {
      {"no pipeline can be made", true, nullptr},
      {"data folder is a file", false,
       triageImportPipeline(UploadPipeline::create(
           {.library = nullptr, .record = {.directory = temp.path() / "data" / "orvale" / "imported"}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageWindowHarness harness;
    harness.pipelineFails = c.pipelineFails;
    harness.realPipeline = c.pipeline;
    harness.open();
    // The photographs still show; only importing is refused.
    EXPECT_EQ(harness.window->page(), TriageWindowModel::Page::full);
    EXPECT_EQ(harness.displayedIds().size(), 4u);
    EXPECT_EQ(harness.window->recordProblem().get(), std::string(TriageWindowModel::kRecordUnwritable));
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable));
    harness.model().setSelection({"p0"});
    EXPECT_FALSE(harness.window->canImport());
    // Pressing Import with the record unwritable starts nothing.
    harness.window->importSelected();
    EXPECT_FALSE(harness.window->importing().get());

    // Whatever regroups the photographs, the reason Import is disabled stays in the status line.
    harness.model().applyPreset(TimeWindowPreset::last7Days);
    harness.timer->fireAll();
    harness.work.runAll();
    EXPECT_EQ(harness.displayedIds().size(), 4u);
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable))
        << "after a wider time window";
    // setGapMinutes regroups synchronously; the unwritable reason replaces the grouping summary.
    harness.model().setGapMinutes(5);
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable))
        << "after a new session gap";
    // A catalogue action's own message still shows; the next regrouping brings the reason back.
    harness.model().setStatusMessage("Created Abbey.");
    harness.model().setRadiusKm(2);
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable));
    EXPECT_FALSE(harness.window->canImport());
  }
}

// A record or journal that cannot be read just now (an I/O error) says nothing of what it holds:
// those photographs show again, and Import waits until the file can be read, at the next start
// or switch of connection. A connection whose files can be read imports meanwhile.
TEST(TriageWindowModel, AnUnreadableRecordOrJournalDisablesImportWithItsReason) {
  // failing names the file whose opens fail, inside the records folder.
  const struct {
    const char* name;
    const char* failing;  // the file whose opens fail
    std::vector<std::string> shown;
  } cases[] = {
      {"record", "conn.json", {"p0", "p1", "p2", "p3"}},
      {"journal", "conn.json.journal", {"p1", "p2", "p3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempFolder temp;
    const auto records = temp.path() / "imported";
    // p0 in the record, p1 in the journal beside it.
    const ImportedCache writer({.directory = records});
    ASSERT_TRUE(writer.replace("conn", {{}, {"p0"}}));
    writer.merge("conn", {}, {"p1"});
    // Shared with the opener below, so the test can make the file readable later without building
    // a new pipeline.
    auto failing = std::make_shared<bool>(true);
    TriageWindowHarness harness;
    harness.realPipeline = triageImportPipeline(UploadPipeline::create(
        {.library = nullptr,
         .record = {.directory = records,
                    .openRecord = [failing, path = records / c.failing](const std::filesystem::path& file) {
                      if (*failing && file == path) {
                        errno = EIO;
                        return -1;
                      }
                      return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    }}}));
    harness.open();
    EXPECT_EQ(harness.displayedIds(), c.shown);
    EXPECT_EQ(harness.window->recordProblem().get(), std::string(TriageWindowModel::kRecordUnreadable));
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnreadable));
    harness.model().setSelection({"p2"});
    EXPECT_FALSE(harness.window->canImport());
    harness.model().setGapMinutes(5);
    EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnreadable));

    // Another connection's record can be read: its photographs can be imported.
    harness.window->receive(windowRequest("other"));
    harness.work.runAll();
    EXPECT_EQ(harness.window->recordProblem().get(), std::nullopt);
    harness.model().setSelection({"p2"});
    EXPECT_TRUE(harness.window->canImport());
    // Coming back re-reads this connection's files, which still fail, so Import is off again.
    harness.window->receive(windowRequest("conn"));
    harness.work.runAll();
    harness.model().setSelection({"p2"});
    EXPECT_FALSE(harness.window->canImport());

    // Readable again: both hide what they hold, and Import is back.
    *failing = false;
    harness.window->receive(windowRequest("other"));
    harness.work.runAll();
    harness.window->receive(windowRequest("conn"));
    harness.work.runAll();
    EXPECT_EQ(harness.window->recordProblem().get(), std::nullopt);
    // p0 from the record and p1 from the journal are both hidden again.
    EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"p2", "p3"}));
    harness.model().setSelection({"p2"});
    EXPECT_TRUE(harness.window->canImport());
  }
}

TEST(TriageWindowModel, ARecordThatFailsDuringAnImportDisablesTheNextUntilItCanBeWritten) {
  TriageWindowHarness harness;
  harness.open();
  EXPECT_EQ(harness.window->recordProblem().get(), std::nullopt);
  // The run succeeds but leaves the record unwritable, as when its merges fail.
  harness.pipeline->breaksRecord = true;
  harness.model().setSelection({"p0"});
  harness.window->importSelected();
  harness.work.runAll();
  EXPECT_FALSE(harness.window->importing().get());
  EXPECT_EQ(harness.window->recordProblem().get(), std::string(TriageWindowModel::kRecordUnwritable));
  EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable));
  harness.model().setSelection({"p1"});
  EXPECT_FALSE(harness.window->canImport());

  // Still unwritable after a switch to another request; writable again at the next start.
  harness.window->receive(windowRequest("other"));
  harness.work.runAll();
  EXPECT_EQ(harness.model().statusMessage().get(), std::string(TriageWindowModel::kRecordUnwritable));
  harness.pipeline->breaksRecord = false;
  // Both flags are reset so the next start finds the record writable and the next run leaves it
  // so.
  harness.pipeline->writable = true;
  harness.window->start();
  harness.work.runAll();
  harness.model().setSelection({"p1"});
  EXPECT_TRUE(harness.window->canImport());
  // Writable again: regrouping says what it found.
  harness.model().setGapMinutes(5);
  // Three remain because the first run imported p0.
  EXPECT_EQ(harness.model().statusMessage().get(), "3 photograph(s) in 1 session.");
}

// TriageFooterState holds phase, selected count, needsAssignment, destination and whether Import
// was pressed but not yet running. The button is enabled only when idle, with a non-zero count, no
// assignment needed and no press pending.
TEST(TriageWindowModel, FooterTexts) {
  struct Case {
    const char* name;
    TriageFooterState state;
    std::string phaseText;
    std::string buttonTitle;
    bool enabled;
  };
  const auto idle = WindowPhase::idle();
  const auto running = WindowPhase::running(2, 8, "uploading");
  const Case cases[] = {
      {"nothing selected", {idle, 0, false, "Abbey MS 1", false}, "0 selected", "Import 0 photographs", false},
      {"two to import", {idle, 2, false, "Abbey MS 1", false}, "2 selected", "Import 2 photographs", true},
      {"running", {running, 2, false, "Abbey MS 1", false}, "uploading", "Import 2 photographs", false},
      {"needs a manuscript", {idle, 2, true, "", false}, "2 selected", "Import 2 photographs", false},
      {"pressed, not yet running", {idle, 2, false, "Abbey MS 1", true}, "2 selected", "Import 2 photographs", false},
  };
  for (const auto& c : cases) {
    const auto view = triageFooterView(c.state);
    EXPECT_EQ(view.phaseText, c.phaseText) << c.name;
    EXPECT_EQ(view.buttonTitle, c.buttonTitle) << c.name;
    EXPECT_EQ(view.buttonEnabled, c.enabled) << c.name;
    EXPECT_EQ(view.hintNeedsAssignment, c.state.needsAssignment) << c.name;
    // The hint is the needs-assignment text or "→ " followed by the destination.
    EXPECT_EQ(view.hint, c.state.needsAssignment ? kNeedsAssignmentHint : "→ Abbey MS 1") << c.name;
  }
  // running(2, 8) gives progress 2 / 8 = 0.25; an idle phase has no progress.
  EXPECT_EQ(triageFooterView({running, 2, false, "", false}).progress, 0.25);
  EXPECT_EQ(triageFooterView({idle, 2, false, "", false}).progress, std::nullopt);
  // A failed phase takes the failure tone whatever the counts.
  EXPECT_EQ(triageFooterView({WindowPhase::failedWith("No connection."), 0, false, "", false}).phaseTone,
            FooterTone::failure);
}

// Duplicates and failures are added only when non-zero; any failure turns the tone to attention,
// while duplicates alone stay good.
TEST(TriageWindowModel, FinishedTexts) {
  struct Case {
    std::int64_t imported, duplicates, failed;
    std::string text;
    FooterTone tone;
  };
  const Case cases[] = {
      {12, 0, 0, "Imported 12", FooterTone::good},
      {0, 3, 0, "Imported 0, 3 already there", FooterTone::good},
      {5, 2, 1, "Imported 5, 2 already there, 1 failed", FooterTone::attention},
      {4, 0, 2, "Imported 4, 2 failed", FooterTone::attention},
      {12000, 0, 0, "Imported 12000", FooterTone::good},
  };
  for (const auto& c : cases) {
    const auto view =
        triageFooterView({WindowPhase::finished(c.imported, c.duplicates, c.failed), 0, false, "", false});
    EXPECT_EQ(view.phaseText, c.text);
    EXPECT_EQ(view.phaseTone, c.tone) << c.text;
  }
}

// The count is the selected photographs that are displayed: of p0, p2 and "gone", two.
TEST(TriageWindowModel, TheButtonCountsOnlyDisplayedSelectedPhotographs) {
  TriageWindowHarness harness;
  harness.open();
  EXPECT_EQ(harness.window->footer().buttonTitle, "Import 0 photographs");
  EXPECT_EQ(harness.window->footer().phaseText, "0 selected");
  // "gone" is selected but not on display (filtered away meanwhile).
  harness.model().setSelection({"p0", "p2", "gone"});
  const auto footer = harness.window->footer();
  EXPECT_EQ(footer.buttonTitle, "Import 2 photographs");
  EXPECT_EQ(footer.phaseText, "2 selected");
  EXPECT_TRUE(footer.buttonEnabled);
}

// Expects the run to receive p0, p2 although they were selected as p2, p0.
TEST(TriageWindowModel, ImportTakesSelectionAndTargetAtThePressAndFollowsUpAfterFailures) {
  TriageWindowHarness harness;
  harness.open();
  harness.pipeline->outcome = WindowPhase::finished(1, 0, 1);
  harness.model().setSelection({"p2", "p0"});
  const auto queriesBefore = harness.pipeline->exclusionQueries.size();
  const auto fetchesBefore = harness.library->windowFetches.size();

  harness.window->importSelected();
  // importing turns on at the press, before the queued run, which keeps a second press from
  // sending anything.
  EXPECT_TRUE(harness.window->importing().get());
  EXPECT_FALSE(harness.window->canImport());
  // Changes after the press do not reach this import, and a second press sends nothing.
  harness.model().setSelection({"p3"});
  // Selection and assignment changes after the press do not alter the target or identifiers
  // already taken.
  harness.model().setAssignment(api::CatalogueManuscriptRow{});
  harness.window->importSelected();
  harness.work.runAll();

  ASSERT_EQ(harness.pipeline->runs.size(), 1u);
  const auto& run = harness.pipeline->runs[0];
  EXPECT_EQ(run.identifiers, (std::vector<std::string>{"p0", "p2"}));
  EXPECT_EQ(run.target, uploadTargetOf(windowRequest("conn")));
  // Its own client, not the model's.
  EXPECT_NE(run.client, harness.model().client());
  // p0 failed, p2 was imported: exclusions reloaded, selection emptied, window fetched again.
  EXPECT_EQ(harness.pipeline->exclusionQueries.size(), queriesBefore + 1);
  EXPECT_TRUE(harness.model().selection().get().empty());
  EXPECT_EQ(harness.library->windowFetches.size(), fetchesBefore + 1);
  EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"p0", "p1", "p3"}));
  EXPECT_FALSE(harness.window->importing().get());
  EXPECT_EQ(harness.window->footer().phaseText, "Imported 1, 1 failed");
}

// Quit while a PUT stalls: the transfer is let go and the run returns; what the service confirmed
// before is recorded, the rest stays unconfirmed (in view at the next start). Closing the window
// would not stop it: only the application's quit does.
TEST(TriageWindowModel, QuitEndsAnImportAndRecordsOnlyWhatWasConfirmed) {
  // A real pipeline over its own fixtures with four photographs; their names become the window's
  // asset ids so the pipeline can find them.
  PipelineHarness photos;
  const auto names = photos.photos(4);
  photos.open();
  TriageWindowHarness harness;
  harness.library->assets.clear();
  for (int i = 0; i < 4; ++i) harness.library->assets.push_back(triageAsset(names[i], utcDate(2024, 5, 9, 10, i)));
  harness.realPipeline = triageImportPipeline(photos.pipeline);
  // Hooks the fake service's storage uploads so the test decides each upload's answer.
  orvale::testkit::FakeCaptures captures{harness.service};

  // Guard the state shared with the upload callback, which runs on a different thread from the
  // run.
  std::mutex mutex;
  std::condition_variable ended;
  bool runEnded = false, stallOutlived = false;
  int arrivals = 0;
  captures.onStorageUpload([&] {
    std::unique_lock lock(mutex);
    // The first two uploads are stored; the third requests quit and stalls.
    if (++arrivals <= 2) return true;
    // Stalls until the run has ended: only letting go of this PUT ends it first.
    harness.quit.request_stop();
    // Waits at most kHangGuard for the run to end; a timeout means the run only returned after
    // this upload was released.
    stallOutlived = !ended.wait_for(lock, testkit::kHangGuard, [&] { return runEnded; });
    return false;
  });

  harness.open();
  harness.model().selectAll();
  ASSERT_EQ(harness.model().selection().get().size(), 4u);
  ASSERT_TRUE(harness.window->canImport());
  harness.window->importSelected();
  // runAll returns only when the run has ended, so the flag below is set afterwards.
  harness.work.runAll();  // the run, on this thread
  ASSERT_EQ(harness.service.requestsTo("/api/captures/batch").size(), 1u);
  {
    // Marks the run ended under the lock and wakes the stalled upload.
    std::lock_guard lock(mutex);
    runEnded = true;
  }
  ended.notify_all();
  EXPECT_TRUE(harness.quit.stop_requested());
  EXPECT_FALSE(stallOutlived) << "the run waited for the stalled PUT";

  std::set<std::string> stored;
  // Digests of what the service actually stored, to check the record claims no more than that.
  for (const auto& object : captures.storedObjects()) stored.insert(base::sha256Hex(object.bytes));
  const auto record = photos.record();
  for (const auto& digest : record.sha256s) EXPECT_TRUE(stored.contains(digest)) << digest;
  // At most the two uploads that were answered can be recorded.
  EXPECT_LE(record.sha256s.size(), 2u);
  const auto unconfirmed = photos.pipeline->unconfirmed().read("conn").value();
  // Each photograph is either recorded or left unconfirmed, never both.
  EXPECT_EQ(record.localIdentifiers.size() + unconfirmed.localIdentifiers.size(), 4u);
  for (const auto& name : record.localIdentifiers) EXPECT_FALSE(unconfirmed.localIdentifiers.contains(name));
}

TEST(TriageWindowModel, AnIdleWindowSwitchesToASecondRequestAtOnce) {
  TriageWindowHarness harness;
  // A repository of the first connection, which must not show after the switch.
  const auto abbey = harness.catalogue.addRepository("Abbey", "", "conn");
  harness.open();
  harness.model().setPlaceFilter(photos::PlaceFilter::adHoc("Here", 1, 2));
  harness.model().setSelection({"p1"});
  harness.model().setStatusMessage("Created Abbey.");
  harness.model().setAssignment(api::CatalogueManuscriptRow{});
  const auto clientsBefore = harness.clients.size();

  // An idle window switches synchronously: new header, target and client, and selection, place
  // filter, status and assignment cleared.
  harness.window->receive(windowRequest("other", "MS 9"));
  EXPECT_EQ(harness.window->headerTitle(), "Abbey, MS 9");
  EXPECT_EQ(harness.model().target(), uploadTargetOf(windowRequest("other", "MS 9")));
  ASSERT_EQ(harness.clients.size(), clientsBefore + 1);
  EXPECT_EQ(harness.model().client(), harness.clients.back());
  EXPECT_TRUE(harness.model().selection().get().empty());
  EXPECT_EQ(harness.model().placeFilter().get(), photos::PlaceFilter::all());
  EXPECT_EQ(harness.model().statusMessage().get(), std::nullopt);
  EXPECT_EQ(harness.model().assignment().get(), std::nullopt);

  const auto fetchesBefore = harness.library->windowFetches.size();
  // The queued part then asks for the new target's exclusions, lists its repositories and fetches
  // photographs again.
  harness.work.runAll();
  EXPECT_EQ(harness.pipeline->exclusionQueries.back(), uploadTargetOf(windowRequest("other", "MS 9")));
  EXPECT_EQ(harness.listingsOf("other").size(), 1u);
  EXPECT_EQ(harness.library->windowFetches.size(), fetchesBefore + 1);
  EXPECT_TRUE(harness.model().repositories().get().empty()) << abbey << " belongs to the first connection";
}

TEST(TriageWindowModel, RequestsDuringAnImportWaitForItsFollowUp) {
  struct Case {
    const char* name;
    std::vector<shellcore::MediaImportRequest> arriving;
    std::string finalConnection;
  };
  const Case cases[] = {
      {"one", {windowRequest("second")}, "second"},
      {"two: the later wins", {windowRequest("second"), windowRequest("third")}, "third"},
      {"back to the running one", {windowRequest("second"), windowRequest("conn")}, "conn"},
  };
  for (const auto& c : cases) {
    TriageWindowHarness harness;
    harness.open();
    harness.model().setSelection({"p0"});
    harness.window->importSelected();
    // Arriving while an import runs, a request is only kept as waiting; the last one received
    // replaces earlier ones.
    for (const auto& request : c.arriving) harness.window->receive(request);
    // The header and the model keep the running import's target until the follow-up has ended.
    EXPECT_EQ(harness.window->request().get().connectionId, "conn") << c.name;
    EXPECT_EQ(harness.model().target()->connectionId, "conn") << c.name;

    // The run and its follow-up complete, then the waiting request is applied and its exclusions
    // are queried.
    harness.work.runAll();
    ASSERT_EQ(harness.pipeline->runs.size(), 1u) << c.name;
    EXPECT_EQ(harness.pipeline->runs[0].target.connectionId, "conn") << c.name;
    EXPECT_EQ(harness.window->request().get().connectionId, c.finalConnection) << c.name;
    EXPECT_EQ(harness.model().target()->connectionId, c.finalConnection) << c.name;
    EXPECT_EQ(harness.pipeline->exclusionQueries.back().connectionId, c.finalConnection) << c.name;
    EXPECT_FALSE(harness.window->waitingRequest()) << c.name;
  }
}

// The window that started an import is closed while it runs and another opens: for the same
// connection it shows that run and sends nothing of its own until the run has ended, then takes
// its outcome as the first window would have; for another connection it imports as usual.
TEST(TriageWindowModel, AWindowOpenedDuringAnImportShowsItAndSendsNothingTwice) {
  struct Case {
    const char* name;
    std::string opensFor;
    std::optional<std::string> thenSwitchesTo;
    bool showsTheRun;
  };
  const Case cases[] = {
      {"opened for the running connection", "conn", std::nullopt, true},
      {"opened for another connection", "other", std::nullopt, false},
      {"switched to the running connection", "other", "conn", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared by both harnesses, as the application shares it across windows.
    auto running = std::make_shared<RunningImports>();
    TriageWindowHarness first(windowRequest("conn"), running);
    first.open();
    first.pipeline->outcome = WindowPhase::finished(1, 0, 1);
    first.model().setSelection({"p2", "p0"});
    first.window->importSelected();
    // The run stays queued in the first harness's work after its window is closed.
    ASSERT_EQ(first.work.size(), 1u);  // the run, held until the test lets it go
    const auto midRun = WindowPhase::running(3, 8, "uploading");
    first.pipeline->show(midRun);
    // Closing the window does not cancel the queued run.
    first.window.reset();  // closed

    // The second window has its own queue and pipeline.
    TriageWindowHarness second(windowRequest(c.opensFor), running);
    second.open();
    if (c.thenSwitchesTo) {
      second.window->receive(windowRequest(*c.thenSwitchesTo));
      second.work.runAll();
    }
    // For another connection the second window imports through its own pipeline; the first run
    // still runs once.
    if (!c.showsTheRun) {
      EXPECT_EQ(second.window->pipeline().get(), second.pipeline);
      EXPECT_FALSE(second.window->importing().get());
      second.model().setSelection({"p0"});
      ASSERT_TRUE(second.window->canImport());
      second.window->importSelected();
      second.work.runAll();
      ASSERT_EQ(second.pipeline->runs.size(), 1u);
      EXPECT_EQ(second.pipeline->runs[0].target.connectionId, "other");
      first.work.runAll();
      EXPECT_EQ(first.pipeline->runs.size(), 1u);
      continue;
    }

    // The run as its own window showed it: its progress, its photographs, Import off.
    EXPECT_EQ(second.window->pipeline().get(), first.pipeline);
    EXPECT_TRUE(second.window->importing().get());
    EXPECT_EQ(second.model().selection().get(), (std::unordered_set<std::string>{"p0", "p2"}));
    auto footer = second.window->footer();
    EXPECT_EQ(footer.phaseText, "uploading");
    ASSERT_TRUE(footer.progress);
    // Progress 3 / 8 from the mid-run phase shown before the first window closed.
    EXPECT_DOUBLE_EQ(*footer.progress, 3.0 / 8.0);
    EXPECT_FALSE(footer.buttonEnabled);
    second.model().setSelection({"p0", "p1", "p2"});
    // The press queues nothing while the joined run goes on.
    second.window->importSelected();
    EXPECT_EQ(second.work.size(), 0u);
    EXPECT_TRUE(second.pipeline->runs.empty());

    // The run ends: the second window reloads what was recorded and shows the outcome; the
    // failed photograph can go again, through the one pipeline.
    first.work.runAll();
    ASSERT_EQ(first.pipeline->runs.size(), 1u);
    EXPECT_EQ(first.pipeline->runs[0].identifiers, (std::vector<std::string>{"p0", "p2"}));
    EXPECT_TRUE(second.window->importing().get());
    second.work.runAll();
    EXPECT_FALSE(second.window->importing().get());
    EXPECT_TRUE(second.model().selection().get().empty());
    EXPECT_EQ(second.window->footer().phaseText, "Imported 1, 1 failed");
    EXPECT_EQ(second.displayedIds(), (std::vector<std::string>{"p0", "p1", "p3"}));
    second.model().setSelection({"p0"});
    ASSERT_TRUE(second.window->canImport());
    // The retry goes through the first window's pipeline, not the second's.
    second.window->importSelected();
    second.work.runAll();
    ASSERT_EQ(first.pipeline->runs.size(), 2u);
    EXPECT_EQ(first.pipeline->runs[1].identifiers, std::vector<std::string>{"p0"});
    EXPECT_TRUE(second.pipeline->runs.empty());
  }
}

// A window that comes to a running import of its connection with a request of its own for another
// manuscript names the run's destination while the run goes on, as the window that started it
// does, and turns to its own request once the run has ended.
TEST(TriageWindowModel, AWindowJoiningAnImportNamesTheRunsTargetAndTakesItsOwnAfterwards) {
  // A manuscript chosen in the first window that overrides the request's shelfmark.
  const api::CatalogueManuscriptRow chosen{.id = "m7", .shelfmark = "MS 7", .repository = "Abbey"};
  struct Case {
    const char* name;
    std::optional<api::CatalogueManuscriptRow> chosenInTheFirst;
    shellcore::MediaImportRequest opensFor;
    std::optional<shellcore::MediaImportRequest> thenSwitchesTo;
    std::string runTitle, runHint;
    std::optional<shellcore::MediaImportRequest> waiting;
    std::string afterTitle, afterHint;
  };
  const Case cases[] = {
      {"opened for another manuscript", std::nullopt, windowRequest("conn", "MS 2"), std::nullopt, "Abbey, MS 1",
       "→ Abbey MS 1", windowRequest("conn", "MS 2"), "Abbey, MS 2", "→ Abbey MS 2"},
      {"switched to another manuscript of the running connection", std::nullopt, windowRequest("other"),
       windowRequest("conn", "MS 2"), "Abbey, MS 1", "→ Abbey MS 1", windowRequest("conn", "MS 2"), "Abbey, MS 2",
       "→ Abbey MS 2"},
      {"opened for the same request, the first window having chosen a manuscript", chosen, windowRequest("conn"),
       std::nullopt, "Abbey, MS 1", "→ Abbey MS 7", std::nullopt, "Abbey, MS 1", "→ Abbey MS 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto running = std::make_shared<RunningImports>();
    TriageWindowHarness first(windowRequest("conn"), running);
    first.open();
    first.model().setAssignment(c.chosenInTheFirst);
    first.model().setSelection({"p0"});
    first.window->importSelected();
    ASSERT_EQ(first.work.size(), 1u);  // the run, held until the test lets it go
    first.pipeline->show(WindowPhase::running(0, 1, "uploading"));
    // Taken before closing, to compare with what the joining window names and the run received.
    const auto runTarget = first.model().effectiveTarget();
    first.window.reset();  // closed

    TriageWindowHarness second(c.opensFor, running);
    second.open();
    if (c.thenSwitchesTo) {
      second.window->receive(*c.thenSwitchesTo);
      second.work.runAll();
    }
    ASSERT_TRUE(second.window->importing().get());
    EXPECT_EQ(second.window->headerTitle(), c.runTitle);
    EXPECT_EQ(second.window->footer().hint, c.runHint);
    EXPECT_EQ(second.model().effectiveTarget(), runTarget);
    // A differing request waits; the same request leaves none waiting, and the chosen manuscript
    // carries into the hint afterwards.
    EXPECT_EQ(second.window->waitingRequest(), c.waiting);

    first.work.runAll();
    second.work.runAll();
    ASSERT_EQ(first.pipeline->runs.size(), 1u);
    EXPECT_EQ(first.pipeline->runs[0].target, runTarget);
    EXPECT_FALSE(second.window->importing().get());
    EXPECT_EQ(second.window->headerTitle(), c.afterTitle);
    EXPECT_EQ(second.window->footer().hint, c.afterHint);
    EXPECT_FALSE(second.window->waitingRequest());
    // What the target it shows now already holds was asked for.
    ASSERT_FALSE(first.pipeline->exclusionQueries.empty());
    // The last exclusion query asked for the target the second window now shows.
    EXPECT_EQ(first.pipeline->exclusionQueries.back(), second.model().target());
  }
}

// "Import media" opened with no request from the page shows the import running, if one runs.
TEST(TriageWindowModel, TheRunningImportsKnowTheLatestRun) {
  // RunningImports keys runs by connection; latest gives the most recently begun run still
  // running, or null when none is.
  RunningImports running;
  EXPECT_EQ(running.latest(), nullptr);
  ASSERT_TRUE(running.begin("b", RunningImports::Run{nullptr, {}, windowRequest("b"), std::nullopt}));
  ASSERT_TRUE(running.begin("a", RunningImports::Run{nullptr, {}, windowRequest("a"), std::nullopt}));
  ASSERT_NE(running.latest(), nullptr);
  EXPECT_EQ(running.latest()->request.connectionId, "a");
  running.end("a", std::nullopt);
  ASSERT_NE(running.latest(), nullptr);
  EXPECT_EQ(running.latest()->request.connectionId, "b");
  running.end("b", std::nullopt);
  EXPECT_EQ(running.latest(), nullptr);
}

TEST(TriageWindowModel, SheetConfirmationsCloseTheirSheet) {
  TriageWindowHarness harness;
  harness.open();
  // Locating needs a selection, so it is off until p0 is selected.
  EXPECT_FALSE(harness.window->canLocate());
  harness.window->setNewRepositoryName("Abbey");
  harness.window->setReferenceDraft("");
  harness.model().setSelection({"p0"});
  EXPECT_TRUE(harness.window->canLocate());
  // Confirming closes each sheet synchronously by clearing its draft, while the catalogue requests
  // wait in the queue.
  harness.window->createRepository("Priory", "PR", false);
  harness.window->applyReference("Priory, MS 2");
  EXPECT_EQ(harness.window->newRepositoryName().get(), std::nullopt);
  EXPECT_EQ(harness.window->referenceDraft().get(), std::nullopt);
  // Both operations went to the catalogue after their sheets had closed.
  harness.work.runAll();
  int posts = 0;
  for (const auto& r : harness.service.requests()) posts += r.method == "POST";
  // At least the two POSTs for the repository and the reference reached the service.
  EXPECT_GE(posts, 2);
}

// A comma as decimal separator for C++ streams, as a German locale has.
struct TriageCommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(TriageWindowModel, SliderCaptionsIgnoreTheLocale) {
  // The global C++ locale takes a comma decimal point; the locale manages the facet created with
  // new.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TriageCommaDecimal));
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  // The C numeric locale is switched to German only if installed; otherwise the test runs with the
  // C locale and the message says which.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // 37.6 gives "37 min", so minutes are cut to a whole number rather than rounded; radii get two
  // decimals with a point.
  const std::pair<double, const char*> gaps[] = {{37.6, "37 min"}, {10, "10 min"}, {1, "1 min"}, {240, "240 min"}};
  for (const auto& [minutes, caption] : gaps) EXPECT_EQ(gapCaption(minutes), caption);
  const std::pair<double, const char*> radii[] = {{0.1, "0.10 km"}, {0.02, "0.02 km"}, {5, "5.00 km"}};
  for (const auto& [km, caption] : radii) EXPECT_EQ(radiusCaption(km), caption) << (german ? "de_DE" : "C");
  // Restores both locales so later tests format as before.
  std::setlocale(LC_NUMERIC, previousC.c_str());
  std::locale::global(previous);
}

TEST(TriageWindowModel, DateTextsShowDayMonthHourAndMinuteOnly) {
  const auto date = utcDate(2024, 5, 10, 15, 7, 9);
  // The German text uses the Berlin time zone, which shows the same UTC instant as 17:07.
  const auto us = calendarDateText(date, "en_US", "UTC");
  const auto de = calendarDateText(date, "de_DE", "Europe/Berlin");
  EXPECT_NE(us.find("May"), std::string::npos) << us;
  EXPECT_NE(us.find("3:07"), std::string::npos) << us;
  EXPECT_NE(us.find("PM"), std::string::npos) << us;
  EXPECT_NE(de.find("Mai"), std::string::npos) << de;
  EXPECT_NE(de.find("17:07"), std::string::npos) << de;
  // No year and no seconds in either text, while the day still shows.
  for (const auto& text : {us, de}) {
    EXPECT_EQ(text.find("2024"), std::string::npos) << text;
    EXPECT_EQ(text.find(":09"), std::string::npos) << text;
    EXPECT_NE(text.find("10"), std::string::npos) << text;
  }
  EXPECT_EQ(de.find("PM"), std::string::npos) << de;
}

}  // namespace
}  // namespace orvale::app
