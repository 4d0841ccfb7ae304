/*
 * Opens a URL with the desktop's default handler, asynchronously. A heap-allocated BrowserLaunch
 * holding the logger and the failure callback is passed as the GIO call's user data.
 */
#include "ui/system_browser.hpp"

#include <gio/gio.h>

#include <memory>

namespace orvale::app {

namespace {

struct BrowserLaunch {
  base::Logger log;
  std::function<void()> failed;
};

void onBrowserLaunched(GObject*, GAsyncResult* result, gpointer data) {
  // The completion callback takes ownership back, so the launch record is freed after success and
  // failure alike.
  std::unique_ptr<BrowserLaunch> launch(static_cast<BrowserLaunch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
  launch->log.error(std::string("could not open the system browser: ") + (error ? error->message : "unknown error"));
  g_clear_error(&error);
  if (launch->failed) launch->failed();
}

}  // namespace

void SystemBrowserLauncher::open(const std::string& url, std::function<void()> failed) {
  // The callback runs on this thread's main context, the main loop.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, &onBrowserLaunched,
                                          new BrowserLaunch{log_, std::move(failed)});
}

}  // namespace orvale::app
