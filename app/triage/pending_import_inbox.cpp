/*
 * Moves each pending import out of the bridge into request_. This happens once at creation, and
 * again one main-loop turn after the bridge announces a non-empty one.
 */
#include "triage/pending_import_inbox.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

std::shared_ptr<PendingImportInbox> PendingImportInbox::make(NativeBridge& bridge) {
  std::shared_ptr<PendingImportInbox> inbox(new PendingImportInbox(bridge));
  std::weak_ptr<PendingImportInbox> weak = inbox;
  inbox->connections_.add(bridge.pendingImport().changed().connect([weak](const auto& pending) {
    if (!pending) return;
    postToMainThread([weak] {
      if (auto alive = weak.lock()) alive->take();
    });
  }));
  inbox->take();
  return inbox;
}

void PendingImportInbox::take() {
  auto pending = bridge_.pendingImport().get();
  if (!pending) return;
  // Cleared before publishing, so a later take() finds nothing and the same import is not taken
  // twice.
  bridge_.setPendingImport(std::nullopt);
  request_.set(std::move(pending));
}

}  // namespace orvale::app
