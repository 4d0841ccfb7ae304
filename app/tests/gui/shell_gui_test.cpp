/*
 * Drives the application shell in a real window against a fake web app. The fixture starts it with
 * the fake service as API base and version 9.8.7. Tests run JavaScript in the page, then watch the
 * native bridge's values, the auxiliary windows and a recording sign-in coordinator. The cases
 * cover the startup script and user agent, bridge messages from the main frame only, tokens
 * surviving engine garbage collection, token refresh through the page, a reopened main window,
 * refused hand-offs and sign-in pages, the status window, keyboard shortcuts and initial
 * selection. Most checks wait with gui::waitUntil because messages and layout arrive
 * asynchronously.
 */
#include <gtest/gtest.h>

#include <future>

#include <gtkmm/aboutdialog.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "application_fixture.hpp"
#include "orvale/testing/fake_web_app.hpp"
#include "shell/auth_bridge.hpp"
#include "test_pages.hpp"
#include "ui/application.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/main_window.hpp"
#include "ui/zotero_import_window.hpp"

namespace orvale::app {
namespace {

using orvale::testkit::FakeService;
using orvale::testkit::FakeWebApp;
using namespace std::chrono_literals;

// Records every sign-in request with its force-login flag, each failed hand-off's HTTP status, and
// how many times didSignIn ran; callback URLs are ignored.
struct RecordingSignIn : SignInCoordinator {
  std::vector<std::pair<std::string, bool>> requests;
  std::vector<int> failedHandoffs;
  int signedIn = 0;
  void requestSignIn(const std::string& destination, bool forceLogin) override {
    requests.emplace_back(destination, forceLogin);
  }
  void handoffFailed(int status) override { failedHandoffs.push_back(status); }
  void didSignIn() override { ++signedIn; }
  void handleCallbackURL(const std::string&) override {}
};

class ShellGUI : public gui::ApplicationFixture {
 protected:
  // Each test gets a fresh recorder. The version entry is what the page later reads as
  // window.orvaleMac.version and as the user-agent suffix.
  void SetUp() override {
    signIn = std::make_shared<RecordingSignIn>();
    ASSERT_NO_FATAL_FAILURE(
        start({{"OrvaleAPIBaseURL", service.baseURL()}, {"CFBundleShortVersionString", "9.8.7"}}, {.signIn = signIn}));
  }

  // The id is pasted into a single-quoted JavaScript string, so it must hold no quote; the
  // trailing true gives evaluate a plain result.
  void click(const std::string& id) { gui::evaluate(view, "document.getElementById('" + id + "').click(); true"); }

  // What the window's shortcuts do with the keys (GTK makes no key event for a test): false when
  // none of them takes it.
  static bool pressKeys(Gtk::Window& window, const char* accelerator) {
    // Parsed once, e.g. "<Control>w", and compared for equality with each shortcut's own trigger.
    GtkShortcutTrigger* pressed = gtk_shortcut_trigger_parse_string(accelerator);
    // This call returns a new reference, and so does each g_list_model_get_item, which is why
    // every item and both models are unreferenced below.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
    bool taken = false;
    // The search ends at the first shortcut whose action reports it was handled; a matching
    // trigger whose action declines lets the search go on.
    for (guint c = 0; !taken && c < g_list_model_get_n_items(controllers); ++c) {
      auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, c));
      if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
        // A GtkShortcutController is itself the list model of its shortcuts.
        auto* shortcuts = G_LIST_MODEL(controller);
        for (guint i = 0; !taken && i < g_list_model_get_n_items(shortcuts); ++i) {
          auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(shortcuts, i));
          if (gtk_shortcut_trigger_equal(gtk_shortcut_get_trigger(shortcut), pressed))
            taken = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                                 GTK_WIDGET(window.gobj()), gtk_shortcut_get_arguments(shortcut));
          g_object_unref(shortcut);
        }
      }
      g_object_unref(controller);
    }
    g_object_unref(controllers);
    g_object_unref(pressed);
    return taken;
  }

  std::shared_ptr<RecordingSignIn> signIn;
};

