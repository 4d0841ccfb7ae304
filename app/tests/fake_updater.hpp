#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/updater.hpp"

namespace orvale::app::testkit {

// An updater that tests drive by hand: it records what the application asks of it and plays the
// part of an update framework towards its user-driver delegate.
class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(std::shared_ptr<UpdaterUserDriverDelegate> delegate) : delegate_(std::move(delegate)) {}

  // A factory for the application that keeps the updater it made in `made`.
  static UpdaterFactory factory(std::shared_ptr<FakeUpdater>& made) {
    return [&made](std::shared_ptr<UpdaterUserDriverDelegate> delegate) {
      made = std::make_shared<FakeUpdater>(std::move(delegate));
      return made;
    };
  }

  // What the application asked for.
  bool started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::optional<bool> automaticallyChecks() const {
    std::lock_guard lock(mutex_);
    return automaticallyChecks_;
  }
  std::optional<bool> automaticallyDownloads() const {
    std::lock_guard lock(mutex_);
    return automaticallyDownloads_;
  }
  int userInitiatedChecks() const {
    std::lock_guard lock(mutex_);
    return userInitiatedChecks_;
  }

  void start() override {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  void setAutomaticallyChecksForUpdates(bool on) override {
    std::lock_guard lock(mutex_);
    automaticallyChecks_ = on;
  }
  void setAutomaticallyDownloadsUpdates(bool on) override {
    std::lock_guard lock(mutex_);
    automaticallyDownloads_ = on;
  }
  void checkForUpdates() override {
    std::lock_guard lock(mutex_);
    ++userInitiatedChecks_;
  }

  UpdaterObservation observeCanCheckForUpdates(std::function<void(bool)> observer) override {
    std::lock_guard lock(mutex_);
    const int id = nextObserver_++;
    observer(canCheck_);
    observers_.emplace(id, std::move(observer));
    return UpdaterObservation([this, id] {
      std::lock_guard lock(mutex_);
      observers_.erase(id);
    });
  }

  // Changes the can-check flag, telling observers on the calling thread.
  void setCanCheckForUpdates(bool canCheck) {
    std::lock_guard lock(mutex_);
    canCheck_ = canCheck;
    for (auto& [id, observer] : observers_) observer(canCheck);
  }

  // A scheduled check found `version`, as a framework would handle it: the delegate decides
  // whether the framework shows its own window. Returns whether it does.
  bool findScheduledUpdate(const std::string& version, bool immediateFocus) {
    const UpdateItem update{version};
    const bool frameworkShows = !delegate_->supportsGentleScheduledUpdateReminders() ||
                                delegate_->shouldHandleShowingScheduledUpdate(update, immediateFocus);
    delegate_->willHandleShowingUpdate(frameworkShows, update, {.userInitiated = false});
    return frameworkShows;
  }
  // A check the user started found `version`. A framework normally shows those itself; one may
  // still say it leaves the showing to the application.
  void findUserInitiatedUpdate(const std::string& version, bool frameworkShows = true) {
    delegate_->willHandleShowingUpdate(frameworkShows, UpdateItem{version}, {.userInitiated = true});
  }
  void giveUserAttention(const std::string& version) { delegate_->didReceiveUserAttention(UpdateItem{version}); }
  void finishUpdateSession() { delegate_->willFinishUpdateSession(); }

 private:
  std::shared_ptr<UpdaterUserDriverDelegate> delegate_;
  mutable std::mutex mutex_;
  bool started_ = false;
  std::optional<bool> automaticallyChecks_, automaticallyDownloads_;
  int userInitiatedChecks_ = 0;
  bool canCheck_ = false;
  int nextObserver_ = 0;
  std::map<int, std::function<void(bool)>> observers_;
};

}  // namespace orvale::app::testkit
