#pragma once

#include "shell/updater.hpp"

namespace orvale::app {

// The updater of a packaged installation: the package manager brings new versions, so this one
// never checks, never shows anything and never can check.
class DisabledUpdater final : public Updater {
 public:
  static std::shared_ptr<Updater> make(std::shared_ptr<UpdaterUserDriverDelegate> delegate);

  void start() override {}
  void setAutomaticallyChecksForUpdates(bool) override {}
  void setAutomaticallyDownloadsUpdates(bool) override {}
  void checkForUpdates() override {}
  UpdaterObservation observeCanCheckForUpdates(std::function<void(bool)> observer) override;
};

}  // namespace orvale::app
