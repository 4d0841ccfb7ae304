#include "ui/system_browser.hpp"

#include <gio/gio.h>

namespace orvale::app {

bool SystemBrowserLauncher::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
  log_.error(std::string("could not open the system browser: ") + (error ? error->message : "unknown error"));
  g_clear_error(&error);
  return false;
}

}  // namespace orvale::app