// Two checks on the user agent: it ends with the suffix and is longer than it. Together they show
// the name is appended to the engine's own user agent rather than replacing it. The native
// authmode is set by the startup script.
TEST_F(ShellGUI, PageSeesTheStartupScriptAndTheUserAgent) {
  EXPECT_EQ(gui::evaluate(view, "window.orvaleMac.version"), "9.8.7");
  EXPECT_EQ(gui::evaluate(view, "window.localStorage.getItem('orvale.authmode')"), "native");
  std::string agent = gui::evaluate(view, "navigator.userAgent");
  EXPECT_TRUE(agent.ends_with(" OrvaleMac/9.8.7")) << agent;
  EXPECT_GT(agent.size(), std::string(" OrvaleMac/9.8.7").size());
}

TEST_F(ShellGUI, BridgeMessagesReachTheBridgeAndOpenWindows) {
  NativeBridge& bridge = app->bridge();
  click("signin");
  ASSERT_TRUE(gui::waitUntil([&] { return bridge.signedIn().get(); }));
  // As checked here and below, the redacted form is the first eight and last four characters
  // around an ellipsis, e.g. "expired-token-0123456789" becomes "expired-…6789".
  EXPECT_EQ(bridge.redactedToken().get(), "demo-acc…6789");
  EXPECT_EQ(signIn->signedIn, 1);

  click("media");
  ASSERT_TRUE(gui::waitUntil([&] { return app->auxiliaryWindow("triage") != nullptr; }));
  auto* triage = dynamic_cast<TriageHostWindow*>(app->auxiliaryWindow("triage"));
  ASSERT_NE(triage, nullptr);
  ASSERT_TRUE(gui::waitUntil([&] { return triage->request().has_value(); }));
  EXPECT_EQ(triage->request()->targetLabel, "MS 1 (demo)");
  // The media request goes to the triage window; nothing is left pending on the bridge.
  EXPECT_EQ(bridge.pendingImport().get(), std::nullopt);

  // Two requests raise the request id to 2 but leave a single Zotero window, as the window count
  // shows.
  click("zotero");
  click("zotero");
  ASSERT_TRUE(gui::waitUntil([&] { return bridge.zoteroImportRequestID().get() == 2; }));
  EXPECT_NE(app->auxiliaryWindow("zotero-import"), nullptr);
  EXPECT_EQ(app->get_windows().size(), 3u);  // main, triage and one Zotero window

  click("signout");
  ASSERT_TRUE(gui::waitUntil([&] { return !bridge.signedIn().get(); }));
  // Signing out does not run didSignIn again.
  EXPECT_EQ(signIn->signedIn, 1);

  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(app->mainWindow()->gobj()), gui::artefactsDirectory() / "main-window.png"));
}

// The page posts in three stages, each after a garbage collection of the engine, so the bridge's
// message handler must still be hooked up after collections. The title turns "posted" only after
// the last post, and the failure message prints it.
TEST_F(ShellGUI, TheBridgeKeepsHearingThePageAfterTheEngineCollected) {
  service.on("GET", "/later", [](const FakeService::Request&) {
    return FakeService::Response{200,
                                 std::string("<!doctype html><title>later</title><script>") + gui::kPostScript +
                                     gui::kAfterCollectionScript + R"js(
afterCollection(function () {
  post({type: 'token', access_token: 'collected-token-0123456789', expires_at: Date.now() + 3600000});
  afterCollection(function () {
    post({type: 'importMedia', connection_id: 'p-1', target_label: 'After a collection'});
    post({type: 'importZotero', connection_id: 'p-1'});
    afterCollection(function () { post({type: 'signedOut'}); document.title = 'posted'; });
  });
});
</script>)js",
                                 "text/html",
                                 {}};
  });
  NativeBridge& bridge = app->bridge();
  std::vector<bool> signedIn;
  // Records each change of signedIn, so the test can demand true then false rather than just the
  // final value.
  bridge.signedIn().changed().connect([&](bool value) { signedIn.push_back(value); });

  gui::evaluate(view, "window.location.href = '/later'; true");
  ASSERT_TRUE(gui::waitUntil([&] { return signedIn.size() == 2; })) << gui::evaluate(view, "document.title");
  EXPECT_EQ(signedIn, (std::vector<bool>{true, false}));
  auto* triage = dynamic_cast<TriageHostWindow*>(app->auxiliaryWindow("triage"));
  ASSERT_NE(triage, nullptr);
  ASSERT_TRUE(triage->request().has_value());
  EXPECT_EQ(triage->request()->targetLabel, "After a collection");
  // One importZotero message gives request id 1.
  EXPECT_EQ(bridge.zoteroImportRequestID().get(), 1);
}

