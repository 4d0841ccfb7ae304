/*
 * Coalesces phases posted from a worker into main-thread deliveries through shared state that the
 * queued callback also holds, so the callback stays valid after the post object is gone.
 */
#include "zotero_import/zotero_phase_post.hpp"

#include <deque>
#include <mutex>

#include "platform/main_thread.hpp"

namespace orvale::app {

struct ZoteroPhasePost::State {
  std::function<void(ZoteroImportPhase)> deliver;
  std::mutex mutex;
  std::deque<ZoteroImportPhase> waiting;
  bool hopQueued = false;
};

ZoteroPhasePost::ZoteroPhasePost(std::function<void(ZoteroImportPhase)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void ZoteroPhasePost::operator()(ZoteroImportPhase phase) const {
  std::lock_guard lock(state_->mutex);
  auto& waiting = state_->waiting;
  // Only the newest waiting phase is compared, so a change of case between two same-case phases
  // keeps all three.
  if (!waiting.empty() && waiting.back().kind == phase.kind)
    waiting.back() = std::move(phase);
  else
    waiting.push_back(std::move(phase));
  if (state_->hopQueued) return;
  state_->hopQueued = true;
  postToMainThread([state = state_] {
    std::deque<ZoteroImportPhase> taken;
    {
      std::lock_guard lock(state->mutex);
      // The queue is taken under the lock and delivered after it is released, so a post made
      // during delivery queues a new hop instead of blocking.
      taken.swap(state->waiting);
      state->hopQueued = false;
    }
    for (auto& phase : taken) state->deliver(std::move(phase));
  });
}

}  // namespace orvale::app
