/*
 * Drives the application's update reminder banner through a fake updater that the test controls.
 * SetUp starts the application with a signing key and a factory that hands the fake back through
 * `updater`, then finds the banner as the first child of the main window's banner slot. The test
 * checks that the check-for-updates action is enabled only while the updater says it can check. It
 * checks that an update found by a check the user started leaves the banner hidden, while a
 * scheduled one reveals it. It also checks that the Install button and the action each start a
 * user-initiated check, and that Later hides the banner and clears the pending version.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../fake_updater.hpp"
#include "application_fixture.hpp"
#include "ui/update_reminder_banner.hpp"

namespace orvale::app {
namespace {

using testkit::FakeUpdater;
using namespace std::chrono_literals;

// The application over the fake web app, its updater a fake that the test drives.
class UpdateBannerGUI : public gui::ApplicationFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        start({{"OrvaleUpdateSigningKey", "test-key"}}, {.makeUpdater = FakeUpdater::factory(updater)}));
    ASSERT_NE(updater, nullptr);
    banner = dynamic_cast<UpdateReminderBanner*>(app->mainWindow()->bannerSlot().get_first_child());
    ASSERT_NE(banner, nullptr);
  }

  bool commandEnabled() const { return app->get_action_enabled("check-for-updates"); }

  std::shared_ptr<FakeUpdater> updater;
  UpdateReminderBanner* banner = nullptr;
};

TEST_F(UpdateBannerGUI, BackgroundUpdateShowsTheBannerAndItsButtonsWork) {
  EXPECT_TRUE(updater->started());
  EXPECT_FALSE(banner->get_child_revealed());
  EXPECT_FALSE(commandEnabled()) << "disabled until the updater says it can check";
  updater->setCanCheckForUpdates(true);
  ASSERT_TRUE(gui::waitUntil([&] { return commandEnabled(); }));

  std::thread([&] { updater->findUserInitiatedUpdate("2.4.1"); }).join();
  // What the updater's thread posted to the main loop has run.
  ASSERT_TRUE(testkit::runPostedWork());
  // get_reveal_child is the revealer's target state, read right after the posted work has run, so
  // an animation still under way cannot hide a reveal that was asked for.
  EXPECT_FALSE(banner->get_reveal_child()) << "the updater's own window shows a check the user started";

  std::thread([&] { updater->findScheduledUpdate("2.4.1", false); }).join();
  // Here the test waits for child_revealed instead, which turns true only once the reveal
  // transition has finished.
  ASSERT_TRUE(gui::waitUntil([&] { return banner->get_child_revealed(); }));
  EXPECT_EQ(banner->message().get_text().raw(), "Orvale 2.4.1 has been downloaded. It installs when you quit.");
  EXPECT_EQ(banner->installButton().get_label().raw(), "Install now…");
  EXPECT_EQ(banner->laterButton().get_label().raw(), "Later");
  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "update-banner.png"));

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
