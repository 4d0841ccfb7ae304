/*
 * Registers the check-for-updates action, which asks the updater for a check, and keeps it enabled
 * exactly while the view model allows checking.
 */
#include "ui/check_for_updates_view.hpp"

namespace orvale::app {

CheckForUpdatesView::CheckForUpdatesView(Gio::ActionMap& actions, std::shared_ptr<Updater> updater)
    : updater_(std::move(updater)), viewModel_(*updater_) {
  action_ = actions.add_action("check-for-updates", [this] { updater_->checkForUpdates(); });
  // Seeded before connecting, so the action starts in step.
  action_->set_enabled(viewModel_.canCheckForUpdates().get());
  connections_.add(
      viewModel_.canCheckForUpdates().changed().connect([this](bool canCheck) { action_->set_enabled(canCheck); }));
}

}  // namespace orvale::app
