#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <glibmm/main.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "decode_process.hpp"
#include "gui_harness.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "ui/application.hpp"

namespace orvale::app {
namespace {

// The process id the decoder program wrote to `pidFile`, once it has; 0 when it never did.
pid_t startedProgram(const std::filesystem::path& pidFile) {
  const auto deadline = std::chrono::steady_clock::now() + gui::kHangGuard;
  for (pid_t pid = 0; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    std::ifstream read(pidFile);
    if (read >> pid && pid > 0) return pid;
  }
  return 0;
}

// Quit in the first moment after the start finds the decoders' preparation, which the start
// began, still under way: it loads libvips' libraries, or waits for the decoder program. The
// program as it runs returns to its exit, which runs the libraries' destructors, only once the
// preparation has ended.
TEST(EarlyQuitGUI, TheProgramExitsOnlyOnceTheDecodersPreparationHasEnded) {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeWebApp::install(service);
  char pattern[] = "/tmp/orvale-gui-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  // A decoder program that is never ready: the preparation waits for it until it is stopped.
  const auto program = folder / "orvale-decoder";
  const auto pidFile = folder / "pid";
  std::ofstream(program) << "#!/bin/sh\n[ -e '" << pidFile.string() << "' ] && exit 1\necho $$ > '" << pidFile.string()
                         << "'\nexec sleep 100000\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  photos::detail::useDecoderProgram(program.string());
  photos::detail::limitDecoderReadyWait(24 * 3600);

  ApplicationOptions options;
  options.applicationId = "app.orvale.OrvaleEarlyQuitTests";
  options.configuration = BundleConfiguration({{"OrvaleBaseURL", service.baseURL()}});
  options.websiteDataDirectory = folder / "data";
  options.websiteCacheDirectory = folder / "cache";
  options.unique = false;
  options.photoFolders = {folder / "Pictures", folder / "photo-index.sqlite3", folder / "photo-edits",
                          folder / "imported", folder / "settings.json"};
  auto app = OrvaleApplication::create(std::move(options));
  pid_t waitedFor = 0;
  // Quit as soon as the preparation waits for the decoder program.
  app->signal_startup().connect(
      [&] {
        Glib::signal_idle().connect_once([&] {
          waitedFor = startedProgram(pidFile);
          app->quit();
        });
      },
      true);
  char name[] = "orvale";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(runAsProgram(app, 1, argv), 0);
  ASSERT_GT(waitedFor, 0) << "the preparation started no decoder program";
  // The program the preparation ended is reaped without holding the exit.
  ASSERT_TRUE(gui::waitUntil([] { return photos::detail::reapsUnderWay() == 0; }))
      << "the program the preparation ended was never reaped";
  const pid_t waited = ::waitpid(waitedFor, nullptr, WNOHANG);
  const int error = errno;
  EXPECT_EQ(waited, -1) << "the program went on to its exit while the preparation waited for the decoder program";
  EXPECT_EQ(error, ECHILD);
  if (waited == 0) ::kill(waitedFor, SIGKILL);
  photos::detail::limitDecoderReadyWait(0);
  photos::detail::useDecoderProgram({});
  gui::removeFolder(folder);
}

}  // namespace
}  // namespace orvale::app
