// How well the "Import media" window keeps the main loop turning while it imports: a 10 ms GLib
// heartbeat records the longest gap between its beats while the window imports 100 generated
// photographs to the loopback fake service, then for as long again with the window idle. Prints
// the ratio of the two (goal: at most 3) and the longest gap while importing (goal: under 50 ms).
// Needs a display: xvfb-run -a dbus-run-session -- build/bench/triage_heartbeat_bench

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "arguments.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/background.hpp"
#include "triage/photo_services.hpp"
#include "ui/triage_window.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

// The loading stage waits until exactly this many photographs are displayed, and success requires
// this many imported.
constexpr int kPhotographs = 100;

// The longest time between two beats since the last reset.
struct Heartbeat {
  // Starts at construction, so the first beat measures from when the Heartbeat was made.
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  void beat() {
    const auto now = Clock::now();
    // Only the largest gap since the last reset is kept.
    longest = std::max(longest, now - last);
    last = now;
  }
  // Restarts the measurement from now, so gaps from an earlier stage are not counted in the next
  // one.
  void reset() {
    last = Clock::now();
    longest = {};
  }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest).count(); }
};

void writePictures(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  // Each photograph gets a distinct capture time of 10:MM:SS, with minute i / 60 and second i % 60
  // (photograph 75 is 10:01:15), and a width of 640 + i pixels.
  for (int i = 0; i < kPhotographs; ++i) {
    testkit::JpegFixture fixture;
    char taken[32];
    // The formatted time is 19 characters, which fits the 32-byte buffer.
    std::snprintf(taken, sizeof taken, "2024:05:01 10:%02d:%02d", i / 60, i % 60);
    fixture.dateTimeOriginal = taken;
    fixture.offsetTimeOriginal = "+00:00";
    fixture.width = 640 + i;
    fixture.height = 480;
    testkit::writeJpeg(root / ("IMG_" + std::to_string(i) + ".jpg"), fixture);
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  using namespace orvale::app;
  // mkdtemp fills in the XXXXXX in the writable array.
  char pattern[] = "/tmp/orvale-heartbeat-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  writePictures(folder / "Pictures");
  testkit::FakeService service;
  // The catalogue and captures are built on the service and live until main returns.
  testkit::FakeCatalogue catalogue(service);
  testkit::FakeCaptures captures(service);

  auto application = Gtk::Application::create("app.orvale.OrvaleHeartbeatBench", Gio::Application::Flags::NON_UNIQUE);
  // Stays 1 unless the idle stage sees every photograph imported.
  int status = 1;
  std::shared_ptr<TriageWindowModel> model;
  std::unique_ptr<Gtk::Window> window;
  Heartbeat heartbeat;
  enum class Stage { loading, importing, idle } stage = Stage::loading;
  Clock::time_point stageStart;
  Clock::duration importTime{};
  double importingMs = 0;

  application->signal_activate().connect([&] {
    auto photos = std::make_shared<PhotoServices>(PhotoServiceFolders{.root = folder / "Pictures",
                                                                      .indexDatabase = folder / "index.sqlite3",
                                                                      .editsFolder = folder / "edits",
                                                                      .importedRecord = folder / "imported",
                                                                      .settingsFile = folder / "settings.json"},
                                                  "app.orvale.OrvaleHeartbeatBench");
    const std::string base = service.baseURL();
    TriageEnvironment environment;
    environment.library = photos->triageLibrary();
    // The client captures the base URL by value and is given the fixed token "tok".
    model = TriageWindowModel::make(
        shellcore::MediaImportRequest{"conn", std::nullopt, "Heartbeat", "Abbey", "MS 1"},
        TriageWindowServices{
            .environment = std::move(environment),
            .makeClient =
                [base] {
                  return std::make_shared<api::OrvaleClient>(base, api::OrvaleClientSurface::macos,
                                                             [] { return std::optional<std::string>("tok"); });
                },
            .makePipeline = [photos] { return triageImportPipeline(photos->makePipeline()); },
            .useFolder = [photos](const std::filesystem::path& f) { photos->useFolder(f); },
        });
    window = std::make_unique<Gtk::Window>();
    window->set_child(*Gtk::make_managed<TriageWindow>(model));
    application->add_window(*window);
    window->present();
    model->start();

    // One 10 ms timeout serves as both the heartbeat and the stage machine. Each call beats first,
    // so a gap includes any stall of the loop between calls.
    Glib::signal_timeout().connect(
        [&] {
          heartbeat.beat();
          switch (stage) {
            case Stage::loading:
              // Loading ends only when the full page shows all 100 photographs and loading has
              // finished. The reset then discards the gaps seen while loading.
              if (model->page() != TriageWindowModel::Page::full ||
                  model->model().displayedAssets().get().size() != kPhotographs || model->model().isLoading().get())
                return true;
              model->model().selectAll();
              heartbeat.reset();
              stageStart = Clock::now();
              stage = Stage::importing;
              model->importSelected();
              return true;
            case Stage::importing:
              // The test polls until the import stops. It then records how long the import took
              // and its longest gap, and starts the idle stage.
              if (model->importing().get()) return true;
              importTime = Clock::now() - stageStart;
              importingMs = heartbeat.longestMs();
              heartbeat.reset();
              stageStart = Clock::now();
              stage = Stage::idle;
              return true;
            case Stage::idle:
              // The idle stage lasts as long as the import did, so both gaps are measured over
              // equal spans.
              if (Clock::now() - stageStart < importTime) return true;
              const double idleMs = heartbeat.longestMs();
              const auto phase = model->pipeline().get()->phase().get();
              std::printf("imported %lld of %d in %.0f ms\n", static_cast<long long>(phase.imported), kPhotographs,
                          std::chrono::duration<double, std::milli>(importTime).count());
              std::printf("longest heartbeat gap: importing %.1f ms, idle %.1f ms\n", importingMs, idleMs);
              std::printf("ratio importing / idle: %.2f (goal <= 3, and importing under 50 ms)\n",
                          idleMs > 0 ? importingMs / idleMs : 0);
              // Returning false removes the timeout, and quit makes application->run return.
              status = phase.imported == kPhotographs ? 0 : 1;
              window->hide();
              application->quit();
              return false;
          }
          return false;
        },
        10);
  });
  application->run();
  // The window is destroyed before the model, and both before background work is drained and the
  // folder removed.
  window.reset();
  model.reset();
  waitForBackgroundWork();
  std::filesystem::remove_all(folder);
  return status;
}
