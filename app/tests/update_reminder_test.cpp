/*
 * Checks how reports from a fake updater reach the update reminder and the check-for-updates
 * command. The Updates fixture builds the application's update objects around a FakeUpdater and
 * records every pending-version change it hears, flagging any heard off the main thread. Updater
 * callbacks come from other threads, and their effects reach the models only as posted work on the
 * main loop. So each test turns the main loop, through runPostedWork or runMainLoopUntil, before
 * it reads a model.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_updater.hpp"
#include "main_loop.hpp"
#include "platform/main_thread.hpp"
#include "shell/application_updates.hpp"
#include "shell/check_for_updates.hpp"
#include "shell/disabled_updater.hpp"

namespace orvale::app {
namespace {

using testkit::FakeUpdater;
using testkit::runMainLoopUntil;
using testkit::runPostedWork;
using Pending = std::optional<std::string>;

// The application's update objects around a fake updater.
struct Updates {
  // Declared before `updates` so that it is already constructed when the factory in the
  // constructor's initializer receives it; members are built in declaration order.
  std::shared_ptr<FakeUpdater> fake;
  ApplicationUpdates updates;
  std::vector<Pending> seen;  // every change of the pending version, as observers hear it
  bool changedOffTheMainLoop = false;

  // The default empty configuration carries no signing key, so the updater stays unstarted unless
  // a test passes one.
  explicit Updates(std::map<std::string, std::string> configuration = {})
      : updates(ApplicationUpdates::create(BundleConfiguration(std::move(configuration)), FakeUpdater::factory(fake))) {
    // Connected in the constructor so that no change made after construction is missed by `seen`.
    reminder().pendingVersion().changed().connect([this](const Pending& version) {
      if (!isMainThread()) changedOffTheMainLoop = true;
      seen.push_back(version);
    });
  }
  // Assumes `updateReminder` is set once `create` returns.
  UpdateReminderModel& reminder() { return *updates.updateReminder; }
  Pending pending() { return reminder().pendingVersion().get(); }
};

// The eight steps move pending through nullopt, nullopt, nullopt, 2.4.1, 2.4.2, nullopt, 2.4.2,
// nullopt. Only a background scheduled update sets it, which is why the foreground call returns
// true (the framework shows it) and the background one false.
TEST(UpdateReminder, DelegateTurnsBackgroundUpdatesIntoReminders) {
  Updates u;
  EXPECT_TRUE(u.updates.updateReminderDelegate->supportsGentleScheduledUpdateReminders());

  struct Step {
    const char* what;
    std::function<void(FakeUpdater&)> callback;
    Pending pending;
  };
  const Step steps[] = {
      {"scheduled update while in focus: the framework shows it",
       [](FakeUpdater& f) { EXPECT_TRUE(f.findScheduledUpdate("2.4.1", true)); }, std::nullopt},
      {"user-started check: the framework's windows handle it",
       [](FakeUpdater& f) { f.findUserInitiatedUpdate("2.4.1"); }, std::nullopt},
      {"user-started check the framework leaves to the app: still no banner, the user is looking",
       [](FakeUpdater& f) { f.findUserInitiatedUpdate("2.4.1", false); }, std::nullopt},
      {"scheduled update in the background: the banner",
       [](FakeUpdater& f) { EXPECT_FALSE(f.findScheduledUpdate("2.4.1", false)); }, "2.4.1"},
      {"a newer one replaces it", [](FakeUpdater& f) { f.findScheduledUpdate("2.4.2", false); }, "2.4.2"},
      {"the user gave it attention", [](FakeUpdater& f) { f.giveUserAttention("2.4.2"); }, std::nullopt},
      {"reminded again", [](FakeUpdater& f) { f.findScheduledUpdate("2.4.2", false); }, "2.4.2"},
      {"the session ends", [](FakeUpdater& f) { f.finishUpdateSession(); }, std::nullopt},
  };
  // Each callback runs and is joined on its own thread, then posted work is run, so the check sees
  // the value the main loop applied.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Frameworks call from their own threads.
    std::thread([&] { step.callback(*u.fake); }).join();
    ASSERT_TRUE(runPostedWork());
    EXPECT_EQ(u.pending(), step.pending);
  }
  // Five entries for eight steps, because the first three steps leave pending at nullopt and an
  // unchanged value notifies nobody.
  EXPECT_EQ(u.seen, (std::vector<Pending>{"2.4.1", "2.4.2", std::nullopt, "2.4.2", std::nullopt}));
  // Proves that each change was applied on the main loop, not on a callback's thread.
  EXPECT_FALSE(u.changedOffTheMainLoop);
}

TEST(UpdateReminder, BannerButtonsInstallThroughTheUpdaterOrDismiss) {
  Updates u;
  u.fake->findScheduledUpdate("2.4.1", false);
  ASSERT_TRUE(runMainLoopUntil([&] { return u.pending().has_value(); }));
  EXPECT_EQ(UpdateReminderModel::message(*u.pending()), "Orvale 2.4.1 has been downloaded. It installs when you quit.");

  // Install starts a user-initiated check through the updater and leaves pending as it was.
  u.reminder().install();  // "Install now…"
  EXPECT_EQ(u.fake->userInitiatedChecks(), 1);
  EXPECT_EQ(u.pending(), "2.4.1") << "the framework's prompt, not the button, takes the banner away";

  u.reminder().clear();  // "Later"
  EXPECT_EQ(u.pending(), std::nullopt);
  // The second clear sets the same nullopt again, so `seen` gains nothing.
  u.reminder().clear();
  EXPECT_EQ(u.seen, (std::vector<Pending>{"2.4.1", std::nullopt})) << "an equal value notifies nobody";

  // A default-constructed model has no install action, so the call must simply return.
  UpdateReminderModel withoutAction;
  withoutAction.install();  // does nothing
}

// Of the three configurations (no key, an empty key, a non-empty key), only the non-empty key
// starts the updater and turns on automatic checks and downloads. The other two leave both
// settings unset, as nullopt.
TEST(UpdateReminder, UpdaterStartsAndRunsOnItsOwnOnlyWithASigningKey) {
  {
    Updates u;
    EXPECT_FALSE(u.fake->started());
    EXPECT_EQ(u.fake->automaticallyChecks(), std::nullopt);
    EXPECT_EQ(u.fake->automaticallyDownloads(), std::nullopt);
  }
  {
    Updates u(std::map<std::string, std::string>{{"OrvaleUpdateSigningKey", ""}});
    EXPECT_FALSE(u.fake->started());
  }
  {
    Updates u(std::map<std::string, std::string>{{"OrvaleUpdateSigningKey", "pZ3v…key"}});
    EXPECT_TRUE(u.fake->started());
    EXPECT_EQ(u.fake->automaticallyChecks(), true);
    EXPECT_EQ(u.fake->automaticallyDownloads(), true);
  }
}

TEST(CheckForUpdates, CommandFollowsTheUpdatersFlagOnTheMainThread) {
  // The delegate gets an empty weak pointer, so it has no reminder model to update.
  FakeUpdater fake(std::make_shared<UpdateReminderDelegate>(std::weak_ptr<UpdateReminderModel>()));
  fake.setCanCheckForUpdates(true);
  {
    CheckForUpdatesViewModel viewModel(fake);
    EXPECT_FALSE(viewModel.canCheckForUpdates().get()) << "values arrive through the main loop";
    ASSERT_TRUE(runMainLoopUntil([&] { return viewModel.canCheckForUpdates().get(); }));

    std::thread([&] { fake.setCanCheckForUpdates(false); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return !viewModel.canCheckForUpdates().get(); }));
    // Three changes posted from one thread must be applied in order, leaving true.
    std::thread([&] {
      fake.setCanCheckForUpdates(true);
      fake.setCanCheckForUpdates(false);
      fake.setCanCheckForUpdates(true);
    }).join();
    ASSERT_TRUE(runPostedWork());
    EXPECT_TRUE(viewModel.canCheckForUpdates().get()) << "the last value wins";
    // This value is posted while the view model still exists but is applied only after it is
    // destroyed. The posted work must still run without touching it.
    fake.setCanCheckForUpdates(false);
  }
  ASSERT_TRUE(runPostedWork());  // a value posted for a view model that is gone lands nowhere
  fake.setCanCheckForUpdates(true);

  // A disabled updater reports that no check is possible, so the command stays false.
  auto disabled = DisabledUpdater::make(nullptr);
  CheckForUpdatesViewModel viewModel(*disabled);
  ASSERT_TRUE(runPostedWork());
  EXPECT_FALSE(viewModel.canCheckForUpdates().get());
}

}  // namespace
}  // namespace orvale::app
