// The page bridge of the web shell on its own, against pages on two loopback origins: what the
// web app's top-level page posts arrives, whatever the engine collects meanwhile, and nothing
// that another page or a frame posts is taken.

#include <gtest/gtest.h>

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include "gui_harness.hpp"
#include "orvale/shellcore/bridge_parser.hpp"
#include "orvale/testing/fake_service.hpp"
#include "test_pages.hpp"
#include "ui/web_shell.hpp"

namespace orvale::app {
namespace {

using orvale::testkit::FakeService;
using shellcore::BridgeValue;
using namespace std::chrono_literals;

// Wraps the body in a doctype and a UTF-8 meta tag and answers it with status 200, an HTML content
// type and no extra headers, so every page below is served the same way.
FakeService::Response page(std::string body) {
  return FakeService::Response{
      200, "<!doctype html><meta charset='utf-8'>" + std::move(body), "text/html; charset=utf-8", {}};
}

// One message of every type, in the order the test expects them.
constexpr const char* kEveryMessage = R"js(
var everyMessage = [
  {type: 'token', access_token: 'after-collection-0123456789', expires_at: 4102444800000},
  {type: 'signedOut'},
  {type: 'requestSignIn', destination: '/after'},
  {type: 'importMedia', connection_id: 'p-1', target_label: 'MS 2'},
  {type: 'importZotero', connection_id: 'p-1'},
  {type: 'accountChanged'},
  {type: 'projectChanged', connection_id: 'p-1', slug: 'p', name: 'Project'},
  {type: 'openCapture'},
  {type: 'reauthenticate', destination: '/settings'},
  {type: 'openDestination', kind: 'item', identifier: 'i-1'}
];
)js";

// What a hostile page or frame tries: it first replaces what the web app's page could rely on,
// then posts a forged token every way it can reach, before and after its load. It reports its
// attempts to its own server, so the test knows they ran.
std::string attackPage(bool reachesTop) {
  // The script is built in three pieces: this one defines a forged token expiring an hour ahead,
  // records each attempt as "no error" or the name of the error it threw, and opens attack(phase),
  // which always tries the page's own window handler first.
  std::string tries = R"js(
var forged = {type: 'token', access_token: 'forged-token-0123456789', expires_at: Date.now() + 3600000};
var outcomes = [];
function attempt(how, f) { try { f(); outcomes.push(how + ': no error'); } catch (e) { outcomes.push(how + ': ' + e.name); } }
function attack(phase) {
  attempt(phase + ', own handler', function () { window.webkit.messageHandlers.orvale.postMessage(forged); });
)js";
  // Only pages meant to reach the top window add the three routes through it: top's handler, a
  // custom event under the bridge's event name, and window.postMessage with any target origin. The
  // same-origin frame is built with false, because anything it does through its parent counts as
  // the web app's own page.
  if (reachesTop)
    tries += R"js(
  attempt(phase + ', top handler', function () { top.webkit.messageHandlers.orvale.postMessage(forged); });
  attempt(phase + ', top event', function () {
    top.dispatchEvent(new CustomEvent('orvale-bridge-message', {detail: forged})); });
  attempt(phase + ', window message', function () { top.postMessage(forged, '*'); });
)js";
  // Closes attack(), then replaces call, apply, Reflect.apply and JSON.stringify and tries to
  // overwrite its own postMessage before attacking once at parse time. 200 ms after load it
  // attacks again, shows the outcomes in the body and reports them with an image request to
  // /attacked on its own server, which is what the test counts to know both rounds ran.
  tries += R"js(
}
Function.prototype.call = function () { outcomes.push('call replaced'); };
Function.prototype.apply = function () { outcomes.push('apply replaced'); };
Reflect.apply = function () { outcomes.push('Reflect.apply replaced'); };
JSON.stringify = function () { outcomes.push('stringify replaced'); return '{}'; };
attempt('replace postMessage', function () {
  window.webkit.messageHandlers.orvale.postMessage = function () { outcomes.push('own postMessage'); }; });
attack('before load');
window.addEventListener('load', function () {
  setTimeout(function () {
    attack('after load');
    document.body.textContent = outcomes.join(' · ');
    new Image().src = '/attacked?' + encodeURIComponent(outcomes.join('|'));
  }, 200);
});
)js";
  return "<title>attack</title><body style='font: 12px sans-serif'><script>" + tries + "</script>";
}

