#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gui_harness.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "ui/application.hpp"
#include "ui/main_window.hpp"

namespace orvale::app::gui {

// The application against the fake web app, with its website data in a folder of its own.
class ApplicationFixture : public ::testing::Test {
 protected:
  // Starts the application with these configuration entries besides the fake's base URL, and
  // waits for the main window's page. Call through ASSERT_NO_FATAL_FAILURE.
  void start(std::map<std::string, std::string> entries, ApplicationOptions options) {
    orvale::testkit::FakeWebApp::install(service);
    startAt(service.baseURL(), std::move(entries), std::move(options));
  }

  // The same against a web app served elsewhere (another process) at `baseURL`.
  void startAt(const std::string& baseURL, std::map<std::string, std::string> entries, ApplicationOptions options) {
    char pattern[] = "/tmp/orvale-gui-XXXXXX";
    folder = mkdtemp(pattern);
    entries.emplace("OrvaleBaseURL", baseURL);
    options.applicationId = applicationId;
    options.configuration = BundleConfiguration(std::move(entries));
    options.websiteDataDirectory = folder / "data";
    options.websiteCacheDirectory = folder / "cache";
    options.unique = false;
    // The photo services stay inside the test's folder, whatever a test leaves unset.
    auto& photos = options.photoFolders;
    if (photos.root.empty()) photos.root = folder / "Pictures";
    if (photos.indexDatabase.empty()) photos.indexDatabase = folder / "photo-index.sqlite3";
    if (photos.editsFolder.empty()) photos.editsFolder = folder / "photo-edits";
    if (photos.importedRecord.empty()) photos.importedRecord = folder / "imported";
    if (photos.settingsFile.empty()) photos.settingsFile = folder / "settings.json";
    app = OrvaleApplication::create(std::move(options));
    ASSERT_TRUE(app->register_application());
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    view = app->mainWindow()->webShell().view();
    ASSERT_TRUE(waitForPage(view, baseURL + "/"));
  }

  void TearDown() override {
    if (app) app->quit();
    gui::removeFolder(folder);
  }

  orvale::testkit::FakeService service;
  // A test that starts the application a second time gives it another id: the session bus may
  // still hold the first one's.
  std::string applicationId = "app.orvale.OrvaleTests";
  std::filesystem::path folder;
  Glib::RefPtr<OrvaleApplication> app;
  WebKitWebView* view = nullptr;
};

}  // namespace orvale::app::gui
