#include <gtest/gtest.h>

#include <giomm/file.h>
#include <gtkmm/stylecontext.h>

#include "application_fixture.hpp"
#include "gui_harness.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/testing/fake_sign_in.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "signin/sign_in_texts.hpp"
#include "ui/application.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/main_window.hpp"
#include "ui/sign_in_view.hpp"

namespace orvale::app {
namespace {

using ::orvale::testkit::FakeService;
using ::orvale::testkit::FakeSignIn;
using ::orvale::testkit::FakeWebApp;
using namespace std::chrono_literals;

struct RecordingBrowser : BrowserLauncher {
  std::vector<std::string> opened;
  void open(const std::string& url, std::function<void()>) override { opened.push_back(url); }
};

// The application with the real sign-in and web view against a fake identity server and
// service; the test plays the browser.
class SignInGUI : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWebApp::install(service);
    // The page the hand-off leads to reports its token, as the web app does once signed in.
    service.on("GET", "/library", [](const FakeService::Request&) {
      return FakeService::Response{200,
                                   std::string("<!doctype html><title>Library</title><script>"
                                               "window.webkit.messageHandlers.orvale.postMessage({type: 'token', "
                                               "access_token: '") +
                                       FakeWebApp::kAccessToken + "', expires_at: Date.now() + 3600000});</script>",
                                   "text/html",
                                   {}};
    });
    char pattern[] = "/tmp/orvale-signin-gui-XXXXXX";
    folder = mkdtemp(pattern);
    coordinator = std::make_shared<AuthenticationCoordinator>(
        service.baseURL(), service.baseURL(), signIn.issuer(),
        AuthenticationCoordinator::Services{browser, std::make_shared<api::CurlHTTPTransport>()});
    std::map<std::string, std::string> entries{{"OrvaleBaseURL", service.baseURL()},
                                               {"OrvaleAPIBaseURL", service.baseURL()}};
    app = OrvaleApplication::create({.applicationId = "app.orvale.OrvaleSignInTests",
                                     .configuration = BundleConfiguration(entries),
                                     .websiteDataDirectory = folder / "data",
                                     .websiteCacheDirectory = folder / "cache",
                                     .unique = false,
                                     .signIn = coordinator});
    ASSERT_TRUE(app->register_application());
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    view = app->mainWindow()->webShell().view();
    overlay = dynamic_cast<SignInView*>(app->mainWindow()->overlaySlot().get_first_child());
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(gui::waitForPage(view, service.baseURL() + "/"));
  }

  void TearDown() override {
    if (app) app->quit();
    gui::removeFolder(folder);
  }

  // What the browser does, ending in the desktop handing "orvale:" to the application (some
  // desktops hand it over as "ORVALE:").
  void completeInBrowser(bool upperCaseScheme = false) {
    ASSERT_FALSE(browser->opened.empty());
    auto callback = FakeSignIn::browse(browser->opened.back());
    ASSERT_TRUE(callback);
    ASSERT_TRUE(callback->starts_with("orvale:"));
    if (upperCaseScheme) callback->replace(0, 6, "ORVALE");
    app->open({Gio::File::create_for_uri(*callback)});
  }

  std::string buttonText() { return overlay->primaryButton().get_label().raw(); }

  // A button's activation reaches its handler after the press animation.
  void press(Gtk::Button& button, const std::function<bool()>& done) {
    button.activate();
    ASSERT_TRUE(gui::waitUntil(done));
  }

  FakeService service, identity;
  FakeSignIn signIn{identity, service};
  std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>();
  std::shared_ptr<AuthenticationCoordinator> coordinator;
  std::filesystem::path folder;
  Glib::RefPtr<OrvaleApplication> app;
  WebKitWebView* view = nullptr;
  SignInView* overlay = nullptr;
};

