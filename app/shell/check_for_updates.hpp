#pragma once

#include <memory>

#include "platform/observable.hpp"
#include "shell/updater.hpp"

namespace orvale::app {

// Whether "Check for Updates…" can be chosen: the updater's can-check flag, brought to the
// main thread. Created and destroyed on the main thread.
class CheckForUpdatesViewModel {
 public:
  explicit CheckForUpdatesViewModel(Updater& updater);

  // False until the updater's first value arrives on the main thread.
  const Observable<bool>& canCheckForUpdates() const { return *canCheckForUpdates_; }

 private:
  std::shared_ptr<Observable<bool>> canCheckForUpdates_ = std::make_shared<Observable<bool>>(false);
  UpdaterObservation observation_;
};

}  // namespace orvale::app
