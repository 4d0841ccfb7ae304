#include "shell/update_reminder.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

bool UpdateReminderDelegate::shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) {
  // An update that arrives while the user is looking at the application may as well be shown
  // now; one that arrives in the background waits politely in the banner.
  return immediateFocus;
}

void UpdateReminderDelegate::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& update,
                                                     const UpdateSessionState& state) {
  if (state.userInitiated || handleShowingUpdate) return;
  onMainThread([version = update.displayVersionString](UpdateReminderModel& reminder) { reminder.show(version); });
}

void UpdateReminderDelegate::didReceiveUserAttention(const UpdateItem&) {
  onMainThread([](UpdateReminderModel& reminder) { reminder.clear(); });
}

void UpdateReminderDelegate::willFinishUpdateSession() {
  onMainThread([](UpdateReminderModel& reminder) { reminder.clear(); });
}

void UpdateReminderDelegate::onMainThread(std::function<void(UpdateReminderModel&)> change) const {
  // The model lives and dies on the main thread, so it is looked up there.
  postToMainThread([reminder = reminder_, change = std::move(change)] {
    if (auto model = reminder.lock()) change(*model);
  });
}

}  // namespace orvale::app
