#pragma once

#include <functional>
#include <memory>

#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

// Carries a run's phases from its worker to the main thread without letting them pile up: one
// hop to the main loop is queued at a time, and a phase still waiting for it is replaced by a
// newer one of the same case. A burst of progress thus costs the main thread one update, while
// every change of case still arrives, in order.
class ZoteroPhasePost {
 public:
  // `deliver` runs on the main thread for every phase that was not replaced, in posting order.
  explicit ZoteroPhasePost(std::function<void(ZoteroImportPhase)> deliver);

  // Any thread.
  void operator()(ZoteroImportPhase phase) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::app
