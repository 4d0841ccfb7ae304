#include "ui/application.hpp"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <glibmm/miscutils.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/icontheme.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/refusal_log.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "platform/application_id.hpp"
#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/stopping_transports.hpp"
#include "shell/command_line_tool_setup.hpp"
#include "shell/shell_status.hpp"
#include "signin/demo_session.hpp"
#include "signin/sign_in_urls.hpp"
#include "triage/import_leftovers.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/check_for_updates_view.hpp"
#include "ui/main_window.hpp"
#include "ui/present_window.hpp"
#include "ui/sign_in_view.hpp"
#include "ui/stylesheet.hpp"
#include "ui/system_browser.hpp"
#include "ui/update_reminder_banner.hpp"
#include "ui/zotero_import_window.hpp"
#include "zotero_import/zotero_scratch_folder.hpp"

namespace orvale::app {

namespace {

std::filesystem::path orvaleFolder(const std::string& base, const char* leaf) {
  return std::filesystem::path(base) / "orvale" / leaf;
}

}  // namespace

Glib::RefPtr<OrvaleApplication> OrvaleApplication::create(ApplicationOptions options) {
  return Glib::make_refptr_for_instance<OrvaleApplication>(new OrvaleApplication(std::move(options)));
}

OrvaleApplication::OrvaleApplication(ApplicationOptions options)
    : Gtk::Application(options.applicationId,
                       options.unique ? Gio::Application::Flags::HANDLES_OPEN
                                      : Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::NON_UNIQUE),
      options_(std::move(options)) {
  // Start-up order: the bridge (a member, made first), then the configured addresses.
  webBaseURL_ = app::webBaseURL(options_.configuration);
  apiBaseURL_ = app::apiBaseURL(options_.configuration);
  keycloakIssuer_ = app::keycloakIssuer(options_.configuration);
  version_ = applicationVersion(options_.configuration);
  if (!options_.signIn)
    options_.signIn = std::make_shared<AuthenticationCoordinator>(
        webBaseURL_, apiBaseURL_, keycloakIssuer_,
        AuthenticationCoordinator::Services{std::make_shared<SystemBrowserLauncher>(),
                                            std::make_shared<api::CurlHTTPTransport>()});
  authenticator_ = std::dynamic_pointer_cast<AuthenticationCoordinator>(options_.signIn);
  if (options_.websiteDataDirectory.empty())
    options_.websiteDataDirectory = orvaleFolder(Glib::get_user_data_dir(), "website-data");
  if (options_.websiteCacheDirectory.empty())
    options_.websiteCacheDirectory = orvaleFolder(Glib::get_user_cache_dir(), "website-cache");
}

OrvaleApplication::~OrvaleApplication() = default;

void OrvaleApplication::on_startup() {
  Gtk::Application::on_startup();
  // The rest of the start-up order happens here rather than in the constructor: only the
  // primary instance starts up, while a second one just hands its URIs over and exits.
  updates_ = ApplicationUpdates::create(options_.configuration, options_.makeUpdater);
  CommandLineToolSetup::runInBackground();
  // An import window's first thumbnails then find their decoder processes started.
  photos::prepareDecoders();

  installStylesheet();
  // The application's icon from the program's own share folder (the build tree has no other).
  Gtk::IconTheme::get_for_display(Gdk::Display::get_default())
      ->add_search_path((resourcesDirectory().parent_path() / "icons").string());
  add_action("about", sigc::mem_fun(*this, &OrvaleApplication::showAbout));
  checkForUpdates_ = std::make_unique<CheckForUpdatesView>(*this, updates_.updater);
  for (const char* id : {"triage", "zotero-import", "shell-status"})
    add_action(std::string("open-") + id, [this, id = std::string(id)] { openWindow(id); });
  add_action("quit", [this] { quit(); });
  set_accel_for_action("app.quit", "<Control>q");
  observeBridge();
  removeLeftoversOfKilledRuns();
  // Replies the client library refuses for what they would cost reach the journal, not stderr.
  api::setRefusalLog([log = base::Logger("api", GLibLogSink::shared())](std::string_view line) { log.warning(line); });
}

void OrvaleApplication::removeLeftoversOfKilledRuns() const {
  // A Zotero import killed mid-run leaves copies of the user's files in its scratch folder; a live
  // run holds a lock on its own, so any instance may sweep them.
  runOffMainThread([]() -> std::function<void()> {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (!error) ZoteroScratchFolder::removeStale(temporary);
    return [] {};
  });
  // Instances side by side (tests) may each be exporting still: only the one instance cleans up.
  if (!options_.unique) return;
  ImportLeftoverFolders folders{
      .temporaryFolder = Glib::get_tmp_dir(),
      .recordFolder = options_.photoFolders.importedRecord.empty() ? ImportedCache::defaultDirectory()
                                                                   : options_.photoFolders.importedRecord,
  };
  runOffMainThread([folders, startedAt = startedAt_]() -> std::function<void()> {
    removeImportLeftovers(folders, startedAt, base::Logger("triage", GLibLogSink::shared()));
    return [] {};
  });
}

void OrvaleApplication::on_activate() {
  if (mainWindow_) {
    mainWindow_->present();
    return;
  }
  WebShellHooks hooks{
      .message = [this](const shellcore::BridgeValue& body) { bridge_.userContentController(body); },
      .requestSignIn =
          [this](const std::string& destination, bool forceLogin) {
            if (options_.signIn) options_.signIn->requestSignIn(destination, forceLogin);
          },
      .handoffFailed =
          [this](int status) {
            if (options_.signIn) options_.signIn->handoffFailed(status);
          },
  };
  auto shell =
      std::make_shared<WebShell>(WebShellOptions{webBaseURL_, apiBaseURL_, version_, options_.websiteDataDirectory,
                                                 options_.websiteCacheDirectory},
                                 std::move(hooks));
  mainWindow_ = new MainWindow(shell, makeMenu());
  mainWindow_->bannerSlot().append(*Gtk::make_managed<UpdateReminderBanner>(updates_.updateReminder));
  options_.signIn->attachWebView(shell);
  if (authenticator_) Gtk::make_managed<SignInView>(authenticator_)->placeIn(mainWindow_->overlaySlot(), *mainWindow_);
  add_window(*mainWindow_);
  // Closing hides the window, and hiding deletes it. Left to GTK, closing would dispose of the
  // window (its handlers with it) and leave this pointer to a husk.
  mainWindow_->set_hide_on_close(true);
  mainWindow_->signal_hide().connect([this] {
    delete mainWindow_;
    mainWindow_ = nullptr;
  });
  bridge_.attach(shell);
  shell->loadWebApp();
  mainWindow_->present();
}

void OrvaleApplication::on_shutdown() {
  // The auxiliary windows go first: their models stop what their workers wait for (a check's
  // wait for the page). The map is emptied before, so their hide handlers find nothing to delete.
  quitting_.request_stop();
  // A window's first load waits for the library's opening and its first pass, which a slow disk
  // or a large folder makes as long as they like: the waits end here, once the pass has kept what it
  // read, and the opening (which writes only the index) is left to run while the process ends.
  if (photoServices_) photoServices_->stop();
  auto windows = std::exchange(auxiliary_, {});
  for (auto& [identifier, window] : windows) delete window;
  waitForWorkThatWrites();
  Gtk::Application::on_shutdown();
}

void OrvaleApplication::on_open(const type_vec_files& files, const Glib::ustring&) {
  if (!mainWindow_) activate();
  for (const auto& file : files) {
    // A custom-scheme URI arrives as a GFile whose URI is the original text.
    std::string uri = file->get_uri();
    auto colon = uri.find(':');
    if (colon != std::string::npos && isCallbackScheme(std::string_view(uri).substr(0, colon)) && options_.signIn)
      options_.signIn->handleCallbackURL(uri);
  }
}

void OrvaleApplication::observeBridge() {
  connections_.add(bridge_.pendingImport().changed().connect([this](const auto& pending) {
    if (pending) openWindow("triage");
  }));
  connections_.add(bridge_.zoteroImportRequestID().changed().connect([this](int64_t id) {
    if (id < 1) return;
    // An open window takes the request itself; a new one starts its run as it opens.
    if (auto* open = dynamic_cast<ZoteroImportWindow*>(auxiliaryWindow("zotero-import"))) {
      open->session().requestFromPage();
      open->present();
      return;
    }
    openWindow("zotero-import");
  }));
  connections_.add(bridge_.signInRequestID().changed().connect([this](int64_t) {
    bool forceLogin = bridge_.pendingSignInForcesLogin().get();
    std::string destination = bridge_.consumeSignInDestination();
    if (options_.signIn) options_.signIn->requestSignIn(destination, forceLogin);
  }));
  connections_.add(bridge_.signedIn().changed().connect([this](bool signedIn) {
    if (signedIn && options_.signIn) options_.signIn->didSignIn();
  }));
  connections_.add(bridge_.tokenAdopted().connect([this] {
    if (options_.signIn) options_.signIn->pageHandedToken();
  }));
  if (authenticator_) connections_.add(endDemoSessionWhenSignInIsAsked(*authenticator_, bridge_));
}

void OrvaleApplication::openWindow(const std::string& identifier) {
  if (auto* existing = auxiliaryWindow(identifier)) {
    existing->present();
    return;
  }
  Gtk::Window* window = nullptr;
  if (identifier == "triage") {
    window = new TriageHostWindow(
        bridge_, [this] { return triageServices(); }, photoServices(), runningImports_);
  } else if (identifier == "zotero-import") {
    window = new ZoteroImportWindow(makeZoteroImportSession());
  } else if (identifier == "shell-status") {
    auto model =
        std::make_shared<ShellStatusModel>(bridge_, ShellStatusModel::clientCheck(apiBaseURL_, bridge_.auth()));
    window = new ShellStatusWindow(model);
  } else {
    return;
  }
  auxiliary_[identifier] = window;
  add_window(*window);
  window->set_hide_on_close(true);  // as the main window
  window->signal_hide().connect([this, identifier] {
    auto it = auxiliary_.find(identifier);
    if (it == auxiliary_.end()) return;
    delete it->second;
    auxiliary_.erase(it);
  });
  presentWithNothingSelected(*window);
}

std::unique_ptr<ZoteroImportSession> OrvaleApplication::makeZoteroImportSession() {
  ZoteroImportSession::Clients clients{
      .makeLocal =
          [base = options_.zoteroBaseURL, probeTimeout = options_.zoteroProbeTimeout] {
            zotero::LocalZoteroClient local(base);
            local.setProbeTimeout(probeTimeout);
            return local;
          },
      .makeOrvale =
          [api = apiBaseURL_, auth = bridge_.auth()](std::stop_token stop) {
            return std::make_unique<api::OrvaleClient>(api, api::OrvaleClientSurface::macos,
                                                       makeTokenProvider(auth, std::move(stop)));
          },
  };
  ZoteroImportPipeline::Options pipeline;
  pipeline.home = options_.zoteroHome;
  return std::make_unique<ZoteroImportSession>(
      std::move(clients), [this] { return bridge_.consumeZoteroImportDestination(); }, std::move(pipeline));
}

const std::shared_ptr<PhotoServices>& OrvaleApplication::photoServices() {
  if (!photoServices_)
    photoServices_ = std::make_shared<PhotoServices>(options_.photoFolders, kApplicationId, GLibLogSink::shared());
  return photoServices_;
}

TriageWindowServices OrvaleApplication::triageServices() {
  auto services = photoServices();
  TriageEnvironment environment;
  environment.library = services->triageLibrary();
  return TriageWindowServices{
      .environment = std::move(environment),
      // Read on every build: the token holder the bridge has at that moment.
      .makeClient =
          [this] {
            // Quit lets go of whatever the client is waiting for, an import's requests included.
            const auto quit = quitting_.get_token();
            return std::make_shared<api::OrvaleClient>(
                apiBaseURL_, stoppingWith(std::make_shared<api::CurlHTTPTransport>(), quit),
                std::make_shared<api::CurlStreamingTransport>(),
                stoppingWith(std::make_shared<api::CurlFileUploader>(), quit), api::OrvaleClientSurface::macos,
                makeTokenProvider(bridge_.auth(), quit));
          },
      .makePipeline = [services] { return triageImportPipeline(services->makePipeline()); },
      .useFolder = [services](const std::filesystem::path& folder) { services->useFolder(folder); },
      .quit = quitting_.get_token(),
      .running = runningImports_,
  };
}

Gtk::Window* OrvaleApplication::auxiliaryWindow(const std::string& identifier) const {
  auto it = auxiliary_.find(identifier);
  return it == auxiliary_.end() ? nullptr : it->second;
}

Glib::RefPtr<Gio::MenuModel> OrvaleApplication::makeMenu() const {
  auto menu = Gio::Menu::create();
  auto application = Gio::Menu::create();
  application->append("About Orvale", "app.about");
  application->append("Check for Updates…", "app.check-for-updates");
  menu->append_section(application);
  auto windows = Gio::Menu::create();
  windows->append("Import media", "app.open-triage");
  windows->append("Import from Zotero", "app.open-zotero-import");
  windows->append("Shell status", "app.open-shell-status");
  menu->append_section(windows);
  auto quit = Gio::Menu::create();
  quit->append("Quit", "app.quit");
  menu->append_section(quit);
  return menu;
}

void OrvaleApplication::showAbout() {
  auto* dialog = new Gtk::AboutDialog();
  dialog->set_program_name("Orvale");
  dialog->set_version(version_);
  dialog->set_logo_icon_name(get_id());
  dialog->set_comments("Research workspace for archives, manuscripts and scholarly libraries.");
  if (mainWindow_) dialog->set_transient_for(*mainWindow_);
  dialog->set_hide_on_close(true);
  dialog->signal_hide().connect([dialog] { delete dialog; });
  presentWithNothingSelected(*dialog);
}

int runAsProgram(const Glib::RefPtr<OrvaleApplication>& application, int argc, char** argv) {
  const int status = application->run(argc, argv);
  photos::stopPreparingDecoders();
  // Quit waited for everything that writes.
  if (workWritingNothingBusy()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace orvale::app
