#pragma once

#include <string>

namespace orvale::app {

// Opens a URL in the user's browser. Main thread only.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // False when no browser could be started.
  virtual bool open(const std::string& url) = 0;
};

}  // namespace orvale::app
