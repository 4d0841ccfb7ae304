/*
 * Tests ShellStatusModel, which runs an API check on a background thread and reports its outcome
 * as text in NativeBridge::lastAPICheck through the main loop. A Check is a callable taking a
 * stop_token that returns api::WhoAmI or throws; checkAPIAccess starts it, and checking() stays
 * true and canCheck false until the outcome arrives. The second test uses clientCheck, whose wait
 * for the page's token must end when the model is destroyed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "main_loop.hpp"
#include "shell/shell_status.hpp"

namespace orvale::app {
namespace {

TEST(ShellStatusModel, ACheckReportsItsOutcomeInTheBridge) {
  struct Case {
    ShellStatusModel::Check check;
    const char* outcome;
  };
  // An identity with an email reports that email, one without reports signed in, and a thrown
  // unauthorized error reports its failure.
  const Case cases[] = {
      {[](std::stop_token) {
         api::WhoAmI identity;
         identity.email = "ada@example.org";
         return identity;
       },
       "ok — ada@example.org"},
      {[](std::stop_token) { return api::WhoAmI{}; }, "ok — signed in"},
      {[](std::stop_token) -> api::WhoAmI { throw api::OrvaleAPIError::unauthorized(); }, "failed: unauthorized"},
  };
  for (const Case& c : cases) {
    NativeBridge bridge;
    auto model = std::make_shared<ShellStatusModel>(bridge, c.check);
    model->checkAPIAccess();
    // Both flags change at once, before any loop turn.
    EXPECT_TRUE(model->checking().get());
    EXPECT_FALSE(model->canCheck());
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !model->checking().get(); })) << c.outcome;
    EXPECT_EQ(bridge.lastAPICheck().get(), c.outcome);
  }
}

TEST(ShellStatusModel, ClosingTheWindowEndsTheChecksWaitForThePage) {
  NativeBridge bridge;
  std::promise<void> asked;
  std::promise<bool> ended;
  // The page never answers, and the wait outlasts the test: only the stop can end it.
  bridge.auth()->install([&](std::stop_token stop) {
    asked.set_value();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The stop_token overload with a predicate that is never true means only a stop or the ten
    // minutes end the wait; the value set below tells which.
    never.wait_for(lock, stop, std::chrono::minutes(10), [] { return false; });
    ended.set_value(stop.stop_requested());
  });
  auto model =
      std::make_shared<ShellStatusModel>(bridge, ShellStatusModel::clientCheck("http://127.0.0.1:9", bridge.auth()));
  model->checkAPIAccess();
  ASSERT_EQ(asked.get_future().wait_for(testkit::kHangGuard), std::future_status::ready) << "the page was never asked";
  // Dropping the only owner of the model is what must request the stop.
  model.reset();
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(testkit::kHangGuard), std::future_status::ready) << "closing did not end the wait";
  EXPECT_TRUE(end.get()) << "the wait ended without a stop";
  // Without a token nothing was sent; the outcome still reaches the bridge.
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return bridge.lastAPICheck().get() != "not yet run"; }));
  EXPECT_EQ(bridge.lastAPICheck().get(), "failed: notSignedIn");
}

}  // namespace
}  // namespace orvale::app
