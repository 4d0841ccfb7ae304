// The application as it starts for a user, against the web app at the URL it is given: exits as
// soon as the main window's first load has finished.

#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "arguments.hpp"
#include "ui/application.hpp"
#include "ui/main_window.hpp"

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "URL");
  const std::string url = arguments.text();
  arguments.end();
  using namespace orvale::app;
  char pattern[] = "/tmp/orvale-startup-XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  auto app = OrvaleApplication::create({.applicationId = "app.orvale.OrvaleStartupBench",
                                        .configuration = BundleConfiguration({{"OrvaleBaseURL", url}}),
                                        .websiteDataDirectory = folder / "data",
                                        .websiteCacheDirectory = folder / "cache",
                                        .unique = false});
  app->signal_activate().connect(
      [&] {
        g_signal_connect(app->mainWindow()->webShell().view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event != WEBKIT_LOAD_FINISHED) return;
                           std::filesystem::remove_all(*static_cast<std::filesystem::path*>(data));
                           std::exit(0);
                         }),
                         &folder);
      },
      true);
  int noArguments = 1;
  return app->run(noArguments, argv);
}
