#pragma once

#include <memory>
#include <optional>

#include "orvale/shellcore/bridge_message.hpp"
#include "platform/connections.hpp"
#include "platform/observable.hpp"
#include "shell/native_bridge.hpp"

namespace orvale::app {

// The media import a triage window works on: takes the page's pending import out of the bridge
// when it is made and whenever a new one arrives while it lives. A new import is taken on the
// next turn of the main loop (the bridge is still announcing it to others); that posted work
// holds only a weak reference, so a window closed in between is never reached. Main thread only;
// always held by a shared_ptr (see make()).
class PendingImportInbox : public std::enable_shared_from_this<PendingImportInbox> {
 public:
  static std::shared_ptr<PendingImportInbox> make(NativeBridge& bridge);
  PendingImportInbox(const PendingImportInbox&) = delete;
  PendingImportInbox& operator=(const PendingImportInbox&) = delete;

  // The last import taken; a later one replaces it, and none taken leaves it as it was.
  const Observable<std::optional<shellcore::MediaImportRequest>>& request() const { return request_; }

 private:
  explicit PendingImportInbox(NativeBridge& bridge) : bridge_(bridge) {}
  void take();

  NativeBridge& bridge_;
  Observable<std::optional<shellcore::MediaImportRequest>> request_{std::nullopt};
  Connections connections_;
};

}  // namespace orvale::app
