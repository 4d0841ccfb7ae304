/*
 * Exercises NativeBridge, which turns message bodies from the page into observable state. The
 * Bridge helper posts each body through userContentController and returns which observables fired,
 * so tests check both the values and that an equal value notifies nobody. Token messages feed the
 * bridge's auth object, and sign-in and import messages raise counters whose observers take a
 * destination. A FakePage attached as the web view shows a token provider asking the page for a
 * fresh token on the main thread and keeping the held token when no answer comes.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "main_loop.hpp"
#include "platform/main_thread.hpp"
#include "shell/native_bridge.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;
using shellcore::BridgeValue;
using shellcore::MediaImportRequest;
using shellcore::NativeProject;
using D = BridgeValue::Dictionary;
using Log = std::vector<std::string>;

// The bridge's clock always returns this value, so expiries in messages are written as offsets
// from it, such as 60000 past it.
constexpr double kFixedNow = 1'700'000'000'000;

// A bridge on a fixed clock whose every observable writes its name into a log when it fires.
struct Bridge {
  NativeBridge bridge;
  Log log;

  // refreshWait bounds how long a token request waits for the page; 50 ms keeps the tests that
  // expect no answer short.
  explicit Bridge(std::chrono::milliseconds refreshWait = 50ms)
      : bridge({.clock = [] { return kFixedNow; }, .refreshWait = refreshWait}) {
    watch(bridge.signedIn(), "signedIn");
    watch(bridge.redactedToken(), "redactedToken");
    watch(bridge.pendingImport(), "pendingImport");
    watch(bridge.zoteroImportRequestID(), "zoteroImportRequestID");
    watch(bridge.currentProject(), "currentProject");
    watch(bridge.signInRequestID(), "signInRequestID");
    watch(bridge.pendingSignInForcesLogin(), "pendingSignInForcesLogin");
    watch(bridge.lastAPICheck(), "lastAPICheck");
    watch(bridge.webView(), "webView");
  }

  template <class Field>
  void watch(const Field& field, std::string name) {
    // Captures this, so a Bridge must stay where it was built: a copy or move would leave the
    // handlers writing to the old log. The name is captured by value, so each handler keeps its
    // own label.
    field.changed().connect([this, name](const auto&) { log.push_back(name); });
  }

  // Delivers one body and returns the notifications it caused.
  Log post(const BridgeValue& body) {
    log.clear();
    bridge.userContentController(body);
    return log;
  }
};

TEST(NativeBridge, StartsWithItsInitialValues) {
  NativeBridge bridge;
  EXPECT_FALSE(bridge.signedIn().get());
  EXPECT_EQ(bridge.redactedToken().get(), std::nullopt);
  EXPECT_EQ(bridge.pendingImport().get(), std::nullopt);
  EXPECT_EQ(bridge.zoteroImportRequestID().get(), 0);
  EXPECT_EQ(bridge.currentProject().get(), std::nullopt);
  EXPECT_EQ(bridge.signInRequestID().get(), 0);
  EXPECT_FALSE(bridge.pendingSignInForcesLogin().get());
  EXPECT_EQ(bridge.lastAPICheck().get(), "not yet run");
  EXPECT_TRUE(bridge.webView().get().expired());
  EXPECT_EQ(bridge.consumeSignInDestination(), "/");
  EXPECT_EQ(bridge.consumeZoteroImportDestination(), std::nullopt);
}

TEST(NativeBridge, TokenAndSignOutNotifyOnlyRealChanges) {
  Bridge b;
  const D token{{"type", "token"}, {"access_token", "abcdefgh-middle-wxyz"}, {"expires_at", kFixedNow + 60000}};
  // The redacted form keeps the first 8 and last 4 characters around an ellipsis, so
  // "abcdefgh-middle-wxyz" becomes "abcdefgh…wxyz", while auth keeps the full token.
  EXPECT_EQ(b.post(token), (Log{"signedIn", "redactedToken"}));
  EXPECT_TRUE(b.bridge.signedIn().get());
  EXPECT_EQ(b.bridge.redactedToken().get(), "abcdefgh…wxyz");
  EXPECT_EQ(b.bridge.auth()->currentToken(), "abcdefgh-middle-wxyz");

  EXPECT_EQ(b.post(token), Log{}) << "the same token again changes nothing visible";
  // "abcdefgh-other-wxyz" also redacts to "abcdefgh…wxyz" and signedIn stays true, so neither
  // observable fires. Auth still adopts the new token, even though this message carries no expiry.
  EXPECT_EQ(b.post(D{{"type", "token"}, {"access_token", "abcdefgh-other-wxyz"}}), Log{})
      << "a new token with the same redacted form notifies nobody";
  EXPECT_EQ(b.bridge.auth()->currentToken(), "abcdefgh-other-wxyz");

  EXPECT_EQ(b.post(D{{"type", "signedOut"}}), (Log{"signedIn", "redactedToken"}));
  EXPECT_FALSE(b.bridge.signedIn().get());
  EXPECT_EQ(b.bridge.redactedToken().get(), std::nullopt);
  EXPECT_EQ(b.bridge.auth()->currentToken(), std::nullopt);
  EXPECT_EQ(b.post(D{{"type", "signedOut"}}), Log{});
}

TEST(NativeBridge, TokenIsHeldBeforeObserversHearOfIt) {
  Bridge b;
  std::optional<std::string> seenBySignedInObserver;
  // The observer reads the token from auth while signedIn is notifying, which only works if the
  // bridge stores the token before it sets its observables.
  b.bridge.signedIn().changed().connect([&](bool) { seenBySignedInObserver = b.bridge.auth()->redactedToken(); });
  b.post(D{{"type", "token"}, {"access_token", "abcdefgh-middle-wxyz"}});
  EXPECT_EQ(seenBySignedInObserver, "abcdefgh…wxyz");
}

TEST(NativeBridge, EveryTokenMessageIsAnnouncedEvenWhenNothingVisibleChanges) {
  Bridge b;
  int announced = 0;
  // tokenAdopted fires for every accepted token message, even one identical to the token already
  // held, but not for a refused one: the token holding a CR LF pair below leaves the count at 2.
  b.bridge.tokenAdopted().connect([&] { ++announced; });
  const D token{{"type", "token"}, {"access_token", "abcdefgh-middle-wxyz"}};
  b.post(token);
  EXPECT_EQ(b.post(token), Log{});
  EXPECT_EQ(announced, 2);
  b.post(D{{"type", "signedOut"}});
  b.post(D{{"type", "token"}, {"access_token", "abc\r\nX-Injected: 1"}});
  EXPECT_EQ(announced, 2);
}

TEST(NativeBridge, SignInRequestsRaiseTheCounterAfterDestinationAndFlag) {
  Bridge b;
  std::vector<std::pair<bool, std::string>> seen;
  // Records the flag and the destination at the moment the counter changes, which shows both are
  // in place before the counter rises.
  b.bridge.signInRequestID().changed().connect([&](int64_t) {
    seen.emplace_back(b.bridge.pendingSignInForcesLogin().get(), b.bridge.consumeSignInDestination());
  });

  EXPECT_EQ(b.post(D{{"type", "requestSignIn"}, {"destination", "/library"}}), Log{"signInRequestID"});
  // reauthenticate without a destination forces a login and, as the second entry in seen shows,
  // sends the user to "/settings".
  EXPECT_EQ(b.post(D{{"type", "reauthenticate"}}), (Log{"pendingSignInForcesLogin", "signInRequestID"}));
  EXPECT_EQ(b.post(D{{"type", "reauthenticate"}, {"destination", "/account"}}), Log{"signInRequestID"})
      << "an equal flag notifies nobody; the counter always rises";
  // requestSignIn without a destination turns the flag back off and falls back to "/".
  EXPECT_EQ(b.post(D{{"type", "requestSignIn"}}), (Log{"pendingSignInForcesLogin", "signInRequestID"}));

  EXPECT_EQ(b.bridge.signInRequestID().get(), 4);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, std::string>>{
                      {false, "/library"}, {true, "/settings"}, {true, "/account"}, {false, "/"}}));
  EXPECT_EQ(b.bridge.consumeSignInDestination(), "/") << "taking the destination resets it";
}

TEST(NativeBridge, ImportMediaIsPendingUntilTheHostTakesIt) {
  Bridge b;
  const D message{{"type", "importMedia"}, {"connection_id", "c1"}, {"item_key", "K1"}, {"target_label", "MS 12"}};
  EXPECT_EQ(b.post(message), Log{"pendingImport"});
  EXPECT_EQ(b.bridge.pendingImport().get(), (MediaImportRequest{"c1", "K1", "MS 12", std::nullopt, std::nullopt}));
  EXPECT_EQ(b.post(message), Log{}) << "the identical request notifies nobody";

  b.log.clear();
  // Clearing the pending import, as the host does when it takes the request, notifies observers
  // and lets the identical request count as new again.
  b.bridge.setPendingImport(std::nullopt);
  EXPECT_EQ(b.log, Log{"pendingImport"});
  EXPECT_EQ(b.post(message), Log{"pendingImport"}) << "asked again after it was taken";
}

TEST(NativeBridge, ZoteroRequestsAndTheirDestination) {
  Bridge b;
  std::vector<std::optional<std::string>> seen;
  b.bridge.zoteroImportRequestID().changed().connect(
      [&](int64_t) { seen.push_back(b.bridge.consumeZoteroImportDestination()); });

  EXPECT_EQ(b.post(D{{"type", "importZotero"}, {"connection_id", "z1"}}), Log{"zoteroImportRequestID"});
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"z1"})) << "the destination is in place for the observer";

  // Without an observer taking it: a later request without a connection replaces the earlier one.
  NativeBridge& bridge = b.bridge;
  // A second bridge with no observer taking the destination, so requests pile up. The counter
  // reaches 2, and the later request without a connection leaves no destination of its own.
  Bridge quiet;
  quiet.post(D{{"type", "importZotero"}, {"connection_id", "z2"}});
  quiet.post(D{{"type", "importZotero"}});
  EXPECT_EQ(quiet.bridge.zoteroImportRequestID().get(), 2);
  EXPECT_EQ(quiet.bridge.consumeZoteroImportDestination(), std::nullopt);
  // A project message carrying only a connection id is enough to give later takes a fallback
  // destination.
  quiet.post(D{{"type", "projectChanged"}, {"connection_id", "p1"}});
  EXPECT_EQ(quiet.bridge.consumeZoteroImportDestination(), "p1") << "falls back to the current project";

  quiet.post(D{{"type", "importZotero"}, {"connection_id", "z3"}});
  EXPECT_EQ(quiet.bridge.consumeZoteroImportDestination(), "z3");
  EXPECT_EQ(quiet.bridge.consumeZoteroImportDestination(), "p1") << "the request's connection is taken once";
  EXPECT_EQ(bridge.zoteroImportRequestID().get(), 1);
}

TEST(NativeBridge, ProjectFollowsThePage) {
  Bridge b;
  const D project{{"type", "projectChanged"}, {"connection_id", "p1"}, {"slug", "vat"}, {"name", "Vat. lat."}};
  EXPECT_EQ(b.post(project), Log{"currentProject"});
  EXPECT_EQ(b.bridge.currentProject().get(), (NativeProject{"p1", "vat", "Vat. lat."}));
  EXPECT_EQ(b.post(project), Log{});
  EXPECT_EQ(b.post(D{{"type", "accountChanged"}}), Log{"currentProject"});
  EXPECT_EQ(b.bridge.currentProject().get(), std::nullopt);
  EXPECT_EQ(b.post(D{{"type", "accountChanged"}}), Log{});
}

TEST(NativeBridge, MessagesThatChangeNothingHereAndRefusedBodies) {
  Bridge b;
  // None of these fires an observable. openCapture and openDestination change no observable here,
  // a token holding CR LF is refused, and so is a project message without a connection id. A type
  // that differs only in case and bodies that are not dictionaries are refused as well.
  const BridgeValue bodies[] = {
      D{{"type", "openCapture"}},
      D{{"type", "openDestination"}, {"kind", "manuscript"}, {"identifier", "m1"}},
      D{{"type", "token"}, {"access_token", "abc\r\nX-Injected: 1"}},
      D{{"type", "projectChanged"}},
      D{{"type", "Token"}, {"access_token", "abcdefghijklmnop"}},
      BridgeValue("token"),
      BridgeValue(),
  };
  for (const auto& body : bodies) EXPECT_EQ(b.post(body), Log{});
  EXPECT_EQ(b.bridge.auth()->currentToken(), std::nullopt);
  EXPECT_EQ(b.bridge.consumeSignInDestination(), "/");
}

TEST(NativeBridge, StatusWindowsCheckNotifiesOnChange) {
  Bridge b;
  b.bridge.setLastAPICheck("not yet run");
  EXPECT_EQ(b.log, Log{});
  b.bridge.setLastAPICheck("ok — signed in as ada");
  EXPECT_EQ(b.log, Log{"lastAPICheck"});
}

// A web view whose page answers the refresh script by posting a fresh token, as the web app does.
class FakePage : public WebPage {
 public:
  // With answers true, each evaluated script leads to a fresh token message posted to the main
  // thread, so the page's answer arrives only when the loop next turns.
  FakePage(NativeBridge& bridge, bool answers) : bridge_(bridge), answers_(answers) {}

  void evaluateScript(std::string_view script) override {
    scripts.emplace_back(script);
    onMainThread = onMainThread && isMainThread();
    if (!answers_) return;
    // Captures the bridge by reference: the bridge must outlive the loop turn that runs this
    // posted message.
    postToMainThread([&bridge = bridge_] {
      bridge.userContentController(
          D{{"type", "token"}, {"access_token", "fresh-token-value"}, {"expires_at", kFixedNow + 300000}});
    });
  }

  std::vector<std::string> scripts;
  bool onMainThread = true;

 private:
  NativeBridge& bridge_;
  bool answers_;
};

TEST(NativeBridge, AttachedPageIsAskedForAFreshTokenOnTheMainThread) {
  // The requester's wait outlasts any test: the caller goes away once the page's token has been
  // adopted, so how soon a loaded machine turns the main loop decides nothing.
  Bridge b(std::chrono::minutes(10));
  auto page = std::make_shared<FakePage>(b.bridge, /*answers=*/true);
  b.post(D{{"type", "token"}, {"access_token", "old-token-value"}});  // no expiry: always refreshed

  b.log.clear();
  b.bridge.attach(page);
  EXPECT_EQ(b.log, Log{"webView"});
  b.bridge.attach(page);
  EXPECT_EQ(b.log, Log{"webView"}) << "the same view again notifies nobody";

  std::stop_source caller;
  // The provider runs on a worker through std::async while this thread turns the loop, because the
  // page is asked, and answers, on the main thread.
  auto provider = makeTokenProvider(b.bridge.auth(), caller.get_token());
  auto token = std::async(std::launch::async, provider);
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return b.bridge.redactedToken().get() == "fresh-to…alue"; }));
  // Stop is requested only once the fresh token is held, so whatever ends the provider's wait, the
  // value it returns is the page's fresh one.
  caller.request_stop();
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return token.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(token.get(), "fresh-token-value");
  // The bridge sends one script, which calls the page's refresh hook only if the page defines it.
  EXPECT_EQ(page->scripts, std::vector<std::string>{"window.__orvaleRefresh && window.__orvaleRefresh()"});
  EXPECT_TRUE(page->onMainThread);
}

