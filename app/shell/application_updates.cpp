/*
 * Builds the reminder, then its delegate, then the updater, each needing the one before; automatic
 * checking and downloading start only when a signing key is configured.
 */
#include "shell/application_updates.hpp"

namespace orvale::app {

ApplicationUpdates ApplicationUpdates::create(const BundleConfiguration& configuration,
                                              const UpdaterFactory& makeUpdater) {
  const bool hasSigningKey = updateSigningKey(configuration).has_value();
  ApplicationUpdates updates;
  updates.updateReminder = std::make_shared<UpdateReminderModel>();
  updates.updateReminderDelegate = std::make_shared<UpdateReminderDelegate>(updates.updateReminder);
  updates.updater = makeUpdater(updates.updateReminderDelegate);
  if (hasSigningKey) {
    updates.updater->start();
    updates.updater->setAutomaticallyChecksForUpdates(true);
    updates.updater->setAutomaticallyDownloadsUpdates(true);
  }
  // Held weakly: once the updater is gone, install does nothing, and this action never keeps the
  // updater alive.
  updates.updateReminder->setInstall([updater = std::weak_ptr<Updater>(updates.updater)] {
    if (auto live = updater.lock()) live->checkForUpdates();
  });
  return updates;
}

}  // namespace orvale::app
