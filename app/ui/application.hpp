#pragma once

#include <gtkmm/application.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "orvale/zotero/local_client.hpp"
#include "platform/bundle_configuration.hpp"
#include "platform/connections.hpp"
#include "shell/application_updates.hpp"
#include "shell/disabled_updater.hpp"
#include "shell/native_bridge.hpp"
#include "shell/sign_in_coordinator.hpp"
#include "signin/authentication_coordinator.hpp"
#include "triage/photo_services.hpp"
#include "triage/triage_window_model.hpp"

namespace orvale::app {

class CheckForUpdatesView;
class MainWindow;
class WebShell;
class ZoteroImportSession;

struct ApplicationOptions {
  std::string applicationId = ORVALE_APP_ID;
  BundleConfiguration configuration = BundleConfiguration::main();
  // Website data and web cache; the XDG folders when empty.
  std::filesystem::path websiteDataDirectory{};
  std::filesystem::path websiteCacheDirectory{};
  // Tests run several instances side by side.
  bool unique = true;
  // The native sign-in; when none is given, the browser sign-in for the configured addresses.
  std::shared_ptr<SignInCoordinator> signIn{};
  // Packaged builds get their updates from the package manager.
  UpdaterFactory makeUpdater = DisabledUpdater::make;
  // The Zotero import: Zotero's local API, the time its availability probe allows, and the home
  // folder its data directory is looked for in (the user's when empty).
  std::string zoteroBaseURL = zotero::LocalZoteroClient::defaultBaseURL;
  double zoteroProbeTimeout = zotero::LocalZoteroClient::kProbeTimeout;
  std::filesystem::path zoteroHome{};
  // The photo library's folders (picture folder, index, edits, imported record, settings); the
  // user's when empty.
  PhotoServiceFolders photoFolders{};
};

// The application object: reads the configuration, owns the bridge, makes the main window
// and opens the auxiliary windows by identifier ("triage", "zotero-import", "shell-status"),
// bringing one to the front when it is already open.
class OrvaleApplication : public Gtk::Application {
 public:
  static Glib::RefPtr<OrvaleApplication> create(ApplicationOptions options = {});

  NativeBridge& bridge() { return bridge_; }
  const std::string& webBaseURL() const { return webBaseURL_; }
  const std::string& apiBaseURL() const { return apiBaseURL_; }
  const std::string& version() const { return version_; }
  // Made at start-up (the primary instance's `startup`).
  const ApplicationUpdates& updates() const { return updates_; }

  // The native sign-in with its overlay; none when the options gave another coordinator.
  const std::shared_ptr<AuthenticationCoordinator>& authenticator() const { return authenticator_; }

  // The photo library and what works on it, shared by the windows; opens on first use (off the
  // main thread).
  const std::shared_ptr<PhotoServices>& photoServices();
  // What a new "Import media" window works with.
  TriageWindowServices triageServices();

  MainWindow* mainWindow() const { return mainWindow_; }
  void openWindow(const std::string& identifier);
  Gtk::Window* auxiliaryWindow(const std::string& identifier) const;

 protected:
  explicit OrvaleApplication(ApplicationOptions options);
  ~OrvaleApplication() override;
  void on_startup() override;
  void on_activate() override;
  void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
  void on_shutdown() override;

 private:
  void observeBridge();
  std::unique_ptr<ZoteroImportSession> makeZoteroImportSession();
  void showAbout();
  Glib::RefPtr<Gio::MenuModel> makeMenu() const;
  void removeLeftoversOfKilledRuns() const;

  ApplicationOptions options_;
  NativeBridge bridge_;
  std::string webBaseURL_, apiBaseURL_, version_;
  std::optional<std::string> keycloakIssuer_;
  ApplicationUpdates updates_;
  std::unique_ptr<CheckForUpdatesView> checkForUpdates_;
  std::shared_ptr<AuthenticationCoordinator> authenticator_;
  MainWindow* mainWindow_ = nullptr;
  std::map<std::string, Gtk::Window*> auxiliary_;
  std::shared_ptr<PhotoServices> photoServices_;
  // One import per connection, whichever "Import media" window started it.
  std::shared_ptr<RunningImports> runningImports_ = std::make_shared<RunningImports>();
  // Requested at quit: a client still waiting for the page's token gives up.
  std::stop_source quitting_;
  Connections connections_;
  // Made with the application object, as the process starts: older temporaries are a killed run's.
  std::filesystem::file_time_type startedAt_ = std::filesystem::file_time_type::clock::now();
};

// Runs the application as the program does, and ends the process once it has quit: without
// tearing down the process's statics under a decode or an opening of the picture folder still
// running (which write nothing kept).
int runAsProgram(const Glib::RefPtr<OrvaleApplication>& application, int argc, char** argv);

}  // namespace orvale::app
