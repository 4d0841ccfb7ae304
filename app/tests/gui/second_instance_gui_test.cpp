#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "gui_harness.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "ui/application.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

// Only callback URLs are kept, in arrival order; the other coordinator hooks do nothing.
struct CallbackRecorder : SignInCoordinator {
  std::vector<std::string> callbacks;
  void requestSignIn(const std::string&, bool) override {}
  void handoffFailed(int) override {}
  void didSignIn() override {}
  void handleCallbackURL(const std::string& url) override { callbacks.push_back(url); }
};

// The program as users start it: the desktop runs a second "orvale" for an orvale:// URL, and
// that process hands the URL to the one already running and exits.
TEST(SecondInstanceGUI, ACallbackURLOpenedByASecondProcessReachesTheRunningOne) {
  const std::filesystem::path program = gui::artefactsDirectory().parent_path() / "bin" / "orvale";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  orvale::testkit::FakeService service;
  orvale::testkit::FakeWebApp::install(service);
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array, not a string
  // literal.
  char pattern[] = "/tmp/orvale-gui-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);

  auto recorder = std::make_shared<CallbackRecorder>();
  ApplicationOptions options;
  options.configuration = BundleConfiguration({{"OrvaleBaseURL", service.baseURL()}});
  options.websiteDataDirectory = folder / "data";
  options.websiteCacheDirectory = folder / "cache";
  options.unique = true;  // the program's own id, owned on the session bus
  options.signIn = recorder;
  auto app = OrvaleApplication::create(std::move(options));
  ASSERT_TRUE(app->register_application());
  // Not remote: this process is the primary instance that the child must find.
  ASSERT_FALSE(app->is_remote());

  const std::string url = "orvale://auth/callback?state=s-1&code=c-1";
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(url.c_str()), nullptr};
  GPid child = 0;
  GError* error = nullptr;
  // Without G_SPAWN_SEARCH_PATH, argv[0] must be a full path. The child is not reaped
  // automatically, so the watch below sees its exit.
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, &error))
      << (error ? error->message : "");
  bool exited = false;
  g_child_watch_add(
      child,
      [](GPid pid, gint, gpointer done) {
        *static_cast<bool*>(done) = true;
        g_spawn_close_pid(pid);
      },
      &exited);

  ASSERT_TRUE(gui::waitUntil([&] { return !recorder->callbacks.empty(); }));
  EXPECT_EQ(recorder->callbacks, std::vector<std::string>{url});
  EXPECT_TRUE(gui::waitUntil([&] { return exited; })) << "the second process stayed";
  EXPECT_NE(app->mainWindow(), nullptr) << "an open without a window makes one first";
  app->quit();
  gui::removeFolder(folder);
}

}  // namespace
}  // namespace orvale::app