TEST_F(SignInGUI, OverlayFollowsTheSignInToTheSignedInPage) {
  EXPECT_FALSE(overlay->get_visible());
  gui::evaluate(view,
                "window.webkit.messageHandlers.orvale.postMessage({type: 'requestSignIn', destination: "
                "'/library'}); true");
  ASSERT_TRUE(gui::waitUntil([&] { return overlay->get_mapped(); }));
  EXPECT_EQ(buttonText(), signin_text::kContinueInBrowser);
  EXPECT_TRUE(overlay->primaryButton().get_sensitive());
  EXPECT_FALSE(overlay->progress().get_visible());
  EXPECT_TRUE(browser->opened.empty());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "sign-in.png"));

  // Waiting for the browser, then going back.
  press(overlay->primaryButton(), [&] { return !browser->opened.empty(); });
  EXPECT_EQ(buttonText(), signin_text::kFinishing);
  EXPECT_FALSE(overlay->primaryButton().get_sensitive());
  EXPECT_TRUE(overlay->progress().get_visible());
  EXPECT_TRUE(overlay->startOverButton().get_visible());
  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "sign-in-waiting.png"));
  press(overlay->startOverButton(), [&] { return !coordinator->isWorking().get(); });
  EXPECT_EQ(buttonText(), signin_text::kContinueInBrowser);
  EXPECT_FALSE(overlay->startOverButton().get_visible());

  press(overlay->primaryButton(), [&] { return browser->opened.size() == 2; });
  completeInBrowser();
  EXPECT_FALSE(overlay->startOverButton().get_visible());
  ASSERT_TRUE(gui::waitForPage(view, service.baseURL() + "/library"));
  ASSERT_TRUE(gui::waitUntil([&] { return !overlay->get_visible(); }));
  EXPECT_TRUE(app->bridge().signedIn().get());
  EXPECT_FALSE(app->mainWindow()->overlaySlot().get_visible()) << "the hidden overlay must not cover the web view";

  // The web view now holds the session: the page it loaded was asked for with the cookie.
  auto library = service.requestsTo("/library");
  ASSERT_FALSE(library.empty());
  auto cookie = library.back().headers.get("Cookie");
  ASSERT_TRUE(cookie);
  EXPECT_NE(cookie->find(std::string(FakeSignIn::kSessionCookie) + "=" + signIn.sessionValue()), std::string::npos)
      << *cookie;
  EXPECT_TRUE(service.requestsTo(FakeSignIn::kRedeemPath).size() == 1);
}

TEST_F(SignInGUI, FailedHandoffShowsItsMessageInRed) {
  service.inject(FakeSignIn::kRedeemPath, FakeService::Fault::withStatus(403, R"({"detail":"no"})"));
  coordinator->requestSignIn("/library", false);
  ASSERT_TRUE(gui::waitUntil([&] { return overlay->get_mapped(); }));
  press(overlay->primaryButton(), [&] { return !browser->opened.empty(); });
  completeInBrowser(true);
  ASSERT_TRUE(gui::waitUntil([&] { return overlay->errorLabel().get_visible(); }));
  EXPECT_EQ(overlay->errorLabel().get_text().raw(), "Orvale could not finish signing in (HTTP 403). Please try again.");
  EXPECT_FALSE(overlay->progress().get_visible());
  EXPECT_EQ(buttonText(), signin_text::kContinueInBrowser);
  EXPECT_TRUE(overlay->primaryButton().get_sensitive());
  Gdk::RGBA color = overlay->errorLabel().get_style_context()->get_color();
  EXPECT_GT(color.get_red(), 0.6);
  EXPECT_LT(color.get_green(), 0.3);
  EXPECT_LT(color.get_blue(), 0.3);
  EXPECT_TRUE(service.requestsTo("/library").empty());
  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "sign-in-failed.png"));
}

// The application started as the run script starts it for the local demo (no identity server), or
// for a real deployment, against the fake web app; the page reaches the overlay through the web
// app's sign-in page, as a sign-out or a link of the web app does.
class SignInOverlayGUI : public gui::ApplicationFixture {
 protected:
  void startFor(bool demo) {
    std::map<std::string, std::string> entries{{"OrvaleAPIBaseURL", service.baseURL()}};
    if (demo) entries.emplace("OrvaleLocalDemo", "1");
    ASSERT_NO_FATAL_FAILURE(start(std::move(entries), {}));
    overlay = dynamic_cast<SignInView*>(app->mainWindow()->overlaySlot().get_first_child());
    ASSERT_NE(overlay, nullptr);
    // The window takes the keys before the web view, which holds the focus under the overlay.
    ASSERT_EQ(overlay->keys()->get_widget(), app->mainWindow());
  }

  void goToSignInPage() {
    gui::evaluate(view, "window.location.href = '/signin?next=%2Flibrary'; true");
    ASSERT_TRUE(gui::waitUntil([&] { return overlay->get_mapped(); }));
  }

  void clickOnPage(const std::string& id) {
    gui::evaluate(view, "document.getElementById('" + id + "').click(); true");
  }

  // What the window's key controller does with a key press.
  bool pressKey(guint keyval, GdkModifierType state) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(overlay->keys()->gobj(), "key-pressed", keyval, 0u, state, &handled);
    return handled;
  }

  bool shownPageIsTheWebApp() { return webkit_web_view_get_uri(view) == service.baseURL() + "/"; }

  SignInView* overlay = nullptr;
};

struct KeyCase {
  const char* name;
  guint keyval;
  GdkModifierType state;
  bool leaves;
};

struct OverlayKeysCase {
  const char* name;
  bool demo;
  std::vector<KeyCase> keys;
};

void PrintTo(const OverlayKeysCase& c, std::ostream* os) { *os << c.name; }

