// The buffers the next batch's exports wait for while this batch uploads.

#include "triage/batch_buffers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include "main_loop.hpp"
#include "orvale/api/errors.hpp"

namespace orvale::app {
namespace {

TEST(BatchBuffers, ATakenPlaceIsHandedOnOnlyOnceItIsGivenBack) {
  BatchBuffers buffers(2);
  std::vector<std::uint8_t> first = buffers.take(0, {});
  first.assign({1, 2, 3});
  const auto* memory = first.data();

  // The other place is free meanwhile.
  EXPECT_NO_THROW(buffers.giveBack(1, buffers.take(1, {})));

  // Its wait ends with a stop on every way out of the test, before the thread is waited for: a
  // failed assertion then ends the test instead of waiting for a place never given back.
  std::stop_source leaving;
  auto next = std::async(std::launch::async, [&] { return buffers.take(0, leaving.get_token()); });
  const std::shared_ptr<void> stopping(nullptr, [&leaving](void*) { leaving.request_stop(); });
  ASSERT_TRUE(testkit::runMainLoopUntil(
      [&] { return buffers.waiting() == 1 || next.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a taken place was handed out";
  buffers.giveBack(0, std::move(first));
  ASSERT_EQ(next.wait_for(testkit::kHangGuard), std::future_status::ready);
  const auto handedOn = next.get();
  EXPECT_EQ(handedOn.data(), memory);  // the same memory, not a fresh allocation
}

TEST(BatchBuffers, AStopEndsAWaitForAPlace) {
  BatchBuffers buffers(1);
  auto held = buffers.take(0, {});
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return buffers.take(0, stop.get_token()); });
  // The stop must reach a wait already under way, not one that sees it on arrival.
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return buffers.waiting() == 1; }));
  stop.request_stop();
  // Ended by the stop alone, however late the waiting thread is scheduled; only a hang gives up.
  const bool ended = waiting.wait_for(std::chrono::seconds(150)) == std::future_status::ready;
  if (!ended) buffers.giveBack(0, std::move(held));  // so that the wait ends and the test can
  ASSERT_TRUE(ended);
  try {
    waiting.get();
    ADD_FAILURE() << "the wait ended without a buffer being given back";
  } catch (const api::NetworkError& error) {
    EXPECT_EQ(error.code(), api::NetworkErrorCode::cancelled);
  }
  // A stop already requested does not wait at all.
  EXPECT_THROW(buffers.take(0, stop.get_token()), api::NetworkError);
}

}  // namespace
}  // namespace orvale::app