// The provider waits, so it runs on another thread while the test keeps polling.
TEST_F(ShellGUI, AProviderWithoutATokenGetsOneThroughThePagesRefreshHook) {
  ASSERT_FALSE(app->bridge().signedIn().get());
  const auto provider = makeTokenProvider(app->bridge().auth());
  auto token = std::async(std::launch::async, provider);
  // The hook runs the page's __orvaleRefresh, which answers with a "token" message. The provider
  // returns what is held after its fixed wait, which a loaded machine may end before the web
  // process has answered: the answer's arrival is what is waited for, and from then on the
  // provider hands out the page's token.
  ASSERT_TRUE(gui::waitUntil([&] {
    return app->bridge().signedIn().get() && token.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  const std::optional<std::string> first = token.get();
  // Either outcome of the first call is accepted: no token if its wait ended first, otherwise the
  // page's.
  EXPECT_TRUE(!first || *first == FakeWebApp::kAccessToken) << *first;
  // A second call finds the token already held and returns it.
  EXPECT_EQ(std::async(std::launch::async, provider).get(), std::string(FakeWebApp::kAccessToken));
}

TEST_F(ShellGUI, AReopenedMainWindowGetsANewShellOnTheBridge) {
  // A weak pointer observes the first shell without keeping it alive, so its expiry shows the
  // shell went with its window.
  std::weak_ptr<WebPage> first = app->bridge().webView().get();
  ASSERT_FALSE(first.expired());
  app->mainWindow()->close();  // as the title bar's button does
  ASSERT_TRUE(gui::waitUntil([&] { return app->mainWindow() == nullptr; }));
  EXPECT_TRUE(first.expired()) << "the closed window's shell outlived it";

  // Activating with no main window builds a new one, whose shell the bridge adopts.
  app->activate();
  ASSERT_NE(app->mainWindow(), nullptr);
  WebKitWebView* second = app->mainWindow()->webShell().view();
  ASSERT_TRUE(gui::waitForPage(second, service.baseURL() + "/"));
  EXPECT_FALSE(app->bridge().webView().get().expired());
  // The same website data: what the first page stored is there.
  EXPECT_EQ(gui::evaluate(second, "window.localStorage.getItem('orvale.authmode')"), "native");
  // The new page talks to the bridge.
  gui::evaluate(second, "document.getElementById('signin').click(); true");
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
  // The fixture's view now names the live page instead of the closed one.
  view = second;
}

TEST_F(ShellGUI, AFailedHandOffLoadedInThePageIsReportedNotShown) {
  // The fake redeem endpoint refuses with 403 and an HTML page; the shell must report the status
  // to the coordinator and keep the page from showing it.
  service.on("GET", "/api/auth/macos/redeem", [](const FakeService::Request&) {
    return FakeService::Response{403, "<!doctype html><title>refused</title>", "text/html", {}};
  });
  gui::evaluate(view, "window.location.href = '/api/auth/macos/redeem?code=spent'; true");
  ASSERT_TRUE(gui::waitUntil([&] { return !signIn->failedHandoffs.empty(); }));
  EXPECT_EQ(signIn->failedHandoffs, std::vector<int>{403});
  EXPECT_NE(gui::evaluate(view, "document.title"), "refused") << "the refusal's page was shown";
}

TEST_F(ShellGUI, SignInPageBecomesANativeSignIn) {
  // The next parameter is percent-encoded: %2Flibrary%3Fq%3Da decodes to /library?q=a, which the
  // coordinator must receive with forceLogin false.
  gui::evaluate(view, "window.location.href = '/signin?next=%2Flibrary%3Fq%3Da'; true");
  ASSERT_TRUE(gui::waitUntil([&] { return !signIn->requests.empty(); }));
  EXPECT_EQ(signIn->requests.front(), (std::pair<std::string, bool>{"/library?q=a", false}));
  // A later navigation that has finished: the refused one was decided before it.
  gui::evaluate(view, "window.location.href = '/?after=signin'; true");
  ASSERT_TRUE(gui::waitForPage(view, service.baseURL() + "/?after=signin"));
  // No request for /signin reached the service, so the navigation was refused before loading.
  EXPECT_TRUE(service.requestsTo("/signin").empty()) << "the sign-in page must never load";

  // A reauthenticate message asks for sign-in with forceLogin true.
  gui::evaluate(
      view,
      "window.webkit.messageHandlers.orvale.postMessage({type: 'reauthenticate', destination: '/settings'}); true");
  ASSERT_TRUE(gui::waitUntil([&] { return signIn->requests.size() == 2; }));
  EXPECT_EQ(signIn->requests.back(), (std::pair<std::string, bool>{"/settings", true}));
}

TEST_F(ShellGUI, OtherOriginsAndFramesCannotTalkToTheBridge) {
  FakeService other;
  // Sets the frame's title to "posted" if postMessage ran, or to "refused" if it threw, which it
  // does where no handler exists.
  const std::string post =
      "<script>try { window.webkit.messageHandlers.orvale.postMessage({type: 'token', access_token: "
      "'forged-token-0123456789', expires_at: Date.now() + 3600000}); document.title = 'posted'; } "
      "catch (e) { document.title = 'refused'; }</script>";
  other.on("GET", "/poster", [&](const FakeService::Request&) {
    return FakeService::Response{200, "<!doctype html><title>other</title>" + post, "text/html", {}};
  });
  service.on("GET", "/framed-same", [&](const FakeService::Request&) {
    return FakeService::Response{200, "<!doctype html><title>same</title>" + post, "text/html", {}};
  });
  service.on("GET", "/framed", [&](const FakeService::Request&) {
    return FakeService::Response{
        200,
        "<!doctype html><iframe src='" + other.baseURL() + "/poster'></iframe><iframe src='/framed-same'></iframe>",
        "text/html",
        {}};
  });

  gui::evaluate(view, "window.location.href = '/framed'; true");
  ASSERT_TRUE(gui::waitForPage(view, service.baseURL() + "/framed"));
  // frames[0] is the other origin, whose document the page cannot read, so only the same-origin
  // frame's title is checked; the request count shows the other frame loaded.
  ASSERT_TRUE(gui::waitUntil([&] { return other.requestsTo("/poster").size() == 1; }));
  // The frame did try; frames have no handler to post to.
  ASSERT_TRUE(gui::waitUntil([&] { return gui::evaluate(view, "frames[1].document.title") == "refused"; }));
  // A message the main frame posts after the frames' arrives after theirs would have.
  const auto sentinel = [&](int expected) {
    // Each call raises the bridge's Zotero request id by one, so 1 then 2; reaching the expected
    // value means the bridge has handled this sentinel.
    gui::evaluate(view,
                  "window.webkit.messageHandlers.orvale.postMessage({type: 'importZotero', "
                  "connection_id: 'p-1'}); true");
    return gui::waitUntil([&] { return app->bridge().zoteroImportRequestID().get() == expected; });
  };
  ASSERT_TRUE(sentinel(1));
  EXPECT_FALSE(app->bridge().signedIn().get()) << "a frame's message was taken";

  // A top-level page of another origin (reached by a script, so it stays in the shell). Its
  // script runs before its load finishes; the page after it then posts the sentinel.
  gui::evaluate(view, "window.location.href = '" + other.baseURL() + "/poster'; true");
  ASSERT_TRUE(gui::waitForPage(view, other.baseURL() + "/poster"));
  gui::evaluate(view, "window.location.href = '" + service.baseURL() + "/?after=poster'; true");
  ASSERT_TRUE(gui::waitForPage(view, service.baseURL() + "/?after=poster"));
  ASSERT_TRUE(sentinel(2));
  EXPECT_FALSE(app->bridge().signedIn().get()) << "another origin's message was taken";
}

// Checks stay disabled until a token is held. The fake API accepts the page's token and reports
// the account email, but refuses the expired one, after which the button stays usable for another
// try.
TEST_F(ShellGUI, StatusWindowChecksTheAPIWithThePagesToken) {
  app->openWindow("shell-status");
  auto* status = dynamic_cast<ShellStatusWindow*>(app->auxiliaryWindow("shell-status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->apiValue().get_text().raw(), "not yet run");
  EXPECT_FALSE(status->checkButton().get_sensitive());

  click("signin");
  ASSERT_TRUE(gui::waitUntil([&] { return status->checkButton().get_sensitive(); }));
  status->checkButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().lastAPICheck().get() != "not yet run"; }));
  EXPECT_EQ(app->bridge().lastAPICheck().get(), std::string("ok — ") + FakeWebApp::kEmail);
  EXPECT_EQ(status->apiValue().get_text().raw(), app->bridge().lastAPICheck().get());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(status->gobj()), gui::artefactsDirectory() / "shell-status.png"));

  gui::evaluate(view,
                "window.webkit.messageHandlers.orvale.postMessage({type: 'token', access_token: "
                "'expired-token-0123456789', expires_at: Date.now() + 3600000}); true");
  // Waiting for the new redacted token makes sure the next check runs with it rather than the old
  // one.
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().redactedToken().get() == "expired-…6789"; }));
  ASSERT_TRUE(gui::waitUntil([&] { return status->checkButton().get_sensitive(); }));
  status->checkButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().lastAPICheck().get().starts_with("failed: "); }));
  EXPECT_EQ(app->bridge().lastAPICheck().get(), "failed: unauthorized");
  EXPECT_TRUE(status->checkButton().get_sensitive());

  status->close();
  // Closing removes the window from the application's lookup by id.
  ASSERT_TRUE(gui::waitUntil([&] { return app->auxiliaryWindow("shell-status") == nullptr; }));
  app->openWindow("shell-status");  // a new window, not the closed one brought back
  EXPECT_NE(app->auxiliaryWindow("shell-status"), nullptr);
}

