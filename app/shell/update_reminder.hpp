#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/observable.hpp"
#include "shell/updater.hpp"

namespace orvale::app {

// The reminder of a downloaded update, shown as a banner in the main window while a version is
// pending. Main thread only.
class UpdateReminderModel {
 public:
  // The display version of a downloaded update waiting for the user's attention.
  const Observable<std::optional<std::string>>& pendingVersion() const { return pendingVersion_; }

  void show(std::string version) { pendingVersion_.set(std::move(version)); }
  void clear() { pendingVersion_.set(std::nullopt); }

  // The banner's "Install now…" runs the install action; without one it does nothing.
  void setInstall(std::function<void()> install) { install_ = std::move(install); }
  void install() const {
    if (install_) install_();
  }

  // The banner's sentence for a pending version.
  static std::string message(const std::string& version) {
    return "Orvale " + version + " has been downloaded. It installs when you quit.";
  }

 private:
  Observable<std::optional<std::string>> pendingVersion_{std::nullopt};
  std::function<void()> install_;
};

// Answers the updater so that a scheduled update found in the background becomes a gentle
// reminder rather than an interrupting window, and drives the reminder model from its calls.
class UpdateReminderDelegate final : public UpdaterUserDriverDelegate {
 public:
  explicit UpdateReminderDelegate(std::weak_ptr<UpdateReminderModel> reminder) : reminder_(std::move(reminder)) {}

  bool supportsGentleScheduledUpdateReminders() override { return true; }
  bool shouldHandleShowingScheduledUpdate(const UpdateItem& update, bool immediateFocus) override;
  void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& update,
                               const UpdateSessionState& state) override;
  void didReceiveUserAttention(const UpdateItem& update) override;
  void willFinishUpdateSession() override;

 private:
  // Applies a change to the reminder at the main loop's next turn, if it still exists.
  void onMainThread(std::function<void(UpdateReminderModel&)> change) const;

  std::weak_ptr<UpdateReminderModel> reminder_;
};

}  // namespace orvale::app
