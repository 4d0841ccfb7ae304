#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace orvale::app {

// The update an updater offers.
struct UpdateItem {
  std::string displayVersionString;
};

// The update session as it stands when an update is about to be shown.
struct UpdateSessionState {
  bool userInitiated = false;  // the user asked for this check
};

// What an updater asks of, and tells, the application about showing updates. Calls may come on
// any thread.
class UpdaterUserDriverDelegate {
 public:
  virtual ~UpdaterUserDriverDelegate() = default;

  // Whether the application reminds the user of scheduled updates itself.
  virtual bool supportsGentleScheduledUpdateReminders() = 0;
  // For an update found by a scheduled check: whether the updater shows its own window.
  virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& update, bool immediateFocus) = 0;
  // An update is about to be shown; `handleShowingUpdate` says whether the updater shows it.
  virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& update,
                                       const UpdateSessionState& state) = 0;
  // The user has looked at the update (its install prompt, say).
  virtual void didReceiveUserAttention(const UpdateItem& update) = 0;
  virtual void willFinishUpdateSession() = 0;
};

// Ends an observation when it goes away.
class UpdaterObservation {
 public:
  UpdaterObservation() = default;
  explicit UpdaterObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  UpdaterObservation(UpdaterObservation&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  UpdaterObservation& operator=(UpdaterObservation&& other) noexcept {
    if (this != &other) {
      end();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  ~UpdaterObservation() { end(); }

 private:
  void end() {
    if (cancel_) std::exchange(cancel_, {})();
  }
  std::function<void()> cancel_;
};

// Checks for, downloads and installs new versions of the application; tells its user-driver
// delegate what it is about to show. Thread-safe.
class Updater {
 public:
  virtual ~Updater() = default;

  virtual void start() = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
  virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
  // A check the user asked for; the updater's own windows show what it finds.
  virtual void checkForUpdates() = 0;
  // Calls `observer` with whether a user-initiated check can start: the current value at once,
  // then every change, one call at a time, on any thread, until the observation ends.
  virtual UpdaterObservation observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
};

// Makes the updater for the given delegate.
using UpdaterFactory = std::function<std::shared_ptr<Updater>(std::shared_ptr<UpdaterUserDriverDelegate>)>;

}  // namespace orvale::app
