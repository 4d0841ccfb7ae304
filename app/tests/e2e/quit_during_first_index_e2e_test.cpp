// Quit while "Import media" waits for the picture folder's first index: the application's own
// shutdown ends the pass instead of waiting for it, the index keeps only files read whole, and the
// next opening of the folder lists the rest.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decode_process.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/held_database_reads.hpp"
#include "orvale/testing/held_index_reads.hpp"
#include "platform/background.hpp"
#include "triage/photo_services.hpp"
#include "triage_road.hpp"

extern char** environ;

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

// What the application, in a process of its own (ORVALE_QUIT_CHILD), printed as it quit, once the
// process has ended by itself with status 0; none otherwise. A start and a quit of the program
// take seconds of processor time, minutes on a loaded machine: the guard only ends a hang.
std::optional<std::string> runUntilItQuits(std::vector<std::string> arguments) {
  constexpr auto kGuard = 400s;
  arguments.insert(arguments.begin(), ORVALE_QUIT_CHILD);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  base::UniqueFd output(ends[0]);
  base::UniqueFd theirs(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  theirs.close();
  if (error != 0) return std::nullopt;
  base::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Its line, then its end; not the end of its output, which its decoder processes share.
  std::string printed;
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  const auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  while (printed.find('\n') == std::string::npos && left() > 0) {
    pollfd readable{output.get(), POLLIN, 0};
    if (::poll(&readable, 1, left()) != 1) continue;
    char buffer[256];
    const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  pollfd ended{exited.get(), POLLIN, 0};
  if (!exited.valid() || ::poll(&ended, 1, left()) != 1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed.substr(0, printed.find('\n'));
}

constexpr const char* kQuitConnection = "conn-quit";
constexpr int kQuickFiles = 6;
constexpr int kSlowFiles = 3;

class QuitDuringFirstIndex : public e2e::TriageRoad {
 protected:
  void SetUp() override {
    for (int i = 0; i < kQuickFiles; ++i) writePhotograph("quick/IMG_" + std::to_string(i) + ".jpg", 10, i, {});
    for (int i = 0; i < kSlowFiles; ++i) writePhotograph("slow/IMG_" + std::to_string(i) + ".jpg", 11, i, {});
  }

  // Starts the app on the pictures folder, signs in and asks for "Import media" as the page does.
  void openImportMedia(ApplicationOptions options = {}) {
    options.photoFolders.root = pictures.path();
    ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
    gui::evaluate(view, "postToken()");
    ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
    gui::evaluate(view, std::string("post({type: 'importMedia', connection_id: '") + kQuitConnection + "'})");
  }

  // Opens "Import media" and waits until the first index holds a slow file.
  void openWhileTheIndexIsHeld(orvale::testkit::HeldIndexReads& slow) {
    ASSERT_NO_FATAL_FAILURE(openImportMedia());
    ASSERT_TRUE(gui::waitUntil([&] { return triage() && slow.reached() > 0; }));
  }

  std::filesystem::path indexDatabase() const { return folder / "photo-index.sqlite3"; }
};

TEST_F(QuitDuringFirstIndex, QuitEndsThePassKeepsWhatWasReadWholeAndTheNextOpeningListsTheRest) {
  auto slow = std::make_unique<orvale::testkit::HeldIndexReads>("slow/");
  ASSERT_NO_FATAL_FAILURE(openWhileTheIndexIsHeld(*slow));

  // Meanwhile the window says that the folder is being read, and how far, in place of an empty grid.
  const std::string reading = "Reading your picture folder… 6 of 9 photographs and videos";
  const auto shows = [&](const std::string& text) {
    const auto labels = gui::shownLabels(GTK_WIDGET(host()->gobj()));
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  };
  EXPECT_TRUE(gui::waitUntil([&] { return shows(reading); })) << "never said: " << reading;
  EXPECT_TRUE(model().displayedAssets().get().empty());
  screenshot("import-media-reading-folder.png");

  // The application's own quit, as Ctrl+Q ends the main loop: it returns once what writes has
  // ended, and the held pass is let go by the quit, not by the hang guard.
  g_signal_emit_by_name(app->gobj(), "shutdown");
  EXPECT_EQ(slow->outlasted(), 0) << "the quit waited for the index's pass until the hang guard let it go";
  slow.reset();  // the drive is quick again

  {
    // Every file read whole is listed once the quit has returned, none from a read the stop cut
    // short, and none is marked unreadable.
    photos::MetadataIndex index(indexDatabase(), pictures.path());
    const auto stamps = index.stamps();
    EXPECT_EQ(stamps.size(), static_cast<std::size_t>(kQuickFiles));
    EXPECT_EQ(static_cast<std::int64_t>(stamps.size()), index.count()) << "a file was marked unreadable";
    for (const auto& [identifier, stamp] : stamps) EXPECT_TRUE(identifier.starts_with("quick/")) << identifier;
  }

  // The next opening of the folder reads the rest.
  photos::PhotoLibraryConfig config;
  config.root = pictures.path();
  config.indexDatabase = indexDatabase();
  photos::FolderPhotoLibrary again(std::move(config));
  again.ensureCurrent();
  std::set<std::string> listed;
  for (const auto& [identifier, stamp] : again.index().stamps()) listed.insert(identifier);
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kQuickFiles + kSlowFiles));
  EXPECT_EQ(again.index().count(), kQuickFiles + kSlowFiles);
}

// The program as it runs, quit during the first listing of a folder on a slow drive (a large
// library on a network or USB drive): its quit returns, and the process ends without joining
// anything, once the index holds every file the pass read whole. The next start goes on from there
// and lists the rest, so that a listing longer than a user's sessions still ends.
TEST_F(QuitDuringFirstIndex, TheProgramsQuitKeepsWhatTheFirstListingReadAndTheNextStartListsTheRest) {
  orvale::testkit::TemporaryFolder work;
  const auto index = [&] { return photos::MetadataIndex(work.path() / "photo-index.sqlite3", pictures.path()); };
  EXPECT_EQ(runUntilItQuits({pictures.path().string(), work.path().string(), "read", std::to_string(kQuickFiles)}),
            "quit " + std::to_string(kQuickFiles));
  {
    const auto kept = index().stamps();
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kQuickFiles)) << "the quit did not keep the files read";
    for (const auto& [identifier, stamp] : kept) EXPECT_TRUE(identifier.starts_with("quick/")) << identifier;
  }
  const int all = kQuickFiles + kSlowFiles;
  EXPECT_EQ(runUntilItQuits({pictures.path().string(), work.path().string(), "shown", std::to_string(all)}),
            "shown " + std::to_string(all));
  EXPECT_EQ(index().count(), all);
}

