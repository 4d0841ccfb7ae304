#pragma once

#include "platform/logger.hpp"
#include "signin/browser_launcher.hpp"

namespace orvale::app {

// The user's default browser, through the desktop's URL handlers.
class SystemBrowserLauncher : public BrowserLauncher {
 public:
  explicit SystemBrowserLauncher(base::Logger log = base::Logger("webshell", GLibLogSink::shared()))
      : log_(std::move(log)) {}
  // Launches asynchronously: the desktop may take a while to start the browser, and the main
  // loop goes on meanwhile. The URL itself is not logged: it may carry a sign-in request's state.
  void open(const std::string& url, std::function<void()> failed) override;

 private:
  base::Logger log_;
};

}  // namespace orvale::app
