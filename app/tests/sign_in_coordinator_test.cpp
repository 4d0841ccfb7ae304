/*
 * Tests AuthenticationCoordinator, which runs a browser sign-in for the web view. requestSignIn
 * shows the overlay and records the destination and whether to force a new login; start builds an
 * authorization URL with a fresh state and code challenge and opens the browser; handleCallbackURL
 * checks the callback against the flow in flight, then background work exchanges the code for a
 * handoff token and redeems it for a session the web view adopts. didSignIn or the page's token
 * ends the overlay. Results return through the main loop, so the tests pump it and read
 * isPresented, isWorking, isAwaitingBrowser and errorMessage.
 */
#include <gtest/gtest.h>

#include <future>

#include "main_loop.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/testing/fake_sign_in.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "platform/background.hpp"
#include "platform/main_thread.hpp"
#include "signin/authentication_coordinator.hpp"
#include "signin/sign_in_texts.hpp"

namespace orvale::app {
namespace {

using ::orvale::testkit::FakeService;
using ::orvale::testkit::FakeSignIn;
using ::orvale::testkit::RecordingTransport;
using testkit::runMainLoopUntil;
using testkit::runPostedWork;
using namespace std::chrono_literals;

// Records each launch; a browser that does not work reports so later, as a real launch does.
struct RecordingBrowser : BrowserLauncher {
  // URLs in launch order; back() belongs to the newest flow, which callback() relies on.
  std::vector<std::string> opened;
  bool works = true;
  void open(const std::string& url, std::function<void()> failed) override {
    opened.push_back(url);
    // The failure is posted, not called, so the coordinator learns of it on a later loop turn;
    // StartFailures uses that delay to let a report arrive after its flow has been abandoned.
    if (!works && failed) postToMainThread(std::move(failed));
  }
};

// Keeps each adopted session and counts the times the coordinator asked to leave the sign-in page.
struct RecordingWebView : WebSessionTarget {
  std::vector<WebSession> sessions;
  int leftSignInPage = 0;
  void adoptSession(const WebSession& session) override { sessions.push_back(session); }
  void leaveSignInPage() override { ++leftSignInPage; }
};

// Returns the text after the first name= up to the next & or the end, since npos minus start
// overruns and substr clamps. For "a?state=S1&code=C" and "state": at is 2, start 8, & at 10,
// value "S1". An absent name gives an empty string.
std::string queryValue(const std::string& url, const std::string& name) {
  auto at = url.find(name + "=");
  if (at == std::string::npos) return {};
  auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// A coordinator with a recording browser and web view; the transport is the test's choice.
struct SignInFixture {
  // Defaults: an issuer URL, the base that destinations resolve against and fall back to, and the
  // API host the exchange goes to. The web view is attached only after the coordinator is made.
  explicit SignInFixture(std::shared_ptr<api::HTTPTransport> transport,
                         std::optional<std::string> issuer = "https://id.orvale.test/realms/vyk",
                         std::string base = "https://app.orvale.test", std::string api = "https://api.orvale.test")
      : browser(std::make_shared<RecordingBrowser>()),
        webView(std::make_shared<RecordingWebView>()),
        coordinator(std::make_shared<AuthenticationCoordinator>(
            base, api, issuer, AuthenticationCoordinator::Services{browser, std::move(transport)})) {
    coordinator->attachWebView(webView);
  }

  // The callback the identity server would send for the flow in flight.
  std::string callback(const std::string& code = "the-code") const {
    // Takes the state from the newest launch so it matches the flow in flight; the code is the
    // test's choice.
    return "orvale://auth/callback?state=" + queryValue(browser->opened.back(), "state") + "&code=" + code;
  }

  // Idle means not working; tests wait on it as the sign that a flow ended, with or without a
  // message.
  bool idle() const { return !coordinator->isWorking().get(); }
  std::optional<std::string> message() const { return coordinator->errorMessage().get(); }

  std::shared_ptr<RecordingBrowser> browser;
  std::shared_ptr<RecordingWebView> webView;
  std::shared_ptr<AuthenticationCoordinator> coordinator;
};

// Waits until every worker the coordinator started has ended and what they posted back has run,
// twice over: a request that a late result would wrongly send has been counted by then. Absence is
// proved by the work having ended, not by a pause.
[[nodiscard]] bool backgroundWorkApplied() {
  // The first round waits for the workers and runs what they posted; that posted work may start a
  // further worker, such as a redeem after an exchange, which the second round waits for. A false
  // from runPostedWork is passed on.
  for (int round = 0; round < 2; ++round) {
    waitForBackgroundWork();
    if (!runPostedWork()) return false;
  }
  return true;
}

TEST(SignInCoordinator, FullSignInLeavesTheSessionInTheWebViewAtItsDestination) {
  FakeService identity, service;
  FakeSignIn signIn(identity, service);
  // A real curl transport against the fake services, so the exchange and redeem cross HTTP.
  SignInFixture f(std::make_shared<api::CurlHTTPTransport>(), signIn.issuer(), service.baseURL(), service.baseURL());
  auto& c = *f.coordinator;

  // The second argument forces a fresh login: the authorization below carries prompt=login, and
  // forceLogin() reports it.
  c.requestSignIn("/library?q=a", true);
  EXPECT_TRUE(c.isPresented().get());
  EXPECT_TRUE(f.browser->opened.empty()) << "the browser opens only from the button";
  c.start();
  ASSERT_EQ(f.browser->opened.size(), 1u);
  EXPECT_TRUE(c.isWorking().get());
  EXPECT_TRUE(c.isAwaitingBrowser().get());

  // The test plays the browser; the callback comes in through the application's URL entry.
  auto callback = FakeSignIn::browse(f.browser->opened.front());
  ASSERT_TRUE(callback);
  EXPECT_EQ(signIn.lastAuthorization().back(), (api::QueryItem{"prompt", "login"}));
  c.handleCallbackURL(*callback);
  EXPECT_FALSE(c.isAwaitingBrowser().get());
  // Waiting for either a session or an idle coordinator lets a failure end the wait at once; the
  // assertions after it tell which happened.
  ASSERT_TRUE(runMainLoopUntil([&] { return !f.webView->sessions.empty() || f.idle(); }));
  ASSERT_EQ(f.message(), std::nullopt);
  ASSERT_EQ(f.webView->sessions.size(), 1u);

  const WebSession& session = f.webView->sessions.front();
  EXPECT_EQ(session.location, service.baseURL() + "/library?q=a");
  // The cookie origin is the redeem URL carrying the percent-encoded destination as return_to.
  EXPECT_EQ(session.cookieOrigin, service.baseURL() + "/api/auth/macos/redeem?return_to=" +
                                      api::encodeQueryComponent(service.baseURL() + "/library?q=a"));
  ASSERT_FALSE(signIn.sessionValue().empty());
  EXPECT_EQ(session.setCookies.front(),
            std::string(FakeSignIn::kSessionCookie) + "=" + signIn.sessionValue() + "; Path=/; HttpOnly; SameSite=Lax");
  // Until the page reports its token the overlay stays, working.
  EXPECT_TRUE(c.isWorking().get());
  EXPECT_TRUE(c.isPresented().get());

  // The exchange is plain JSON with no Authorization header: the code the fake issued, the code
  // verifier and the registered redirect URI.
  auto exchange = service.requestsTo(FakeSignIn::kExchangePath);
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0].headers.get("Content-Type"), "application/json");
  EXPECT_FALSE(exchange[0].headers.contains("Authorization"));
  EXPECT_TRUE(exchange[0].body.starts_with(R"({"code":"code-1","code_verifier":")")) << exchange[0].body;
  EXPECT_TRUE(exchange[0].body.ends_with(R"(","redirect_uri":"orvale://auth/callback"})")) << exchange[0].body;

  // didSignIn closes the overlay and ends the working state.
  c.didSignIn();
  EXPECT_FALSE(c.isPresented().get());
  EXPECT_FALSE(c.isWorking().get());
}

TEST(SignInCoordinator, ReauthenticationEndsWithThePagesTokenThoughItStayedSignedIn) {
  FakeService identity, service;
  FakeSignIn signIn(identity, service);
  SignInFixture f(std::make_shared<api::CurlHTTPTransport>(), signIn.issuer(), service.baseURL(), service.baseURL());
  auto& c = *f.coordinator;

  c.requestSignIn("/settings", true);
  // Neither token handed over before the new session is adopted closes the overlay.
  c.pageHandedToken();  // the page's routine refresh while the overlay waits for the button
  EXPECT_TRUE(c.isPresented().get());
  c.start();
  c.pageHandedToken();  // ... and while the browser has the sign-in
  EXPECT_TRUE(c.isAwaitingBrowser().get());

  auto callback = FakeSignIn::browse(f.browser->opened.front());
  ASSERT_TRUE(callback);
  c.handleCallbackURL(*callback);
  ASSERT_TRUE(runMainLoopUntil([&] { return !f.webView->sessions.empty() || f.idle(); }));
  ASSERT_EQ(f.webView->sessions.size(), 1u);
  EXPECT_TRUE(c.isPresented().get());

  // Once the new session is in the web view, the page's token closes the overlay and ends the
  // work.
  c.pageHandedToken();
  EXPECT_FALSE(c.isPresented().get());
  EXPECT_FALSE(c.isWorking().get());
}

TEST(SignInCoordinator, PressingTwiceOpensOneBrowserSession) {
  SignInFixture f(std::make_shared<RecordingTransport>());
  f.coordinator->requestSignIn("/", false);
  f.coordinator->start();
  // A second press while the first launch waits for the browser opens nothing more.
  f.coordinator->start();
  EXPECT_EQ(f.browser->opened.size(), 1u);
  const std::string& url = f.browser->opened.front();
  // Both values are 43 characters; with forceLogin false the URL has no prompt parameter.
  EXPECT_EQ(queryValue(url, "state").size(), 43u);
  EXPECT_EQ(queryValue(url, "code_challenge").size(), 43u);
  EXPECT_EQ(url.find("prompt="), std::string::npos);
}

TEST(SignInCoordinator, StartFailures) {
  {
    // An issuer that is not a URL fails inside start itself: the message is set with no loop turn
    // and the overlay stays.
    SignInFixture f(std::make_shared<RecordingTransport>(), "no issuer here");
    f.coordinator->start();
    EXPECT_TRUE(f.idle());
    EXPECT_TRUE(f.coordinator->isPresented().get());
    EXPECT_EQ(f.message(), std::string(signin_text::kCannotCreateRequest));
  }
  {
    SignInFixture f(std::make_shared<RecordingTransport>());
    f.browser->works = false;
    f.coordinator->start();
    // A browser failure arrives only through the loop, leaving the coordinator idle with its
    // message.
    ASSERT_TRUE(runMainLoopUntil([&] { return f.message().has_value(); }));
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(f.message(), std::string(signin_text::kCannotOpenBrowser));
    // Its callback would be stray now.
    f.coordinator->handleCallbackURL(f.callback());
    EXPECT_TRUE(f.idle());
  }
  {
    SCOPED_TRACE("a launch failure that arrives after the user started over belongs to no flow");
    SignInFixture f(std::make_shared<RecordingTransport>());
    f.browser->works = false;
    f.coordinator->start();
    f.coordinator->startOver();
    f.browser->works = true;
    f.coordinator->start();
    // The first launch's failure arrives only now, after startOver and a second start; it matches
    // no current flow, so no message is set and the second flow keeps working.
    ASSERT_TRUE(runPostedWork());  // the late failure report has arrived
    EXPECT_EQ(f.message(), std::nullopt);
    EXPECT_FALSE(f.idle());
  }
}

// Started for the local demo there is no identity server: nothing opens the browser, whichever
// way the sign-in is asked for (the overlay says why, with no failure to report); a callback finds
// no flow to answer.
TEST(SignInCoordinator, WithoutAnIssuerTheBrowserNeverOpens) {
  auto transport = std::make_shared<RecordingTransport>();
  SignInFixture f(transport, std::nullopt);
  auto& c = *f.coordinator;
  EXPECT_FALSE(c.offersBrowserSignIn());
  EXPECT_EQ(c.makeAuthorizationURL(), std::nullopt);
  c.requestSignIn("/library", true);
  EXPECT_TRUE(c.isPresented().get());
  EXPECT_EQ(f.message(), std::nullopt);
  for (int press = 0; press < 2; ++press) {
    c.start();
    EXPECT_TRUE(f.idle());
    EXPECT_FALSE(c.isAwaitingBrowser().get());
    EXPECT_EQ(f.message(), std::nullopt);
  }
  c.handleCallbackURL("orvale://auth/callback?state=s&code=c");
  // Draining background work first shows the callback started no request, rather than one not yet
  // sent.
  ASSERT_TRUE(backgroundWorkApplied());
  EXPECT_TRUE(f.browser->opened.empty());
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_TRUE(f.idle());
  // The page signing itself in (the demo page's own button) still ends the overlay.
  c.didSignIn();
  EXPECT_FALSE(c.isPresented().get());
}

// The demo's page signs in by itself, so its overlay leads back to the page; where the browser signs
// in, the overlay stays until the user has signed in, whatever the way back is tried.
TEST(SignInCoordinator, ReturnToPageOnlyWhereThePageSignsIn) {
  struct Case {
    const char* name;
    std::optional<std::string> issuer;
    bool returns;
  };
  const Case cases[] = {
      {"the local demo", std::nullopt, true},
      {"a real deployment", "https://id.orvale.test/realms/vyk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInFixture f(std::make_shared<RecordingTransport>(), c.issuer);
    auto& coordinator = *f.coordinator;
    EXPECT_EQ(coordinator.offersReturnToPage(), c.returns);
    coordinator.requestSignIn("/library", false);
    // returnToPage asks the web view to leave the sign-in page only in the demo case; with an
    // issuer it changes nothing and sets no message.
    coordinator.returnToPage();
    EXPECT_EQ(coordinator.isPresented().get(), !c.returns);
    EXPECT_EQ(f.webView->leftSignInPage, c.returns ? 1 : 0);
    EXPECT_EQ(f.message(), std::nullopt);
    // A second request shows the overlay again.
    coordinator.requestSignIn("/", false);
    EXPECT_TRUE(coordinator.isPresented().get());
  }
  // A browser sign-in in flight is not ended by a way back either.
  SignInFixture f(std::make_shared<RecordingTransport>());
  f.coordinator->requestSignIn("/library", false);
  f.coordinator->start();
  // Even with a flow waiting for the browser, the way back neither closes the overlay nor ends the
  // wait.
  f.coordinator->returnToPage();
  EXPECT_TRUE(f.coordinator->isPresented().get());
  EXPECT_TRUE(f.coordinator->isAwaitingBrowser().get());
  EXPECT_EQ(f.webView->leftSignInPage, 0);
}

TEST(SignInCoordinator, InvalidCallbacksShowTheInvalidResponseMessage) {
  // Each callback is built from the flow's state: another state, an empty code, no code, a host
  // differing only in case, a trailing slash, another path. Each ends the flow with
  // kInvalidResponse at once and sends nothing, so host and path must match exactly; a missing
  // state, by contrast, is ignored while the flow waits.
  const std::vector<std::function<std::string(const std::string& state)>> callbacks = {
      [](const std::string&) { return std::string("orvale://auth/callback?state=someone-else&code=abc"); },
      [](const std::string& s) { return "orvale://auth/callback?state=" + s + "&code="; },
      [](const std::string& s) { return "orvale://auth/callback?state=" + s; },
      [](const std::string& s) { return "orvale://Auth/callback?state=" + s + "&code=abc"; },
      [](const std::string& s) { return "orvale://auth/callback/?state=" + s + "&code=abc"; },
      [](const std::string& s) { return "orvale://auth/other?state=" + s + "&code=abc"; },
  };
  for (const auto& make : callbacks) {
    auto transport = std::make_shared<RecordingTransport>();
    SignInFixture f(transport);
    f.coordinator->start();
    std::string url = make(queryValue(f.browser->opened.back(), "state"));
    f.coordinator->handleCallbackURL(url);
    EXPECT_TRUE(f.idle()) << url;
    EXPECT_EQ(f.message(), std::string(signin_text::kInvalidResponse)) << url;
    // Draining background work shows no exchange was started, not merely that none has been sent
    // yet.
    ASSERT_TRUE(backgroundWorkApplied());
    EXPECT_EQ(transport->requestCount(), 0u) << url;
  }
}

TEST(SignInCoordinator, StrayCallbacksChangeNothing) {
  auto transport = std::make_shared<RecordingTransport>();
  // Every request gets a 200 with a handoff token, so any exchange the coordinator starts goes
  // through and is counted.
  transport->setHandler([](const api::HTTPRequest&) { return api::HTTPReply{R"({"handoff_token":"t"})", {200, {}}}; });
  SignInFixture f(transport);
  auto& c = *f.coordinator;
  c.requestSignIn("/", false);

  // Nothing in flight: a forged callback, even one whose empty state matches the empty state
  // held before any sign-in.
  c.handleCallbackURL("orvale://auth/callback?state=&code=forged");
  c.handleCallbackURL("orvale://auth/callback?state=abc&code=forged");
  EXPECT_TRUE(f.idle());
  EXPECT_EQ(f.message(), std::nullopt);

  c.start();
  std::string genuine = f.callback("genuine");
  // A callback without a state cannot answer our request: the flow goes on.
  c.handleCallbackURL("orvale://auth/callback?state=&code=forged");
  c.handleCallbackURL("orvale://auth/callback?code=forged");
  EXPECT_TRUE(c.isAwaitingBrowser().get());
  EXPECT_EQ(f.message(), std::nullopt);

  c.handleCallbackURL(genuine);
  // The replay finds the flow already answered and starts no second exchange.
  c.handleCallbackURL(genuine);  // replayed
  ASSERT_TRUE(runMainLoopUntil([&] { return f.webView->sessions.size() == 1 || f.idle(); }));
  ASSERT_TRUE(backgroundWorkApplied());
  auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 2u);  // one exchange, one redeem
  EXPECT_NE(requests[0].body->find("\"code\":\"genuine\""), std::string::npos);
  EXPECT_EQ(f.message(), std::nullopt);
}

TEST(SignInCoordinator, StartOverWhileTheBrowserHasTheSignIn) {
  auto transport = std::make_shared<RecordingTransport>();
  SignInFixture f(transport);
  auto& c = *f.coordinator;
  c.start();
  std::string first = f.callback();
  // startOver ends the flow quietly: idle, no longer waiting for the browser, and no message.
  c.startOver();
  EXPECT_TRUE(f.idle());
  EXPECT_FALSE(c.isAwaitingBrowser().get());
  EXPECT_EQ(f.message(), std::nullopt);

  c.handleCallbackURL(first);  // the abandoned flow's answer
  // With no flow, the old answer is ignored without a message.
  EXPECT_TRUE(f.idle());
  EXPECT_EQ(f.message(), std::nullopt);

  c.start();
  ASSERT_EQ(f.browser->opened.size(), 2u);
  // The new launch draws a new state and code challenge, so the old callback cannot answer it.
  EXPECT_NE(queryValue(f.browser->opened[0], "state"), queryValue(f.browser->opened[1], "state"));
  EXPECT_NE(queryValue(f.browser->opened[0], "code_challenge"), queryValue(f.browser->opened[1], "code_challenge"));
  c.handleCallbackURL(first);  // still the old state: ours now is another
  // With a flow in flight the old state is a mismatch, not a stray, and ends the flow with
  // kInvalidResponse before any request.
  EXPECT_EQ(f.message(), std::string(signin_text::kInvalidResponse));
  ASSERT_TRUE(backgroundWorkApplied());
  EXPECT_EQ(transport->requestCount(), 0u);
}

TEST(SignInCoordinator, ExchangeFailuresShowTheirMessages) {
  struct Case {
    std::function<void(RecordingTransport&)> answer;
    std::string message;
  };
  // A string detail in a 400 is shown as it stands; a missing or non-string detail, or an HTML
  // 502, gives kCannotExchange; a 200 without handoff_token gives the decoding error's text;
  // network failures give their own text; a status of 0 gives kNoResponse.
  const Case cases[] = {
      {[](RecordingTransport& t) { t.reply(400, R"({"detail":"The sign-in code has expired."})"); },
       "The sign-in code has expired."},
      {[](RecordingTransport& t) { t.reply(400, R"({"message":"no detail"})"); },
       std::string(signin_text::kCannotExchange)},
      {[](RecordingTransport& t) { t.reply(400, R"({"detail":["not","a","string"]})"); },
       std::string(signin_text::kCannotExchange)},
      {[](RecordingTransport& t) { t.reply(502, "<html><body>Bad Gateway</body></html>"); },
       std::string(signin_text::kCannotExchange)},
      {[](RecordingTransport& t) { t.reply(200, R"({"token":"x"})"); }, api::OrvaleAPIError::decoding("x").what()},
      {[](RecordingTransport& t) { t.fail(api::NetworkError(api::NetworkErrorCode::cannotConnectToHost)); },
       api::NetworkError(api::NetworkErrorCode::cannotConnectToHost).what()},
      {[](RecordingTransport& t) { t.fail(api::NetworkError(api::NetworkErrorCode::badServerResponse)); },
       api::NetworkError(api::NetworkErrorCode::badServerResponse).what()},
      {[](RecordingTransport& t) { t.reply(0); }, std::string(signin_text::kNoResponse)},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<RecordingTransport>();
    c.answer(*transport);
    SignInFixture f(transport);
    f.coordinator->start();
    f.coordinator->handleCallbackURL(f.callback());
    ASSERT_TRUE(runMainLoopUntil([&] { return f.idle(); })) << c.message;
    EXPECT_EQ(f.message(), c.message);
    EXPECT_TRUE(f.coordinator->isPresented().get());
    EXPECT_TRUE(f.webView->sessions.empty());
    auto request = transport->lastRequest();
    // The exchange goes to the API host, not the base, and names the client in X-Orvale-Client.
    EXPECT_EQ(request.url, "https://api.orvale.test/api/auth/macos/exchange");
    EXPECT_EQ(request.headers.get("X-Orvale-Client"), "macos");
  }
}

TEST(SignInCoordinator, RedeemFailures) {
  struct Case {
    std::function<void(RecordingTransport&)> answer;
    std::string message;
    bool webViewGone = false;
  };
  const Case cases[] = {
      {[](RecordingTransport& t) { t.reply(403, R"({"detail":"no"})"); },
       "Orvale could not finish signing in (HTTP 403). Please try again."},
      {[](RecordingTransport& t) { t.reply(401); }, "Orvale could not finish signing in (HTTP 401). Please try again."},
      {[](RecordingTransport& t) { t.fail(api::NetworkError(api::NetworkErrorCode::timedOut)); },
       api::NetworkError(api::NetworkErrorCode::timedOut).what()},
      {[](RecordingTransport&) {}, std::string(signin_text::kWindowGone), true},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<RecordingTransport>();
    // Replies are used in order: this one answers the exchange, the case's reply answers the
    // redeem; the window case queues none for it.
    transport->reply(200, R"({"handoff_token":"secret-handoff"})");
    c.answer(*transport);
    SignInFixture f(transport);
    f.coordinator->start();
    f.coordinator->handleCallbackURL(f.callback());
    // The web view is released after the callback; the coordinator does not keep it alive, so the
    // flow ends with kWindowGone.
    if (c.webViewGone) f.webView.reset();
    ASSERT_TRUE(runMainLoopUntil([&] { return f.idle(); })) << c.message;
    EXPECT_EQ(f.message(), c.message);
    EXPECT_TRUE(f.coordinator->isPresented().get());
    if (f.webView) {
      EXPECT_TRUE(f.webView->sessions.empty());
    }
    if (!c.webViewGone) {
      // The redeem is a POST with no body, carrying the handoff token in a header, with redirects
      // left to the coordinator rather than the transport.
      auto redeem = transport->lastRequest();
      EXPECT_EQ(redeem.method, "POST");
      EXPECT_EQ(redeem.headers.get("X-Orvale-Handoff"), "secret-handoff");
      EXPECT_FALSE(redeem.followRedirects);
      EXPECT_FALSE(redeem.body);
    }
  }
}

// The transport answers the exchange only when the test lets it.
struct GatedTransport : api::HTTPTransport {
  // Every send blocks until open is set; the shared future lets any number of sends wait on the
  // one promise, which can be set only once.
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  RecordingTransport inner;
  api::HTTPReply send(const api::HTTPRequest& request, std::stop_token stop) override {
    gate.wait();
    return inner.send(request, stop);
  }
};

TEST(SignInCoordinator, HandoffUsesTheNewestDestinationAndLateResultsAreDropped) {
  auto transport = std::make_shared<GatedTransport>();
  transport->inner.setHandler([](const api::HTTPRequest& r) {
    if (r.url.find("/exchange") != std::string::npos) return api::HTTPReply{R"({"handoff_token":"t"})", {200, {}}};
    return api::HTTPReply{{}, {303, {{"Set-Cookie", "s=1"}, {"Location", "/library"}}}};
  });
  SignInFixture f(transport);
  auto& c = *f.coordinator;
  c.requestSignIn("/first", false);
  c.start();
  c.handleCallbackURL(f.callback());
  // The destination changes while the exchange is held, and the redeem that follows uses it.
  c.requestSignIn("/second", true);  // while the exchange runs
  EXPECT_TRUE(c.isWorking().get());
  transport->open.set_value();
  ASSERT_TRUE(runMainLoopUntil([&] { return !f.webView->sessions.empty(); }));
  // The redeem's return_to carries the newest destination, percent-encoded.
  EXPECT_NE(transport->inner.lastRequest().url.find("return_to=https%3A%2F%2Fapp.orvale.test%2Fsecond"),
            std::string::npos);
  // The redeem's redirect is followed, resolved against the redeem URL.
  EXPECT_EQ(f.webView->sessions.front().location, "https://api.orvale.test/library");

  // A sign-in the page reports meanwhile ends the flow: its results are dropped.
  auto slow = std::make_shared<GatedTransport>();
  slow->inner.setHandler([](const api::HTTPRequest&) { return api::HTTPReply{R"({"handoff_token":"t"})", {200, {}}}; });
  SignInFixture g(slow);
  g.coordinator->start();
  g.coordinator->handleCallbackURL(g.callback());
  // The page signs in while the exchange is held: the exchange already in send still completes,
  // but its result is dropped and no redeem follows.
  g.coordinator->didSignIn();
  slow->open.set_value();
  ASSERT_TRUE(runMainLoopUntil([&] { return slow->inner.requestCount() >= 1; })) << "the exchange was never sent";
  ASSERT_TRUE(backgroundWorkApplied());
  EXPECT_EQ(slow->inner.requestCount(), 1u) << "no redeem after the flow ended";
  EXPECT_FALSE(g.coordinator->isPresented().get());

  // And a coordinator that is gone takes nothing.
  auto gone = std::make_shared<GatedTransport>();
  gone->inner.setHandler([](const api::HTTPRequest&) { return api::HTTPReply{R"({"handoff_token":"t"})", {200, {}}}; });
  {
    // Leaving this scope destroys the only owner of the coordinator while the exchange is held;
    // the worker and transport outlive it, and its result starts no redeem.
    SignInFixture h(gone);
    h.coordinator->start();
    h.coordinator->handleCallbackURL(h.callback());
  }
  gone->open.set_value();
  ASSERT_TRUE(runMainLoopUntil([&] { return gone->inner.requestCount() >= 1; })) << "the exchange was never sent";
  ASSERT_TRUE(backgroundWorkApplied());
  EXPECT_EQ(gone->inner.requestCount(), 1u);
}

TEST(SignInCoordinator, RequestSignInKeepsTheMessageOfAFlowInFlightOnly) {
  SignInFixture f(std::make_shared<RecordingTransport>());
  auto& c = *f.coordinator;
  // A redeem failure with no flow in flight still sets the HTTP message and shows the overlay.
  c.handoffFailed(401);
  EXPECT_EQ(f.message(), "Orvale could not finish signing in (HTTP 401). Please try again.");
  EXPECT_TRUE(c.isPresented().get());
  // With no flow in flight, a new request clears the old message; a URL on another host is not
  // taken as the destination, which falls back to the base URL.
  c.requestSignIn("https://evil.test/", false);
  EXPECT_EQ(f.message(), std::nullopt);
  EXPECT_EQ(c.destination(), "https://app.orvale.test");

  c.start();
  // With a flow waiting for the browser, a request changes the destination and the forced login
  // and leaves the flow running.
  c.requestSignIn("/library", true);
  EXPECT_TRUE(c.isWorking().get());
  EXPECT_TRUE(c.isAwaitingBrowser().get());
  EXPECT_EQ(c.destination(), "https://app.orvale.test/library");
  EXPECT_TRUE(c.forceLogin());
}

}  // namespace
}  // namespace orvale::app