class SignInOverlayKeys : public SignInOverlayGUI, public ::testing::WithParamInterface<OverlayKeysCase> {};

// The demo's overlay is left as a browser page is; where the browser signs in, no key leaves it
// and it offers no way back.
TEST_P(SignInOverlayKeys, LeaveTheOverlayOnlyInTheDemo) {
  const OverlayKeysCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startFor(c.demo));
  for (const KeyCase& key : c.keys) {
    SCOPED_TRACE(key.name);
    ASSERT_NO_FATAL_FAILURE(goToSignInPage());
    EXPECT_EQ(overlay->backButton().get_visible(), c.demo);
    EXPECT_EQ(pressKey(key.keyval, key.state), key.leaves);
    EXPECT_EQ(overlay->get_visible(), !key.leaves);
    EXPECT_EQ(app->mainWindow()->overlaySlot().get_visible(), !key.leaves);
    EXPECT_TRUE(shownPageIsTheWebApp()) << webkit_web_view_get_uri(view);
  }
  // With the overlay hidden, keys go on to the page.
  if (overlay->get_visible()) return;
  EXPECT_FALSE(pressKey(GDK_KEY_Escape, GdkModifierType(0)));
}

INSTANTIATE_TEST_SUITE_P(Deployments, SignInOverlayKeys,
                         ::testing::Values(OverlayKeysCase{"LocalDemo",
                                                           true,
                                                           {{"Left", GDK_KEY_Left, GdkModifierType(0), false},
                                                            {"Control+Escape", GDK_KEY_Escape, GDK_CONTROL_MASK, false},
                                                            {"Escape", GDK_KEY_Escape, GdkModifierType(0), true},
                                                            {"Alt+Left", GDK_KEY_Left, GDK_ALT_MASK, true}}},
                                           OverlayKeysCase{"RealDeployment",
                                                           false,
                                                           {{"Escape", GDK_KEY_Escape, GdkModifierType(0), false},
                                                            {"Alt+Left", GDK_KEY_Left, GDK_ALT_MASK, false}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo's overlay says only what holds for the demo, leads back to the page, and the status
// window says "signed out" for as long as it asks the user to sign in.
TEST_F(SignInOverlayGUI, TheDemoLeadsBackToThePageAndTheStatusWindowAgrees) {
  ASSERT_NO_FATAL_FAILURE(startFor(true));
  clickOnPage("signin");
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
  app->openWindow("shell-status");
  auto* status = dynamic_cast<ShellStatusWindow*>(app->auxiliaryWindow("shell-status"));
  ASSERT_NE(status, nullptr);
  auto statusSays = [&](const std::string& session) {
    auto texts = gui::shownLabels(GTK_WIDGET(status->gobj()));
    return std::find(texts.begin(), texts.end(), session) != texts.end();
  };
  ASSERT_TRUE(gui::waitUntil([&] { return statusSays("signed in"); }));
  auto& column = *status->get_child();
  ASSERT_TRUE(gui::waitUntil([&] { return status->get_mapped() && column.get_height() > 0; }));

  ASSERT_NO_FATAL_FAILURE(goToSignInPage());
  EXPECT_EQ(gui::shownLabels(GTK_WIDGET(overlay->gobj())),
            (std::vector<std::string>{std::string(signin_text::kTitle), std::string(signin_text::kNeedsRealDeployment),
                                      std::string(signin_text::kBackToPage)}));
  ASSERT_TRUE(gui::waitUntil([&] { return statusSays("signed out"); }));
  EXPECT_FALSE(statusSays("signed in"));
  EXPECT_FALSE(status->checkButton().get_sensitive());
  // The hint it shows now fits in the window, which the user cannot resize.
  int minimum = 0, natural = 0, ignored = 0;
  column.measure(Gtk::Orientation::VERTICAL, column.get_width(), minimum, natural, ignored, ignored);
  EXPECT_GE(column.get_margin_top() + column.get_height() + column.get_margin_bottom(), natural);
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()),
                                  gui::artefactsDirectory() / "demo-sign-in-overlay.png"));
  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(status->gobj()), gui::artefactsDirectory() / "demo-sign-in-shell-status.png"));

  overlay->backButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return !overlay->get_visible(); }));
  EXPECT_FALSE(app->mainWindow()->overlaySlot().get_visible()) << "the hidden overlay must not cover the page";
  EXPECT_TRUE(shownPageIsTheWebApp()) << webkit_web_view_get_uri(view);
  EXPECT_TRUE(statusSays("signed out"));

  // The page's own button signs in again.
  clickOnPage("signin");
  ASSERT_TRUE(gui::waitUntil([&] { return statusSays("signed in"); }));
  EXPECT_TRUE(status->checkButton().get_sensitive());
  EXPECT_FALSE(overlay->get_visible());
}

}  // namespace
}  // namespace orvale::app
