#pragma once

#include "platform/logger.hpp"
#include "signin/browser_launcher.hpp"

namespace orvale::app {

// The user's default browser, through the desktop's URL handlers.
class SystemBrowserLauncher : public BrowserLauncher {
 public:
  explicit SystemBrowserLauncher(Logger log = Logger("webshell")) : log_(std::move(log)) {}
  // The URL itself is not logged: it may carry a sign-in request's state.
  bool open(const std::string& url) override;

 private:
  Logger log_;
};

}  // namespace orvale::app