// Each outcome must wrap the label downwards instead of widening the window. The first is 600
// characters without a space; the second has 120 leading spaces, three short words and 300 more
// characters.
TEST_F(ShellGUI, StatusWindowKeepsItsWidthWhateverTheOutcome) {
  app->openWindow("shell-status");
  auto* status = dynamic_cast<ShellStatusWindow*>(app->auxiliaryWindow("shell-status"));
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(gui::waitUntil([&] { return status->get_width() > 0 && status->apiValue().get_height() > 0; }));
  const int width = status->get_width();
  const int oneLine = status->apiValue().get_height();
  // A refusal whose detail is a long body without spaces, then one with words.
  for (const std::string& outcome : {"failed: http(status: 500, detail: \"" + std::string(600, 'x') + "\")",
                                     "failed: " + std::string(120, ' ') + "a b c " + std::string(300, 'y')}) {
    app->bridge().setLastAPICheck(outcome);
    // Laid out anew once the label has grown downwards.
    ASSERT_TRUE(gui::waitUntil([&] { return status->apiValue().get_height() > 2 * oneLine; })) << outcome.substr(0, 40);
    EXPECT_EQ(status->get_width(), width) << outcome.substr(0, 40);
    // Back to one line before the next outcome, so each starts from the same layout.
    app->bridge().setLastAPICheck("not yet run");
    ASSERT_TRUE(gui::waitUntil([&] { return status->apiValue().get_height() == oneLine; }));
  }
}