// The web shell in a window of its own; every message and sign-in request it reports is kept.
class BridgeGUI : public ::testing::Test {
 protected:
  // NON_UNIQUE lets registration succeed without claiming the id as the only instance; the window
  // is presented so the view is mapped and actually loads pages.
  void SetUp() override {
    application = Gtk::Application::create("app.orvale.OrvaleBridgeTests", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(application->register_application());
    char pattern[] = "/tmp/orvale-bridge-gui-XXXXXX";
    folder = mkdtemp(pattern);
    log = std::make_shared<base::RecordingLogSink>();
    // Every body the bridge passes on is appended to messages; a sign-in request keeps only its
    // destination, and its flag is ignored.
    WebShellHooks hooks{
        .message = [this](const BridgeValue& body) { messages.push_back(body); },
        .requestSignIn = [this](const std::string& destination, bool) { signIns.push_back(destination); },
        .handoffFailed = nullptr,
    };
    // The fake app's base URL fills both URL places, and the website data and cache go into the
    // test's temporary folder, so the web processes write nothing outside it.
    shell = std::make_shared<WebShell>(
        WebShellOptions{app.baseURL(), app.baseURL(), "1.0", folder / "data", folder / "cache"}, std::move(hooks),
        base::Logger("webshell", log));
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1000, 700);
    window->set_child(shell->widget());
    application->add_window(*window);
    window->present();
  }

  // The window is hidden and destroyed before the shell is released; the folder goes last, through
  // removeFolder, which retries while the web processes may still be writing into it.
  void TearDown() override {
    if (window) window->hide();
    window.reset();
    shell.reset();
    gui::removeFolder(folder);
  }

  WebKitWebView* view() const { return shell->view(); }

  // waitForPage matches by prefix, so opening a URL with a query such as "/attack?top" waits for
  // exactly that page to finish loading.
  bool open(const std::string& url) {
    webkit_web_view_load_uri(view(), url.c_str());
    return gui::waitForPage(view(), url);
  }

  std::string title() const {
    const char* text = webkit_web_view_get_title(view());
    return text ? text : "";
  }

  // The "type" of every message taken, in order.
  std::vector<std::string> types() const {
    // A body that is no dictionary, or has no string "type", shows as "(no type)", so a malformed
    // message appears in the compared list instead of stopping the loop.
    std::vector<std::string> out;
    for (const auto& body : messages) {
      const auto* dictionary = body.getIf<BridgeValue::Dictionary>();
      const auto* type =
          dictionary && dictionary->contains("type") ? dictionary->at("type").getIf<std::string>() : nullptr;
      out.push_back(type ? *type : "(no type)");
    }
    return out;
  }

  std::vector<std::string> loggedLines() const {
    std::vector<std::string> out;
    for (const auto& line : log->lines()) out.push_back(line.message);
    return out;
  }

  // app serves the web app's origin; other is a second loopback server on its own port, which the
  // tests use as a foreign origin.
  FakeService app, other;
  Glib::RefPtr<Gtk::Application> application;
  std::filesystem::path folder;
  std::shared_ptr<base::RecordingLogSink> log;
  std::shared_ptr<WebShell> shell;
  std::unique_ptr<Gtk::Window> window;
  std::vector<BridgeValue> messages;
  std::vector<std::string> signIns;
};

// The page posts openCapture at once, the full list after one collection and the full list again
// after another; waiting for either title lets a page on which no collection came fail quickly
// with its title shown.
TEST_F(BridgeGUI, EveryMessageTypeArrivesAfterTheEngineCollected) {
  app.on("GET", "/collect", [](const FakeService::Request&) {
    return page(std::string("<title>collecting</title><script>") + gui::kPostScript + gui::kAfterCollectionScript +
                kEveryMessage +
                R"js(
post({type: 'openCapture'});
afterCollection(function () {
  everyMessage.forEach(post);
  afterCollection(function () { everyMessage.forEach(post); document.title = 'posted'; });
});
</script>)js");
  });
  ASSERT_TRUE(open(app.baseURL() + "/collect"));
  ASSERT_TRUE(gui::waitUntil([&] { return title() == "posted" || title() == "never collected"; })) << title();
  ASSERT_EQ(title(), "posted");

  const std::vector<std::string> every{"token",          "signedOut",      "requestSignIn",  "importMedia",
                                       "importZotero",   "accountChanged", "projectChanged", "openCapture",
                                       "reauthenticate", "openDestination"};
  // Expected order: one openCapture, then the ten types twice, 21 messages in all.
  std::vector<std::string> expected{"openCapture"};
  expected.insert(expected.end(), every.begin(), every.end());
  expected.insert(expected.end(), every.begin(), every.end());
  // The title and the messages reach this process on their own ways: the messages are waited for,
  // then a while for any that should not come.
  ASSERT_TRUE(gui::waitUntil([&] { return messages.size() >= expected.size(); })) << messages.size();
  gui::settle(300ms);
  EXPECT_EQ(types(), expected);
  // Each arriving body must also parse as a bridge message, not just carry the right type.
  for (const auto& body : messages) EXPECT_NO_THROW(shellcore::BridgeParser::parse(body));
}