TEST(NativeBridge, RequesterStillWaitsWhenTheViewIsGoneOrSilent) {
  Bridge b;
  auto silent = std::make_shared<FakePage>(b.bridge, /*answers=*/false);
  b.bridge.attach(silent);
  // An expiry 30000 past the fixed clock still leads the provider to ask the page for a fresh
  // token, as the single script checked below shows.
  b.post(D{{"type", "token"}, {"access_token", "old-token-value"}, {"expires_at", kFixedNow + 30000}});

  auto provider = makeTokenProvider(b.bridge.auth());
  auto token = std::async(std::launch::async, provider);
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return token.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(token.get(), "old-token-value") << "the page did not answer within the wait";
  // The refresh was posted before the wait began; the wait may end before the loop has run it.
  ASSERT_TRUE(testkit::runPostedWork());
  EXPECT_EQ(silent->scripts.size(), 1u);

  // Dropping the test's only shared_ptr ends the page; the bridge's webView holds a weak_ptr, so
  // it sees the view gone.
  silent.reset();
  const auto start = std::chrono::steady_clock::now();
  auto afterViewGone = std::async(std::launch::async, provider);
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return afterViewGone.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(afterViewGone.get(), "old-token-value");
  // 50 ms is the refreshWait the Bridge helper gives by default; the provider waits it out even
  // with no view to ask.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "the wait is kept even without a view";
}

}  // namespace
}  // namespace orvale::app
