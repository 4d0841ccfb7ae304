/*
 * Tests AuthBridge's token handling. It checks when a held token is handed out as is and when the
 * installed refresh hook is asked. It checks how waiting callers see a token adopted in the
 * meantime, how sign-out and a stop end a wait, and how tokens are shown redacted. Holder fixes
 * the clock at kNow and counts hook calls, and Gate lets a test hold the hook until it chooses to
 * release it.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "main_loop.hpp"
#include "orvale/api/client.hpp"
#include "orvale/base/boot_clock.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"
#include "shell/auth_bridge.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

// Milliseconds, like the expiries below: 31000 is 31 seconds after kNow.
constexpr double kNow = 1'700'000'000'000;

// A holder on a fixed clock with a refresh hook whose behaviour each test chooses.
struct Holder {
  // The clock returns kNow on every call, so time never passes and each case depends only on the
  // adopted expiry.
  std::shared_ptr<AuthBridge> auth = std::make_shared<AuthBridge>([] { return kNow; });
  std::atomic<int> refreshCalls = 0;
  std::function<void(std::stop_token)> onRefresh = [](std::stop_token) {};

  void installHook() {
    // The hook captures this: it reads onRefresh at call time and counts every call, even one that
    // blocks.
    auth->install([this](std::stop_token stop) {
      ++refreshCalls;
      onRefresh(stop);
    });
  }

  // Asks for a token on a worker, as clients do.
  std::optional<std::string> tokenFromWorker(std::stop_token stop = {}) {
    // The future is waited on at once, so the call runs on another thread while the test still
    // blocks until it returns.
    return std::async(std::launch::async, [&] { return auth->currentToken(stop); }).get();
  }
};

// A gate that the test opens.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void waitOpen() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and an open() that ran before the wait began.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(AuthBridge, DecidesBetweenHeldTokenAndRefreshByTimeLeft) {
  struct Case {
    const char* name;
    std::optional<double> expiresAt;  // none: no token held
    bool refreshes;
  };
  // The boundary is strict: more than 30000 ms left keeps the held token, while exactly 30000 or
  // less refreshes. A 0 or NaN expiry also refreshes.
  const Case cases[] = {
      {"31 seconds left", kNow + 31000, false},
      {"just over 30 seconds left", kNow + 30000.5, false},
      {"exactly 30 seconds left", kNow + 30000, true},
      {"10 seconds left", kNow + 10000, true},
      {"expired", kNow - 1, true},
      {"no expiry given", 0, true},
      {"expiry not a number", std::numeric_limits<double>::quiet_NaN(), true},
      {"no token", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder h;
    h.installHook();
    if (c.expiresAt) h.auth->adopt("held-token-value", *c.expiresAt);
    const auto token = h.tokenFromWorker();
    EXPECT_EQ(h.refreshCalls, c.refreshes ? 1 : 0);
    // The hook here adopts nothing, so the result is whatever was adopted before, even an expired
    // token.
    EXPECT_EQ(token, c.expiresAt ? std::optional<std::string>("held-token-value") : std::nullopt)
        << "the page did not answer: whatever is held comes back";
  }
}

TEST(AuthBridge, ReturnsTheHeldTokenUnchangedBeforeTheHookIsInstalled) {
  Holder h;
  // Without a hook nothing is refreshed: a token that expired 60 s earlier comes back as is.
  EXPECT_EQ(h.tokenFromWorker(), std::nullopt);
  h.auth->adopt("expired-token", kNow - 60000);
  EXPECT_EQ(h.tokenFromWorker(), "expired-token");
  h.installHook();
  EXPECT_EQ(h.tokenFromWorker(), "expired-token");
  EXPECT_EQ(h.refreshCalls, 1) << "once installed, the hook is asked";
}

TEST(AuthBridge, ExpiringTokenAsksThePageOnceAndReturnsTheTokenItSent) {
  Holder h;
  h.auth->adopt("old-token-value", kNow + 5000);
  std::atomic<bool> adoptedDuringWait = false;
  std::thread page;
  std::promise<void> adopted;
  h.onRefresh = [&](std::stop_token) {
    // The page answers from elsewhere while the caller waits; a held lock would block it.
    page = std::thread([&] {
      h.auth->adopt("fresh-token-value", kNow + 300000);
      adopted.set_value();
    });
    // Records whether the page thread's adopt finished within the hang guard while this hook was
    // still running.
    adoptedDuringWait = adopted.get_future().wait_for(testkit::kHangGuard) == std::future_status::ready;
  };
  h.installHook();

  const auto token = h.tokenFromWorker();
  // Joined before asserting, so the page thread never outlives the objects it references.
  page.join();
  EXPECT_TRUE(adoptedDuringWait);
  EXPECT_EQ(token, "fresh-token-value");
  EXPECT_EQ(h.refreshCalls, 1);
  EXPECT_EQ(h.tokenFromWorker(), "fresh-token-value");
  EXPECT_EQ(h.refreshCalls, 1) << "the fresh token needs no refresh";
}

TEST(AuthBridge, ConcurrentCallersWaitTogetherAndAllSeeTheAdoptedToken) {
  Holder h;
  h.auth->adopt("old-token-value", kNow + 1000);
  Gate pageAnswers;
  std::atomic<int> waiting = 0;
  h.onRefresh = [&](std::stop_token) {
    ++waiting;
    pageAnswers.waitOpen();
  };
  h.installHook();

  auto first = std::async(std::launch::async, [&] { return h.auth->currentToken(); });
  auto second = std::async(std::launch::async, [&] { return h.auth->currentToken(); });
  // Polls for up to 150 s (15000 × 10 ms) until both callers are inside the hook.
  for (int i = 0; i < 15000 && waiting < 2; ++i) std::this_thread::sleep_for(10ms);
  if (waiting < 2) pageAnswers.open();  // let the callers finish before failing
  ASSERT_EQ(waiting, 2) << "one caller's wait must not hold up another";

  // The holder answers while both wait.
  EXPECT_EQ(h.auth->redactedToken(), "old-toke…alue");
  h.auth->adopt("fresh-token-value", kNow + 300000);
  // With 300000 ms left, the token is well past the 30000 ms threshold, so no hook call is added.
  EXPECT_EQ(h.auth->currentToken(), "fresh-token-value") << "a fresh token is handed out at once";
  pageAnswers.open();

  EXPECT_EQ(first.get(), "fresh-token-value");
  EXPECT_EQ(second.get(), "fresh-token-value");
  // Each waiting caller ran its own hook call; none shared another's pending refresh.
  EXPECT_EQ(h.refreshCalls, 2) << "each expiring request asks the page itself";
}

TEST(AuthBridge, SignOutDuringTheWaitLeavesNoToken) {
  Holder h;
  h.auth->adopt("old-token-value", kNow);
  // Signing out inside the hook clears the token the waiting caller would otherwise receive.
  h.onRefresh = [&](std::stop_token) { h.auth->signOut(); };
  h.installHook();
  EXPECT_EQ(h.tokenFromWorker(), std::nullopt);
  EXPECT_EQ(h.auth->redactedToken(), std::nullopt);
  EXPECT_EQ(h.tokenFromWorker(), std::nullopt);
  // The second request finds no token and asks the hook again, which makes two calls in all.
  EXPECT_EQ(h.refreshCalls, 2) << "signing out keeps the hook";
}

TEST(AuthBridge, CancellingTheProviderEndsTheWaitAtOnce) {
  Holder h;
  h.auth->adopt("old-token-value", kNow);
  // Longer than any test may take: only the stop can end the page's wait within the hang guard.
  h.onRefresh = [](std::stop_token stop) { base::waitOnBootClock(10min, stop); };
  h.installHook();

  std::stop_source windowClosed;
  api::TokenProvider provider = makeTokenProvider(h.auth, windowClosed.get_token());
  auto token = std::async(std::launch::async, provider);
  for (int i = 0; i < 15000 && h.refreshCalls == 0; ++i) std::this_thread::sleep_for(10ms);
  // No result after 50 ms shows the call is blocked in the hook, not finished.
  EXPECT_EQ(token.wait_for(50ms), std::future_status::timeout) << "the hook is waiting";
  windowClosed.request_stop();
  ASSERT_EQ(token.wait_for(testkit::kHangGuard), std::future_status::ready) << "the stop did not end the wait";
  // The stop ends the wait but keeps the held token, so the old token comes back rather than none.
  EXPECT_EQ(token.get(), "old-token-value");
}

TEST(AuthBridge, ProviderFeedsTheClientsAuthorizationHeader) {
  Holder h;
  h.auth->adopt("fresh-token-value", kNow + 300000);
  api::OrvaleClient client("https://orvale.test", std::make_shared<orvale::testkit::RecordingTransport>(),
                           std::make_shared<orvale::testkit::ScriptedStreamingTransport>(),
                           std::make_shared<orvale::testkit::RecordingUploader>(), api::OrvaleClientSurface::macos,
                           makeTokenProvider(h.auth));
  auto request = std::async(std::launch::async, [&] { return client.request("GET", "/api/me"); }).get();
  // The provider's token becomes the Bearer credential of the request the client builds.
  EXPECT_EQ(request.headers.get("Authorization"), "Bearer fresh-token-value");

  h.auth->signOut();
  // After sign-out the provider has no token, and building the request throws OrvaleAPIError.
  EXPECT_THROW(std::async(std::launch::async, [&] { return client.request("GET", "/api/me"); }).get(),
               api::OrvaleAPIError);
}

TEST(AuthBridgeDeathTest, ProviderOnTheMainThreadFailsFastInEveryBuild) {
  // The threadsafe style re-runs the test binary for the death statement instead of forking the
  // current process with its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Holder h;
  h.auth->adopt("fresh-token-value", kNow + 300000);
  auto provider = makeTokenProvider(h.auth);
  // Acquiring the default context makes this thread count as the one running the main loop; the
  // provider must abort with a message containing "worker".
  EXPECT_DEATH(
      {
        GMainContext* context = g_main_context_default();
        g_main_context_acquire(context);  // what running GTK's loop does
        provider();
        g_main_context_release(context);
      },
      "worker");
}

TEST(RedactedToken, ShowsEightAndFourCharactersOfLongTokensOnly) {
  struct Case {
    const char* token;
    const char* shown;
  };
  // The first token has 38 characters, of which its first 8 and last 4 are shown.
  const Case cases[] = {
      {"eyJhbGciOiJSUzI1NiJ9.payload.signature", "eyJhbGci…ture"},
      {"abcdefghijklm", "abcdefgh…jklm"},  // 13: the shortest shown in part
      {"abcdefghijkl", "…"},               // 12: head and tail would show it whole
      {"abcdefghij", "…"},
      {"abcde", "…"},
      {"", "…"},
      // Characters as the user sees them: an accent joins its letter, a flag is one character.
      {"e\xCC\x81"
       "bcdefgh"
       "e\xCC\x81"
       "jkl"
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
       "e\xCC\x81"
       "bcdefgh\xE2\x80\xA6"
       "jkl"
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
      // A byte that is no UTF-8 counts as one character and comes out as it went in.
      {"\xFF"
       "bcdefghijklm",
       "\xFF"
       "bcdefgh\xE2\x80\xA6"
       "jklm"},
  };
  // Each failure also prints the input token.
  for (const Case& c : cases) EXPECT_EQ(redactedToken(c.token), c.shown) << c.token;
}

}  // namespace
}  // namespace orvale::app