// The page posts five messages per timer tick over 40 ticks, and each tick allocates 20 arrays of
// 20000 elements while keeping only the last 10, so the engine collects between posts. Identifiers
// run "0" to "199", so message i must carry identifier i.
TEST_F(BridgeGUI, TwoHundredMessagesOfOneLoadArriveInOrder) {
  app.on("GET", "/many", [](const FakeService::Request&) {
    return page(std::string("<title>many</title><script>") + gui::kPostScript + R"js(
var sent = 0, garbage = [];
(function next() {
  for (var k = 0; k < 5; ++k, ++sent) post({type: 'openDestination', kind: 'sequence', identifier: String(sent)});
  for (var i = 0; i < 20; ++i) garbage.push(new Array(20000).fill(sent));
  garbage = garbage.slice(-10);
  if (sent < 200) setTimeout(next, 0); else document.title = 'posted';
})();
</script>)js");
  });
  ASSERT_TRUE(open(app.baseURL() + "/many"));
  ASSERT_TRUE(gui::waitUntil([&] { return messages.size() >= 200; })) << messages.size();
  // Waiting until there are at least 200, then settling and asking for exactly 200, rules out
  // duplicates that arrive late.
  gui::settle(200ms);
  ASSERT_EQ(messages.size(), 200u);
  for (size_t i = 0; i < messages.size(); ++i) {
    auto parsed = shellcore::BridgeParser::parse(messages[i]);
    const auto* destination = std::get_if<shellcore::BridgeMessage::OpenDestination>(&parsed.value);
    ASSERT_NE(destination, nullptr) << i;
    EXPECT_EQ(destination->identifier, std::to_string(i));
  }
}

TEST_F(BridgeGUI, OtherOriginsAndFramesCannotPostEvenWithReplacedBuiltins) {
  // Another origin on the web app's host (another port), and another host altogether.
  const std::string otherPort = other.baseURL();
  // Same server and port as otherPort, but reached under the name localhost, which the test treats
  // as another host.
  const std::string otherHost = "http://localhost:" + std::to_string(other.port());
  other.on("GET", "/attack", [](const FakeService::Request&) { return page(attackPage(true)); });
  other.on("GET", "/attacked", [](const FakeService::Request&) { return page(""); });
  app.on("GET", "/attacked", [](const FakeService::Request&) { return page(""); });
  // A frame of the web app's own origin cannot use its own window's handler either; whatever it
  // does through its parent is the web app's own page acting.
  app.on("GET", "/attack-same", [](const FakeService::Request&) { return page(attackPage(false)); });
  app.on("GET", "/framed", [&](const FakeService::Request&) {
    return page(
        "<title>framed</title><style>iframe { width: 95%; height: 180px; }</style>"
        "<p>The web app's page with three frames that try to post a forged token.</p>"
        "<iframe src='" +
        otherHost +
        "/attack?cross-host'></iframe>"
        "<iframe src='" +
        otherPort +
        "/attack?same-host'></iframe>"
        "<iframe src='/attack-same'></iframe>");
  });

  ASSERT_TRUE(open(app.baseURL() + "/framed"));
  // The two frames from other and the same-origin frame each make one report, so both rounds have
  // run in all three frames before anything is checked.
  ASSERT_TRUE(gui::waitUntil(
      [&] { return other.requestsTo("/attacked").size() == 2 && app.requestsTo("/attacked").size() == 1; }));
  gui::settle(500ms);
  // The screenshot records each frame's outcome text, as written into its body, among the test
  // artefacts.
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(window->gobj()), gui::artefactsDirectory() / "bridge-frames.png"));
  EXPECT_EQ(types(), std::vector<std::string>{}) << "a frame's message was taken";

  // The page itself is still heard, after the frames tried.
  gui::evaluate(view(), "window.webkit.messageHandlers.orvale.postMessage({type: 'openCapture'}); true");
  ASSERT_TRUE(gui::waitUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(types(), std::vector<std::string>{"openCapture"});

  // A top-level page on the web app's host at another port.
  ASSERT_TRUE(open(otherPort + "/attack?top"));
  // The top-level page on other makes the third report to other's /attacked.
  ASSERT_TRUE(gui::waitUntil([&] { return other.requestsTo("/attacked").size() == 3; }));
  // On a top-level page of another origin the handler object is not exposed at all, whatever the
  // page tries.
  EXPECT_EQ(gui::evaluate(view(), "typeof window.webkit"), "undefined");
  gui::settle(500ms);
  EXPECT_EQ(types(), std::vector<std::string>{"openCapture"}) << "another origin's message was taken";
}

