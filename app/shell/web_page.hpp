#pragma once

#include <string_view>

namespace orvale::app {

// The main window's web view as the bridge needs it. Main thread only.
class WebPage {
 public:
  virtual ~WebPage() = default;
  // Runs a script in the page and ignores its result.
  virtual void evaluateScript(std::string_view script) = 0;
};

}  // namespace orvale::app
