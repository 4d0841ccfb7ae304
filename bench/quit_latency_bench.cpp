// Quit as people use it: the application, started as the program starts, opens "Import media" on
// a folder of large pictures of every format it reads (so their thumbnails decode), on a large
// folder on a slow drive whose first index is still running, or with its index database in a home
// on a slow network drive (each read a second) while the window still opens it, or once it has
// opened it while the first pass reads what it holds (each read 50 ms, or a read the disk holds
// until the process ends), and is told to quit. Prints the time
// from the Quit to the end of the process and of every process it started (its decoder processes too), against the goal
// of one second; each goal missed prints MISSED, and the program then exits with status 1. Each run is a process of its
// own (this program, started again as its "child"), so the time includes the process's own ending. For the large
// folder's first index it also prints how many of the files read before the Quit the index kept (the next start
// reads the others again).

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "child_process.hpp"
#include "index_pass.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "orvale/testing/held_database_reads.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "source_read_watch.hpp"
#include "ui/application.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/main_window.hpp"
#include "ui/triage_window.hpp"

namespace {

using namespace orvale;
namespace fs = std::filesystem;

constexpr const char* kDecodes = "decodes";
constexpr const char* kFirstIndex = "first-index";
constexpr const char* kSlowIndexDatabase = "slow-index-database";
constexpr const char* kSlowIndexPass = "slow-index-pass";
constexpr const char* kHeldIndexPass = "held-index-pass";
// A decode has begun in earnest once it reads this far into its file; the index reads less.
constexpr std::int64_t kDecodingOffset = 1 << 20;
// Decodes that no longer read in this process (another process decodes) are waited for this long
// after the grid shows its photographs.
constexpr std::chrono::seconds kDecodeFallback{3};
// What a file of the large folder takes to read, as on a network drive.
constexpr std::chrono::milliseconds kSlowDrive{20};
// What a read of the index database takes in a home on a slow network drive, and on one less slow.
constexpr std::chrono::milliseconds kSlowHome{1000};
constexpr std::chrono::milliseconds kSlowerHome{50};

std::int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- the child: the application, told to quit once the work to be measured runs ----

struct ChildState {
  Glib::RefPtr<app::OrvaleApplication> app;
  std::string mode;
  testkit::HeldDatabaseReads* heldIndex = nullptr;
  bool tokenPosted = false;
  bool importPosted = false;
  bool quitSent = false;
  std::int64_t gridShownAt = 0;
  std::mutex mutex;
  std::set<int> decodingFiles;  // descriptors read past kDecodingOffset
};

app::LibrarySelectionModel* triageModel(app::OrvaleApplication& application) {
  auto* host = dynamic_cast<app::TriageHostWindow*>(application.auxiliaryWindow("triage"));
  if (!host || !host->triageWindow()) return nullptr;
  return &host->triageWindow()->windowModel().model();
}

// `read`: the files the index's pass had read, when it reads.
void sendQuit(ChildState& state, const char* trigger, std::int64_t read = 0) {
  state.quitSent = true;
  std::printf("quit %lld %s %lld\n", static_cast<long long>(monotonicNanoseconds()), trigger,
              static_cast<long long>(read));
  std::fflush(stdout);
  state.app->activate_action("quit");
}

gboolean step(gpointer data) {
  auto& state = *static_cast<ChildState*>(data);
  if (state.quitSent) return G_SOURCE_REMOVE;
  auto* window = state.app->mainWindow();
  if (!window) return G_SOURCE_CONTINUE;
  WebKitWebView* view = window->webShell().view();
  if (!state.app->bridge().signedIn().get()) {
    if (!state.tokenPosted && !webkit_web_view_is_loading(view)) {
      state.tokenPosted = true;
      webkit_web_view_evaluate_javascript(view, "postToken()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return G_SOURCE_CONTINUE;
  }
  if (!state.importPosted) {
    state.importPosted = true;
    webkit_web_view_evaluate_javascript(view, "post({type: 'importMedia', connection_id: 'bench'})", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
  }
  if (state.mode == kFirstIndex) {
    const auto progress = state.app->photoServices()->indexProgress();
    // A tenth of the way in, the window's first load waits for the pass (its service calls are long done).
    if (progress && progress->toRead > 0 && progress->read * 10 >= progress->toRead)
      sendQuit(state, "index-reading", progress->read);
    return G_SOURCE_CONTINUE;
  }
  if (state.mode == kSlowIndexPass || state.mode == kHeldIndexPass) {
    // The opening has ended, and the window's first load waits for the pass, which reads the index.
    const auto& services = state.app->photoServices();
    if (services->indexProgress() && (!state.heldIndex || state.heldIndex->holding() > 0) &&
        services->library()->waitingForThePass() > 0)
      sendQuit(state, "index-pass-reading");
    return G_SOURCE_CONTINUE;
  }
  auto* model = triageModel(*state.app);
  // The window's start opens the picture folder, which reads the index database first.
  if (state.mode == kSlowIndexDatabase) {
    if (model) sendQuit(state, "opening");
    return G_SOURCE_CONTINUE;
  }
  if (!model || model->displayedAssets().get().empty()) return G_SOURCE_CONTINUE;
  if (state.gridShownAt == 0) state.gridShownAt = monotonicNanoseconds();
  std::size_t decoding = 0;
  {
    std::lock_guard lock(state.mutex);
    decoding = state.decodingFiles.size();
  }
  const std::size_t shown = model->displayedAssets().get().size();
  if (decoding >= std::min<std::size_t>(shown, 2)) {
    sendQuit(state, "decodes-reading");
  } else if (monotonicNanoseconds() - state.gridShownAt >
             std::chrono::duration_cast<std::chrono::nanoseconds>(kDecodeFallback).count()) {
    sendQuit(state, "grid-shown");
  }
  return G_SOURCE_CONTINUE;
}

int runChild(const std::string& mode, const fs::path& pictures, const fs::path& work) {
  // The folder is on a slow drive: each file takes this long to open and read, whatever a stop says.
  if (mode == kFirstIndex)
    photos::detail::watchIndexReads(
        [](const std::string&, std::stop_token) { std::this_thread::sleep_for(kSlowDrive); });
  // The index an earlier run left, in a home whose every read takes a second.
  const fs::path index = work / "photo-index.sqlite3";
  std::optional<testkit::SlowDatabaseReads> slowHome;
  if (mode == kSlowIndexDatabase) {
    { photos::MetadataIndex earlier(index, pictures); }
    slowHome.emplace(index, kSlowHome);
  }
  std::optional<testkit::HeldDatabaseReads> heldIndex;
  if (mode == kSlowIndexPass || mode == kHeldIndexPass) {
    // The index an earlier run left, of every photograph.
    photos::PhotoLibraryConfig earlier;
    earlier.root = pictures;
    earlier.indexDatabase = index;
    photos::FolderPhotoLibrary(std::move(earlier)).ensureCurrent();
    if (mode == kSlowIndexPass)
      slowHome.emplace(index, kSlowerHome);
    else
      heldIndex.emplace(index, "files");
  }
  testkit::FakeService service;
  testkit::FakeWebApp::install(service);
  ChildState state;
  state.mode = mode;
  state.heldIndex = heldIndex ? &*heldIndex : nullptr;
  photos::detail::watchSourceReads([&state](int fd, std::int64_t offset) {
    if (offset < kDecodingOffset) return;
    std::lock_guard lock(state.mutex);
    state.decodingFiles.insert(fd);
  });
  state.app = app::OrvaleApplication::create({
      .applicationId = "app.orvale.OrvaleQuitBench",
      .configuration =
          app::BundleConfiguration({{"OrvaleBaseURL", service.baseURL()}, {"OrvaleAPIBaseURL", service.baseURL()}}),
      .websiteDataDirectory = work / "data",
      .websiteCacheDirectory = work / "cache",
      .unique = false,
      .photoFolders = {.root = pictures,
                       .indexDatabase = index,
                       .editsFolder = work / "photo-edits",
                       .importedRecord = work / "imported",
                       .settingsFile = work / "settings.json"},
  });
  g_timeout_add(10, step, &state);
  char name[] = "orvale";
  char* argv[] = {name, nullptr};
  return app::runAsProgram(state.app, 1, argv);
}

// ---- the parent: the pictures, the runs and the figures ----

bool run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

constexpr int kFormats = 6;

bool complete(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) &&
         std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == kFormats;
}

// A smooth picture of the edge in every format, made by the vips tool side by side. Kept in the
// temporary folder for later runs: a large HEIC alone takes minutes to encode.
bool makeLargePictures(const fs::path& folder, const fs::path& scratch, long edge, long jpegEdge) {
  if (complete(folder)) return true;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto rgb = [&](long side) {
    const fs::path grey = scratch / ("grey" + std::to_string(side) + ".v");
    const fs::path level = scratch / ("level" + std::to_string(side) + ".v");
    const fs::path colour = scratch / ("rgb" + std::to_string(side) + ".v");
    const std::string s = std::to_string(side);
    if (!run("vips grey " + grey.string() + " " + s + " " + s) ||
        !run("vips linear " + grey.string() + " " + level.string() + " 255 0 --uchar") ||
        !run("vips bandjoin '" + level.string() + " " + level.string() + " " + level.string() + "' " + colour.string()))
      return fs::path();
    return colour;
  };
  const fs::path large = rgb(edge), jpegSource = rgb(jpegEdge);
  if (large.empty() || jpegSource.empty()) return false;
  const std::vector<std::pair<fs::path, std::string>> saves = {
      {jpegSource, "progressive.jpg[Q=90,interlace]"},
      {large, "interlaced.png[interlace]"},
      {large, "flat.gif"},
      {large, "large.tif[compression=deflate]"},
      {large, "lossless.webp[lossless]"},
      {large, "large.heic[Q=50]"},
  };
  std::string together;
  for (const auto& [source, target] : saves)
    together += "vips copy " + source.string() + " '" + (folder / target).string() + "' & ";
  return run(together + "wait") && complete(folder);
}

// Small photographs, each with a date of its own.
void makeLargeFolder(const fs::path& folder, int files) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    testkit::JpegFixture fixture;
    char taken[32];
    std::snprintf(taken, sizeof taken, "2024:05:01 %02d:%02d:%02d", 8 + i / 3600 % 12, i / 60 % 60, i % 60);
    fixture.dateTimeOriginal = taken;
    testkit::writeJpeg(folder / ("IMG_" + std::to_string(i) + ".jpg"), fixture);
  }
}

struct Measured {
  double seconds = -1;
  std::string trigger;
  long long read = 0;  // the files the index's pass had read at the Quit
  long long kept = 0;  // the files its index then held
};

Measured measure(const char* self, const std::string& mode, const fs::path& pictures, const fs::path& work) {
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string command =
      std::string("'") + self + "' child " + mode + " '" + pictures.string() + "' '" + work.string() + "' 2>/dev/null";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return {};
  long long quitAt = 0, read = 0;
  char trigger[64] = {};
  char line[256];
  while (std::fgets(line, sizeof line, child))
    if (std::sscanf(line, "quit %lld %63s %lld", &quitAt, trigger, &read) == 3) break;
  // Every process the child started holds its output open, the decoder processes too: the end of
  // the output is the end of the whole process tree.
  while (std::fgets(line, sizeof line, child)) {
  }
  const int status = ::pclose(child);
  const std::int64_t endedAt = monotonicNanoseconds();
  if (quitAt == 0 || status == -1) return {};
  const long long kept = photos::MetadataIndex(work / "photo-index.sqlite3", pictures).count();
  return {static_cast<double>(endedAt - quitAt) / 1e9, trigger, read, kept};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "child") return runChild(argv[2], argv[3], argv[4]);
  orvale::bench::Arguments arguments(argc, argv, "[EDGE [JPEG_EDGE [RUNS [FOLDER_FILES]]]]");
  const long edge = arguments.count(8000);
  const long jpegEdge = arguments.count(12000);
  const long runs = arguments.count(3);
  const long folderFiles = arguments.count(2000);
  arguments.end();
  if (!std::getenv("DISPLAY")) {
    // Under a display of its own, as the GUI tests run.
    std::vector<std::string> again = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--"};
    for (int i = 0; i < argc; ++i) again.emplace_back(argv[i]);
    return WEXITSTATUS(orvale::bench::runAndWait(again).status);
  }
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  if (::getuid() == 0) ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);

  char pattern[] = "/tmp/orvale-quit-bench-XXXXXX";
  const fs::path scratch = ::mkdtemp(pattern);
  const fs::path large =
      fs::temp_directory_path() / ("orvale-quit-bench-" + std::to_string(edge) + "-" + std::to_string(jpegEdge));
  const fs::path folder = scratch / "folder";
  std::printf("making the pictures (%ld² of each format, JPEG %ld²) and a folder of %ld files…\n", edge, jpegEdge,
              folderFiles);
  std::fflush(stdout);
  if (!makeLargePictures(large, scratch, edge, jpegEdge)) {
    fs::remove_all(scratch);
    return 1;
  }
  makeLargeFolder(folder, static_cast<int>(folderFiles));
  for (const auto& entry : fs::directory_iterator(large))
    std::printf("  %s: %.1f MB\n", entry.path().filename().c_str(), static_cast<double>(entry.file_size()) / 1e6);

  struct Case {
    const char* mode;
    fs::path pictures;
    const char* what;
  };
  const Case cases[] = {
      {kDecodes, large, "Quit while the six large pictures' thumbnails decode"},
      {kFirstIndex, folder, "Quit during the large folder's first index"},
      {kSlowIndexDatabase, folder, "Quit while the window opens an index database whose reads take 1 s"},
      {kSlowIndexPass, folder, "Quit while the first pass reads an index database of the large folder at 50 ms a read"},
      {kHeldIndexPass, folder, "Quit while the disk holds the first pass's read of the large folder's index database"},
  };
  bool met = true;
  for (const auto& c : cases) {
    std::vector<double> times;
    std::string triggers, kept;
    for (long r = 0; r < runs; ++r) {
      const Measured m = measure(argv[0], c.mode, c.pictures, scratch / "work");
      if (m.seconds < 0) {
        std::printf("%s: run %ld did not quit MISSED\n", c.what, r + 1);
        met = false;
        continue;
      }
      times.push_back(m.seconds);
      triggers += (triggers.empty() ? "" : ", ") + m.trigger;
      kept += (kept.empty() ? "" : ", ") + std::to_string(m.kept) + " of " + std::to_string(m.read);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%s: Quit to exit %.2f s (median of %zu; %.2f–%.2f s; quit on %s)\n", c.what, median, times.size(),
                times.front(), times.back(), triggers.c_str());
    const bool within = median <= 1.0;
    met = met && within;
    std::printf("  ratio to the goal of 1 s: %.2f (goal <= 1) %s\n", median / 1.0, within ? "met" : "MISSED");
    if (std::string(c.mode) == kFirstIndex)
      std::printf("  files read before the Quit that the index kept: %s\n", kept.c_str());
  }
  fs::remove_all(scratch);
  return met ? 0 : 1;
}
