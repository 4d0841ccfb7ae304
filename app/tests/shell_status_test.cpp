#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "main_loop.hpp"
#include "shell/shell_status.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

TEST(ShellStatusModel, ACheckReportsItsOutcomeInTheBridge) {
  struct Case {
    ShellStatusModel::Check check;
    const char* outcome;
  };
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
    EXPECT_TRUE(model->checking().get());
    EXPECT_FALSE(model->canCheck());
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !model->checking().get(); })) << c.outcome;
    EXPECT_EQ(bridge.lastAPICheck().get(), c.outcome);
  }
}

TEST(ShellStatusModel, ClosingTheWindowEndsTheChecksWaitForThePage) {
  NativeBridge bridge;
  std::promise<void> asked;
  std::promise<std::chrono::steady_clock::time_point> ended;
  // The page never answers: only the stop ends the wait.
  bridge.auth()->install([&](std::stop_token stop) {
    asked.set_value();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, 5s, [] { return false; });
    ended.set_value(std::chrono::steady_clock::now());
  });
  auto model =
      std::make_shared<ShellStatusModel>(bridge, ShellStatusModel::clientCheck("http://127.0.0.1:9", bridge.auth()));
  model->checkAPIAccess();
  ASSERT_EQ(asked.get_future().wait_for(5s), std::future_status::ready);
  auto closed = std::chrono::steady_clock::now();
  model.reset();
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(5s), std::future_status::ready);
  EXPECT_LT(end.get() - closed, 200ms);
  // Without a token nothing was sent; the outcome still reaches the bridge.
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return bridge.lastAPICheck().get() != "not yet run"; }));
  EXPECT_EQ(bridge.lastAPICheck().get(), "failed: notSignedIn");
}

}  // namespace
}  // namespace orvale::app