// The selectable labels of a window that show a selection, with their texts.
std::vector<std::string> selectedTexts(Gtk::Widget& widget) {
  // Walks the widget tree depth first, a widget before its children, collecting labels whose
  // selection bounds are reported, meaning they have a non-empty selection.
  std::vector<std::string> out;
  int start = 0, end = 0;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_selection_bounds(start, end))
    out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
    for (auto& text : selectedTexts(*child)) out.push_back(std::move(text));
  return out;
}

// The import windows close from the keyboard, as the desktop's own applications do; another key
// leaves them open.
TEST_F(ShellGUI, CtrlWClosesEachImportWindow) {
  // For each import window, no shortcut takes a plain "w", so the window stays registered;
  // Control+w is taken and the window goes away.
  for (const char* id : {"triage", "zotero-import"}) {
    SCOPED_TRACE(id);
    app->openWindow(id);
    auto* window = app->auxiliaryWindow(id);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(gui::waitUntil([&] { return window->get_mapped(); }));
    EXPECT_FALSE(pressKeys(*window, "w"));
    EXPECT_EQ(app->auxiliaryWindow(id), window);
    EXPECT_TRUE(pressKeys(*window, "<Control>w"));
    EXPECT_TRUE(gui::waitUntil([&] { return app->auxiliaryWindow(id) == nullptr; }));
  }
}

