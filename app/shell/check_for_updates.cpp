#include "shell/check_for_updates.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(Updater& updater) {
  std::weak_ptr<Observable<bool>> target = canCheckForUpdates_;
  observation_ = updater.observeCanCheckForUpdates([target](bool canCheck) {
    // Values arrive in order on the updater's side; posts keep that order on the main loop.
    postToMainThread([target, canCheck] {
      if (auto flag = target.lock()) flag->set(canCheck);
    });
  });
}

}  // namespace orvale::app