// Quit in the first moments of "Import media", while the picture folder is still being opened and
// the index database, in a home on a slow network drive, answers a read only when it likes: the
// quit does not wait for the opening, whose read its stop cannot end.
TEST_F(QuitDuringFirstIndex, QuitDoesNotWaitForAnOpeningHeldInTheIndexDatabasesRead) {
  orvale::testkit::TemporaryFolder home;
  ApplicationOptions options;
  options.photoFolders.indexDatabase = home.path() / "photo-index.sqlite3";
  // The index an earlier run left.
  { photos::MetadataIndex earlier(options.photoFolders.indexDatabase, pictures.path()); }
  orvale::testkit::HeldDatabaseReads slow(options.photoFolders.indexDatabase);
  ASSERT_NO_FATAL_FAILURE(openImportMedia(std::move(options)));
  ASSERT_TRUE(gui::waitUntil([&] { return triage() && slow.holding() > 0; }));

  g_signal_emit_by_name(app->gobj(), "shutdown");
  EXPECT_EQ(slow.holding(), 1) << "the quit waited for the opening until the hang guard let its read go";
  EXPECT_EQ(slow.outlasted(), 0);
  slow.release();
  waitForBackgroundWork();  // the opening ends once the disk answers
}

// Quit a few seconds after "Import media" opened, the index database in a home on a slow network
// drive: the opening proper has ended, and the first pass waits for the disk to answer its read of
// what the index holds, which grows with the photographs and which no stop ends. The quit does not
// wait for it, and the next opening lists every photograph, the one added since the last run too.
TEST_F(QuitDuringFirstIndex, QuitDoesNotWaitForThePassesReadOfTheIndexThatTheDiskHolds) {
  orvale::testkit::TemporaryFolder home;
  photos::PhotoLibraryConfig config;
  config.root = pictures.path();
  config.indexDatabase = home.path() / "photo-index.sqlite3";
  // The index an earlier run left, of every photograph then.
  photos::FolderPhotoLibrary(config).ensureCurrent();
  writePhotograph("new/IMG_0.jpg", 12, 0, {});
  auto held = std::make_unique<orvale::testkit::HeldDatabaseReads>(config.indexDatabase, "files");
  ApplicationOptions options;
  options.photoFolders.indexDatabase = config.indexDatabase;
  ASSERT_NO_FATAL_FAILURE(openImportMedia(std::move(options)));
  // The opening has ended, the pass waits for the disk, and the window's first load for the pass.
  ASSERT_TRUE(gui::waitUntil([&] {
    return triage() && app->photoServices()->indexProgress().has_value() && held->holding() > 0 &&
           app->photoServices()->library()->waitingForThePass() > 0;
  })) << "the window never waited for the first pass's read of the index";

  g_signal_emit_by_name(app->gobj(), "shutdown");
  EXPECT_EQ(held->holding(), 1) << "the quit waited for the index's read until the hang guard let it go";
  EXPECT_EQ(held->outlasted(), 0);
  held.reset();  // the disk answers

  photos::FolderPhotoLibrary again(config);
  again.ensureCurrent();
  EXPECT_EQ(again.index().count(), kQuickFiles + kSlowFiles + 1);
}

// Quit waits for nothing that writes nothing: a thumbnail whose decode is held inside its loader
// does not hold the quit back, and its decoder process ends with it.
TEST_F(QuitDuringFirstIndex, QuitDoesNotWaitForADecodeHeldInsideItsLoaderAndItsDecoderEnds) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  base::UniqueFd ours(ends[0]);
  base::UniqueFd theirs(ends[1]);
  photos::detail::holdDecodesAt((pictures.path() / "quick/IMG_0.jpg").string(), 0, theirs.get());
  theirs.close();

  ASSERT_NO_FATAL_FAILURE(openImportMedia());
  pid_t decoder = -1;
  ASSERT_TRUE(gui::waitUntil([&] {
    pollfd ready{ours.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && ::read(ours.get(), &decoder, sizeof decoder) == sizeof decoder;
  })) << "the grid's thumbnail never reached its loader";
  base::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, decoder, 0)));
  ASSERT_TRUE(exited.valid());

  // Nothing lets the hold go: a quit that waited for the decode would never return.
  g_signal_emit_by_name(app->gobj(), "shutdown");
  pollfd gone{exited.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&gone, 1, 150'000), 1) << "the held decoder outlived the quit";
  photos::detail::holdDecodesAt({}, 0, -1);
}

}  // namespace
}  // namespace orvale::app
