/*
 * Makes updaters that ignore their delegate; an observer hears false once, synchronously, and gets
 * an empty observation.
 */
#include "shell/disabled_updater.hpp"

namespace orvale::app {

std::shared_ptr<Updater> DisabledUpdater::make(std::shared_ptr<UpdaterUserDriverDelegate>) {
  return std::make_shared<DisabledUpdater>();
}

UpdaterObservation DisabledUpdater::observeCanCheckForUpdates(std::function<void(bool)> observer) {
  observer(false);
  return {};
}

}  // namespace orvale::app
