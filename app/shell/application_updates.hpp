#pragma once

#include <memory>

#include "platform/bundle_configuration.hpp"
#include "shell/update_reminder.hpp"
#include "shell/updater.hpp"

namespace orvale::app {

// The update reminder, its delegate and the updater, made and wired in start-up order. Main
// thread.
struct ApplicationUpdates {
  std::shared_ptr<UpdateReminderModel> updateReminder;
  std::shared_ptr<UpdateReminderDelegate> updateReminderDelegate;
  std::shared_ptr<Updater> updater;

  // The updater starts, checking and downloading on its own, only with an update signing key;
  // the reminder's install action asks it for a user-initiated check.
  static ApplicationUpdates create(const BundleConfiguration& configuration, const UpdaterFactory& makeUpdater);
};

}  // namespace orvale::app