// A window that opens greets the user with nothing selected, whichever widget takes the focus.
TEST_F(ShellGUI, StatusAndAboutOpenWithNothingSelected) {
  // Runs once signed out, then once signed in; for the second pass the sign-in is done on the page
  // before the window opens.
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "signed out");
    if (signedIn) {
      click("signin");
      ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
    }
    app->openWindow("shell-status");
    auto* status = dynamic_cast<ShellStatusWindow*>(app->auxiliaryWindow("shell-status"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(gui::waitUntil([&] { return status->get_mapped() && status->apiValue().get_height() > 0; }));
    EXPECT_EQ(selectedTexts(*status), std::vector<std::string>{});
    // Saving the screenshot is retried until it succeeds, since the window has just been mapped.
    EXPECT_TRUE(gui::waitUntil([&] {
      return gui::saveScreenshot(
          GTK_WIDGET(status->gobj()),
          gui::artefactsDirectory() / (signedIn ? "shell-status-opened-signed-in.png" : "shell-status-opened.png"));
    }));
    status->close();
    ASSERT_TRUE(gui::waitUntil([&] { return app->auxiliaryWindow("shell-status") == nullptr; }));
  }

  // The about dialog is found among all toplevel windows rather than through auxiliaryWindow.
  app->activate_action("about");
  Gtk::AboutDialog* about = nullptr;
  ASSERT_TRUE(gui::waitUntil([&] {
    // When the loop returns true, about is left pointing at the mapped dialog.
    for (auto* window : Gtk::Window::list_toplevels())
      if ((about = dynamic_cast<Gtk::AboutDialog*>(window)) && about->get_mapped()) return true;
    return false;
  }));
  EXPECT_EQ(selectedTexts(*about), std::vector<std::string>{});
  EXPECT_TRUE(gui::waitUntil(
      [&] { return gui::saveScreenshot(GTK_WIDGET(about->gobj()), gui::artefactsDirectory() / "about-opened.png"); }));
  about->close();
}

}  // namespace
}  // namespace orvale::app
