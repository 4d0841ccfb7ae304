#pragma once

#include <giomm/actionmap.h>
#include <giomm/simpleaction.h>

#include <memory>

#include "platform/connections.hpp"
#include "shell/check_for_updates.hpp"
#include "shell/updater.hpp"

namespace orvale::app {

// The "Check for Updates…" command: the action "check-for-updates" of the application menu,
// which asks the updater for a user-initiated check and is enabled while the updater can check.
class CheckForUpdatesView {
 public:
  CheckForUpdatesView(Gio::ActionMap& actions, std::shared_ptr<Updater> updater);

  const CheckForUpdatesViewModel& viewModel() const { return viewModel_; }

 private:
  std::shared_ptr<Updater> updater_;
  CheckForUpdatesViewModel viewModel_;
  Glib::RefPtr<Gio::SimpleAction> action_;
  Connections connections_;
};

}  // namespace orvale::app
