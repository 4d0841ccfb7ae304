// The application as the program runs it, quit as a user quits (its Quit, then the program's own
// end in runAsProgram), while "Import media" shows a picture folder: for the road tests that read
// what the index kept once the process has ended.
//
//   orvale_quit_child <picture folder> <work folder> read <files>
//       the folder's files under "slow/" are on a slow drive, which holds the index's reads of them
//       until its pass is stopped; quits once the pass has read <files> files and is held in a
//       slow one, while the window's first load waits for it; prints "quit <files read>" as it quits.
//       The index is on a disk whose every write takes a tenth of a second from then on.
//   orvale_quit_child <picture folder> <work folder> shown <photographs>
//       quits once the window shows <photographs>; prints "shown <photographs>" as it quits

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "orvale/testing/held_database_reads.hpp"
#include "orvale/testing/held_index_reads.hpp"
#include "ui/application.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/triage_window.hpp"

namespace {

using namespace orvale;

struct Child {
  Glib::RefPtr<app::OrvaleApplication> app;
  std::filesystem::path index;
  std::optional<testkit::HeldIndexReads> slow;
  std::optional<testkit::SlowDatabaseWrites> slowWrites;
  bool quitWhenShown = false;
  long count = 0;
  bool asked = false;
  bool quitting = false;
};

void quit(Child& child, const char* what, long count) {
  child.quitting = true;
  std::printf("%s %ld\n", what, count);
  std::fflush(stdout);
  child.app->activate_action("quit");
}

gboolean step(gpointer data) {
  auto& child = *static_cast<Child*>(data);
  if (child.quitting) return G_SOURCE_REMOVE;
  if (!child.app->mainWindow()) return G_SOURCE_CONTINUE;
  if (!child.asked) {
    // As the page asks for it.
    child.asked = true;
    shellcore::MediaImportRequest request;
    request.connectionId = "conn-quit";
    child.app->bridge().setPendingImport(request);
    return G_SOURCE_CONTINUE;
  }
  auto* host = dynamic_cast<app::TriageHostWindow*>(child.app->auxiliaryWindow("triage"));
  if (!host || !host->triageWindow()) return G_SOURCE_CONTINUE;
  if (child.quitWhenShown) {
    const auto shown = static_cast<long>(host->triageWindow()->windowModel().model().displayedAssets().get().size());
    if (shown == child.count) quit(child, "shown", shown);
    return G_SOURCE_CONTINUE;
  }
  const auto& services = child.app->photoServices();
  const auto progress = services->indexProgress();
  if (progress && progress->read == child.count && child.slow->reached() > 0 &&
      services->library()->waitingForThePass() > 0) {
    child.slowWrites.emplace(child.index, std::chrono::milliseconds(100));
    quit(child, "quit", progress->read);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::filesystem::path pictures = argv[1], work = argv[2];
  const std::string mode = argv[3];
  if (mode != "read" && mode != "shown") return 2;
  testkit::FakeService service;
  testkit::FakeWebApp::install(service);
  Child child;
  child.quitWhenShown = mode == "shown";
  child.index = work / "photo-index.sqlite3";
  if (!child.quitWhenShown) {
    child.slow.emplace("slow/");
    // The library's index is opened through the layer that slows its writes.
    testkit::HeldDatabaseReads::prepare();
  }
  child.count = std::atol(argv[4]);
  child.app = app::OrvaleApplication::create({
      .applicationId = "app.orvale.OrvaleQuitRoad",
      .configuration =
          app::BundleConfiguration({{"OrvaleBaseURL", service.baseURL()}, {"OrvaleAPIBaseURL", service.baseURL()}}),
      .websiteDataDirectory = work / "data",
      .websiteCacheDirectory = work / "cache",
      .unique = false,
      .photoFolders = {.root = pictures,
                       .indexDatabase = child.index,
                       .editsFolder = work / "photo-edits",
                       .importedRecord = work / "imported",
                       .settingsFile = work / "settings.json"},
  });
  g_timeout_add(10, step, &child);
  char name[] = "orvale";
  char* arguments[] = {name, nullptr};
  return app::runAsProgram(child.app, 1, arguments);
}
