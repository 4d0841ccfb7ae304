#include <gtest/gtest.h>

#include <thread>

#include "../fake_updater.hpp"
#include "gui_harness.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "ui/application.hpp"
#include "ui/main_window.hpp"
#include "ui/update_reminder_banner.hpp"

namespace orvale::app {
namespace {

using orvale::testing::FakeService;
using orvale::testing::FakeWebApp;
using testing::FakeUpdater;
using namespace std::chrono_literals;

// The application over the fake web app, its updater a fake that the test drives.
class UpdateBannerGUI : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWebApp::install(service);
    char pattern[] = "/tmp/orvale-gui-XXXXXX";
    folder = mkdtemp(pattern);
    std::map<std::string, std::string> entries{{"OrvaleBaseURL", service.baseURL()},
                                               {"OrvaleUpdateSigningKey", "test-key"}};
    app = OrvaleApplication::create({.applicationId = "app.orvale.OrvaleTests",
                                     .configuration = BundleConfiguration(entries),
                                     .websiteDataDirectory = folder / "data",
                                     .websiteCacheDirectory = folder / "cache",
                                     .unique = false,
                                     .makeUpdater = FakeUpdater::factory(updater)});
    ASSERT_TRUE(app->register_application());
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    ASSERT_NE(updater, nullptr);
    banner = dynamic_cast<UpdateReminderBanner*>(app->mainWindow()->bannerSlot().get_first_child());
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(gui::waitForPage(app->mainWindow()->webShell().view(), service.baseURL() + "/"));
  }

  void TearDown() override {
    if (app) app->quit();
    std::filesystem::remove_all(folder);
  }

  bool commandEnabled() const { return app->get_action_enabled("check-for-updates"); }

  FakeService service;
  std::filesystem::path folder;
  std::shared_ptr<FakeUpdater> updater;
  Glib::RefPtr<OrvaleApplication> app;
  UpdateReminderBanner* banner = nullptr;
};

TEST_F(UpdateBannerGUI, BackgroundUpdateShowsTheBannerAndItsButtonsWork) {
  EXPECT_TRUE(updater->started());
  EXPECT_FALSE(banner->get_child_revealed());
  EXPECT_FALSE(commandEnabled()) << "disabled until the updater says it can check";
  updater->setCanCheckForUpdates(true);
  ASSERT_TRUE(gui::waitUntil([&] { return commandEnabled(); }));

  std::thread([&] { updater->findUserInitiatedUpdate("2.4.1"); }).join();
  gui::settle(100ms);
  EXPECT_FALSE(banner->get_reveal_child()) << "the updater's own window shows a check the user started";

  std::thread([&] { updater->findScheduledUpdate("2.4.1", false); }).join();
  ASSERT_TRUE(gui::waitUntil([&] { return banner->get_child_revealed(); }));
  EXPECT_EQ(banner->message().get_text().raw(), "Orvale 2.4.1 has been downloaded. It installs when you quit.");
  EXPECT_EQ(banner->installButton().get_label().raw(), "Install now…");
  EXPECT_EQ(banner->laterButton().get_label().raw(), "Later");
  gui::settle(400ms);
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "update-banner.png"));

  banner->installButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return updater->userInitiatedChecks() == 1; }));
  app->activate_action("check-for-updates");
  EXPECT_EQ(updater->userInitiatedChecks(), 2);

  banner->laterButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return !banner->get_child_revealed(); }));
  EXPECT_EQ(app->updates().updateReminder->pendingVersion().get(), std::nullopt);

  updater->setCanCheckForUpdates(false);
  ASSERT_TRUE(gui::waitUntil([&] { return !commandEnabled(); }));
}

}  // namespace
}  // namespace orvale::app
