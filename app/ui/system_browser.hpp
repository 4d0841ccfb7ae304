#pragma once

#include "platform/logger.hpp"
#include "signin/browser_launcher.hpp"

namespace orvale::app {

// The user's default browser, through the desktop's URL handlers.
class SystemBrowserLauncher : public BrowserLauncher {
 public:
  explicit SystemBrowserLauncher(base::Logger log = base::Logger("webshell", GLibLogSink::shared()))
      : log_(std::move(log)) {}
  // The URL itself is not logged: it may carry a sign-in request's state.
  bool open(const std::string& url) override;

 private:
  base::Logger log_;
};

}  // namespace orvale::app
