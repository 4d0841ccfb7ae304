// How the "Import from Zotero" window keeps the main loop turning while files are copied with a
// long list of files needing attention: a worker posts one copying phase with 5,000 issues and
// then 500 progress updates of it, one a millisecond, as the file phase would after each upload.
// Every main-loop turn is timed (its dispatch, not its wait for events) from the first post until
// the window shows the last update and has settled. Prints the longest turn (goal: under 50 ms),
// the total time spent in turns and how many phases the window was handed.
// Needs a display: xvfb-run -a dbus-run-session -- build/bench/zotero_import_window_bench [issues] [updates]
// A watchdog ends a run that has not finished after two minutes and prints what it has measured,
// including the turn still in progress. BENCH_TRACE=1 lists every turn above 20 ms on stderr.
// Under Xvfb, GTK's GL renderer runs on a software rasteriser whose first frame of new content is
// slow; GSK_RENDERER=cairo measures the window without it.

#include <glib.h>
#include <gtkmm/application.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "platform/background.hpp"
#include "ui/zotero_import_window.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The turns of the main loop since measuring began; read by the watchdog too.
struct Turns {
  std::mutex mutex;
  bool measuring = false;
  Clock::time_point measuringSince{}, turnSince{};
  bool inTurn = false;
  double longestMs = 0, totalMs = 0;
  long count = 0, over50 = 0;

  void begin() {
    std::lock_guard lock(mutex);
    turnSince = Clock::now();
    inTurn = true;
  }
  void end() {
    std::lock_guard lock(mutex);
    inTurn = false;
    if (!measuring) return;
    const double ms = msBetween(turnSince, Clock::now());
    longestMs = std::max(longestMs, ms);
    totalMs += ms;
    ++count;
    if (ms > 50) ++over50;
    if (std::getenv("BENCH_TRACE") && ms > 20) std::fprintf(stderr, "turn %ld: %.1f ms\n", count, ms);
  }
  void start() {
    std::lock_guard lock(mutex);
    measuring = true;
    measuringSince = Clock::now();
  }
  void print(const char* outcome) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    const double current = inTurn ? msBetween(turnSince, now) : 0;
    std::printf("%s after %.0f ms\n", outcome, msBetween(measuringSince, now));
    std::printf("main-loop turns: %ld (%ld above 50 ms), longest %.1f ms, total %.1f ms\n", count, over50, longestMs,
                totalMs);
    if (inTurn) std::printf("a turn still running for %.1f ms\n", current);
    std::printf("goal: no turn above 50 ms: %s\n", std::max(longestMs, current) <= 50 ? "met" : "missed");
    std::fflush(stdout);
  }
};

// One turn of GLib's default context; only the checking and dispatching of ready sources is
// timed, not the wait for them.
void turn(Turns& turns) {
  GMainContext* context = g_main_context_default();
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(32);
  gint timeout = 0;
  gint n = 0;
  while ((n = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size()))
    fds.resize(static_cast<std::size_t>(n));
  g_poll(fds.data(), static_cast<guint>(n), timeout < 0 ? 50 : std::min(timeout, 50));
  turns.begin();
  if (g_main_context_check(context, priority, fds.data(), n)) g_main_context_dispatch(context);
  turns.end();
}

std::vector<app::ZoteroImportIssue> makeIssues(int count) {
  std::vector<app::ZoteroImportIssue> issues;
  issues.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char key[16], name[48];
    std::snprintf(key, sizeof key, "K%07d", i);
    std::snprintf(name, sizeof name, "attachment %05d with a longer name.pdf", i);
    const bool missing = i % 3 != 0;
    issues.push_back(
        {key, name,
         i % 2 ? std::optional<std::string>("The parent reference of attachment " + std::to_string(i)) : std::nullopt,
         missing ? app::ZoteroImportIssue::Kind::missingFromMac : app::ZoteroImportIssue::Kind::copyFailed,
         missing ? std::string(name) + " is listed in Zotero, but its file is not on this computer."
                 : "Orvale couldn't copy this file: the connection was reset."});
  }
  return issues;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvale::app;
  bench::Arguments arguments(argc, argv, "[FILES [UPDATES]]");
  const int issueCount = static_cast<int>(arguments.count(5000));
  const int updates = static_cast<int>(arguments.count(500));
  arguments.end();
  const std::int64_t total = issueCount + updates;

  char pattern[] = "/tmp/orvale-zotero-window-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  testkit::FakeService service;
  testkit::FakeZotero zotero(service);
  // Zotero refuses the window's own run at once; the bench's phases follow it.
  service.inject("/api/users/0/collections", testkit::FakeService::Fault::withStatus(403));

  Turns turns;
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (!finished && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (finished) return;
    turns.print("did not finish");
    std::_Exit(2);
  });

  auto application =
      Gtk::Application::create("app.orvale.OrvaleZoteroWindowBench", Gio::Application::Flags::NON_UNIQUE);
  int status = 1;
  std::unique_ptr<ZoteroImportWindow> window;
  application->signal_activate().connect([&] {
    ZoteroImportPipeline::Options options;
    options.sleep = [](api::RetryDelay, std::stop_token) {};
    options.owner = [] { return std::string("bench"); };
    options.home = folder;
    options.temporaryFolder = folder;
    auto session = std::make_unique<ZoteroImportSession>(
        ZoteroImportSession::Clients{
            .makeLocal = [base = zotero.baseURL()] { return zotero::LocalZoteroClient(base); },
            .makeOrvale =
                [base = service.baseURL()](std::stop_token) {
                  return std::make_unique<api::OrvaleClient>(base, api::OrvaleClientSurface::macos,
                                                             [] { return std::optional<std::string>("tok"); });
                },
        },
        [] { return std::optional<std::string>(); }, options);
    window = std::make_unique<ZoteroImportWindow>(std::move(session));
    application->add_window(*window);
    window->present();
    while (window->session().running() || window->session().phase().get().kind != ZoteroImportPhase::Case::failed)
      turn(turns);

    const auto issues = makeIssues(issueCount);
    const auto last = ZoteroImportPhase::uploadingFiles(updates, total, issues);
    std::atomic<int> posted{0};
    long handed = 0;
    auto counting = window->session().phase().changed().connect([&](const ZoteroImportPhase&) { ++handed; });
    turns.start();
    std::thread worker([&] {
      auto& pipeline = window->session().pipeline();
      pipeline.publish(ZoteroImportPhase::uploadingFiles(0, total, issues));
      for (int done = 1; done <= updates; ++done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pipeline.publish(ZoteroImportPhase::uploadingFiles(done, total, issues));
      }
      posted = 1;
    });
    while (!posted || window->session().phase().get() != last) turn(turns);
    // The layout and drawing of what was shown last.
    for (const auto settled = Clock::now() + std::chrono::milliseconds(500); Clock::now() < settled;) turn(turns);
    worker.join();
    counting.disconnect();
    finished = true;
    std::printf("%d issues, %d progress updates; the window was handed %ld phases\n", issueCount, updates, handed);
    turns.print("finished");
    status = 0;
    window->hide();
    application->quit();
  });
  application->run();
  finished = true;
  watchdog.join();
  window.reset();
  waitForBackgroundWork();
  std::filesystem::remove_all(folder);
  return status;
}
