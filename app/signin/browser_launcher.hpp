#pragma once

#include <functional>
#include <string>

namespace orvale::app {

// Opens a URL in the user's browser. Main thread only.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Starts the browser without waiting for it. `failed` (when given) runs later on the main
  // thread, never inside this call, when no browser could be started.
  virtual void open(const std::string& url, std::function<void()> failed) = 0;
};

}  // namespace orvale::app