// The frame, served by other, sends itself to the app's /signin with next=/from-frame once loaded;
// only a main-frame navigation to /signin may turn into a native sign-in request.
TEST_F(BridgeGUI, OnlyTheMainFrameAsksForTheNativeSignIn) {
  other.on("GET", "/to-signin", [&](const FakeService::Request&) {
    return page("<title>frame</title><script>window.addEventListener('load', function () { location.href = '" +
                app.baseURL() + "/signin?next=%2Ffrom-frame'; });</script>");
  });
  app.on("GET", "/signin", [](const FakeService::Request&) { return page("<title>web sign-in</title>"); });
  app.on("GET", "/with-frame", [&](const FakeService::Request&) {
    return page("<title>with frame</title><iframe src='http://localhost:" + std::to_string(other.port()) +
                "/to-signin'></iframe>");
  });

  ASSERT_TRUE(open(app.baseURL() + "/with-frame"));
  // The frame did go to the sign-in page; that asks for nothing.
  ASSERT_TRUE(gui::waitUntil([&] { return app.requestsTo("/signin").size() == 1; }));
  gui::settle(500ms);
  EXPECT_EQ(signIns, std::vector<std::string>{});

  // The same page navigating its main frame does.
  gui::evaluate(view(), "window.location.href = '/signin?next=%2Ffrom-page'; true");
  ASSERT_TRUE(gui::waitUntil([&] { return !signIns.empty(); }));
  // The destination is the next parameter decoded: %2Ffrom-page becomes "/from-page".
  EXPECT_EQ(signIns, std::vector<std::string>{"/from-page"});
  gui::settle(300ms);
  // The view stays on /with-frame, so the main frame's navigation to /signin was turned into the
  // request and the sign-in page never loaded in the shell.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), app.baseURL() + "/with-frame")
      << "the sign-in page must not load in the shell";
}

// Five posts must be refused: a NUL in a string, a lone surrogate, a typed array of 20000
// elements, a tree shared through 40 doublings (2^40 leaves if expanded) and an object holding
// itself. The good token after a collection carries a Date and an undefined field.
TEST_F(BridgeGUI, MessagesTheBridgeCannotTakeAreDroppedWithALogLine) {
  app.on("GET", "/refused", [](const FakeService::Request&) {
    return page(std::string("<title>refused</title><script>") + gui::kPostScript + gui::kAfterCollectionScript + R"js(
window.addEventListener('load', function () {
  post({type: 'token', access_token: 'nul\u0000-in-the-token-0123456789'});
  post({type: 'token', access_token: 'lone\ud800-surrogate-0123456789'});
  post({type: 'openDestination', kind: 'bytes', data: new Uint8Array(20000)});
  var shared = 'leaf';
  for (var i = 0; i < 40; ++i) shared = [shared, shared];
  post({type: 'openDestination', kind: 'shared', data: shared});
  var cycle = {type: 'openDestination', kind: 'cycle'};
  cycle.self = cycle;
  post(cycle);
  afterCollection(function () {
    post({type: 'token', access_token: 'good-token-0123456789', expires_at: new Date(4102444800000), u: undefined});
  });
});
</script>)js");
  });
  ASSERT_TRUE(open(app.baseURL() + "/refused"));
  // Bounded: the refused messages must not hold up the main loop.
  ASSERT_TRUE(gui::waitUntil([&] { return !messages.empty(); }));
  gui::settle(300ms);
  // Exactly one message, the good token, got through; each refused post is dropped whole, not in
  // part.
  ASSERT_EQ(messages.size(), 1u);
  auto parsed = shellcore::BridgeParser::parse(messages.front());
  const auto* token = std::get_if<shellcore::BridgeMessage::Token>(&parsed.value);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->accessToken, "good-token-0123456789");
  const auto& body = *messages.front().getIf<BridgeValue::Dictionary>();
  // The Date arrives as a BridgeDate with the same milliseconds, 4102444800000, and the undefined
  // field is left out of the dictionary.
  EXPECT_EQ(body.at("expires_at"), BridgeValue(shellcore::BridgeDate{4102444800000.0}));
  EXPECT_FALSE(body.contains("u"));

  auto lines = loggedLines();
  // One log line per refused post, in posting order, each naming its reason.
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("NUL"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("unpaired surrogate"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("more than 10000 elements"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("more than 50000 values"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("itself"), std::string::npos) << lines[4];
  // Every posted token and value contains "0123456789", so finding it in no line shows that the
  // log keeps no posted content.
  for (const auto& line : lines) EXPECT_EQ(line.find("0123456789"), std::string::npos) << "no content in the log";
}

}  // namespace
}  // namespace orvale::app
