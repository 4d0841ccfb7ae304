#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../src/decode_budget.hpp"
#include "../src/thumbnail_loader_queues.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/held_decodes.hpp"

namespace orvale::photos::test {
namespace {

// Counts decodes (by identifier and edge), how many run at once, and can hold them until the
// test lets them finish. "missing" decodes to nothing and "broken" throws.
class CountingDecoder final : public ImageDecoder, public testkit::HeldDecodes {
 public:
  std::optional<RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge, std::stop_token stop) override {
    if (!pass(identifier + "#" + std::to_string(pixelEdge), stop)) return std::nullopt;
    if (identifier == "broken") throw std::runtime_error("corrupt data");
    if (identifier == "missing") return std::nullopt;
    return RGBAImage{1, 1, {1, 2, 3, 255}};
  }
  std::optional<RGBAImage> fullImage(const std::string& identifier, std::stop_token) override {
    if (identifier == "broken") throw std::runtime_error("corrupt data");
    return RGBAImage{2, 1, PixelBytes(8, 9)};
  }
};

class ThumbnailLoaderTest : public ::testing::Test {
 protected:
  // Eight held decodes of prefix + "0" ... prefix + "7" that fill the gate.
  std::vector<std::jthread> fillTheGate(const std::string& prefix = "busy-") {
    decoder_->hold();
    std::vector<std::jthread> busy;
    for (int i = 0; i < 8; ++i) {
      busy.emplace_back([this, prefix, i] { loader_.loadThumbnail(prefix + std::to_string(i), 50); });
    }
    EXPECT_TRUE(eventually([&] { return decoder_->running() == 8; }));
    return busy;
  }

  // Lets held decodes go when it goes out of scope, so a failed assertion cannot leave threads
  // waiting for ever; declared after the threads it concerns, it goes first.
  auto lettingGoOnExit() {
    auto letGo = [decoder = decoder_](void*) { decoder->letGo(); };
    return std::unique_ptr<void, decltype(letGo)>(this, letGo);
  }

  std::shared_ptr<CountingDecoder> decoder_ = std::make_shared<CountingDecoder>();
  ThumbnailLoader loader_{decoder_};
};

TEST(ThumbnailPixelEdge, IsTwiceTheEdgeRoundedAndClampedBeforeAnyArithmetic) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, int64_t> cases[] = {
      {50, 100},        {50.25, 101},   {50.2, 100},       {0.2, 1},       {0, 1},
      {-3, 1},          {1e-300, 1},    {2047.75, 4096},   {2047.7, 4095}, {1e300, 4096},
      {infinity, 4096}, {-infinity, 1}, {std::nan(""), 1}, {9.3e18, 4096},
  };
  for (const auto& [edge, pixels] : cases) EXPECT_EQ(thumbnailPixelEdge(edge), pixels) << edge;
  EXPECT_EQ(thumbnailCacheKey("roll 2/IMG#1.jpg", 100), "roll 2/IMG#1.jpg#100");
}

TEST_F(ThumbnailLoaderTest, AtMostEightDecodesRunAtOnce) {
  decoder_->hold();
  std::vector<std::shared_ptr<const RGBAImage>> results(50);
  {
    std::vector<std::jthread> requests;
    auto letGo = lettingGoOnExit();
    for (int i = 0; i < 50; ++i) {
      requests.emplace_back([&, i] { results[i] = loader_.loadThumbnail("photo-" + std::to_string(i), 60); });
    }
    // Eight decode and the other 42 wait at the gate, unless a ninth decode began.
    ASSERT_TRUE(eventually([&] {
      return (decoder_->running() == 8 && detail::ThumbnailLoaderQueues::atTheGate(loader_) == 42) ||
             decoder_->running() > 8;
    }));
    EXPECT_EQ(decoder_->running(), 8);
    decoder_->letGo();
  }
  EXPECT_EQ(decoder_->maxRunning(), 8);
  EXPECT_EQ(decoder_->total(), 50);
  for (const auto& result : results) EXPECT_NE(result, nullptr);
}

TEST_F(ThumbnailLoaderTest, CacheHitsSkipTheGateAndNearbyEdgesShareAnEntry) {
  auto first = loader_.loadThumbnail("a", 50);
  ASSERT_NE(first, nullptr);
  auto busy = fillTheGate();
  // With every place taken, a hit still returns at once; 50.2 rounds to the same 100 pixels.
  EXPECT_EQ(loader_.loadThumbnail("a", 50), first);
  EXPECT_EQ(loader_.loadThumbnail("a", 50.2), first);
  EXPECT_EQ(decoder_->calls("a#100"), 1);
  decoder_->letGo();
}

TEST_F(ThumbnailLoaderTest, AWaiterStoppedWhileQueuedGetsNothingAndFreesExactlyItsPlace) {
  auto busy = fillTheGate();
  auto letGo = lettingGoOnExit();
  std::stop_source stop;
  std::shared_ptr<const RGBAImage> cancelled = std::make_shared<RGBAImage>();
  std::jthread waiter([&] { cancelled = loader_.loadThumbnail("late", 50, stop.get_token()); });
  const bool queued = eventually([&] { return detail::ThumbnailLoaderQueues::atTheGate(loader_) == 1; });
  stop.request_stop();
  waiter.join();
  ASSERT_TRUE(queued) << "the request never waited at the gate";
  EXPECT_EQ(detail::ThumbnailLoaderQueues::atTheGate(loader_), 0u);
  EXPECT_EQ(cancelled, nullptr);
  EXPECT_EQ(decoder_->calls("late#100"), 0);
  decoder_->letGo();
  busy.clear();

  // All eight places are usable again, and no more than eight: a ninth request waits.
  auto again = fillTheGate("again-");
  std::jthread ninth([&] { loader_.loadThumbnail("ninth", 50); });
  auto letGoAgain = lettingGoOnExit();
  ASSERT_TRUE(eventually(
      [&] { return detail::ThumbnailLoaderQueues::atTheGate(loader_) == 1 || decoder_->calls("ninth#100") > 0; }));
  EXPECT_EQ(decoder_->running(), 8);
  EXPECT_EQ(decoder_->calls("ninth#100"), 0);
  decoder_->letGo();
  again.clear();
  ninth.join();
  EXPECT_EQ(decoder_->calls("ninth#100"), 1);
}

TEST_F(ThumbnailLoaderTest, ABurstOfLoadsOfOneKeyDecodesOnce) {
  decoder_->hold();
  std::vector<std::shared_ptr<const RGBAImage>> results(20);
  {
    std::vector<std::jthread> burst;
    auto letGo = lettingGoOnExit();
    for (int i = 0; i < 20; ++i) burst.emplace_back([&, i] { results[i] = loader_.loadThumbnail("same", 50); });
    // One decodes and the other 19 wait for its picture, unless a second decode began.
    ASSERT_TRUE(eventually([&] {
      return (decoder_->running() == 1 && detail::ThumbnailLoaderQueues::waitingFor(loader_, "same#100") == 19) ||
             decoder_->running() > 1;
    }));
    EXPECT_EQ(decoder_->running(), 1);
    decoder_->letGo();
  }
  EXPECT_EQ(decoder_->calls("same#100"), 1);
  for (const auto& result : results) {
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, results[0]);
  }
}

TEST_F(ThumbnailLoaderTest, LoadsWaitingForAStoppedDecodeDecodeAnew) {
  decoder_->hold();
  std::stop_source first;
  std::shared_ptr<const RGBAImage> stopped = std::make_shared<RGBAImage>();
  std::shared_ptr<const RGBAImage> waited;
  std::jthread owner([&] { stopped = loader_.loadThumbnail("same", 50, first.get_token()); });
  std::jthread follower;
  auto letGo = lettingGoOnExit();
  ASSERT_TRUE(eventually([&] { return decoder_->running() == 1; }));
  follower = std::jthread([&] { waited = loader_.loadThumbnail("same", 50); });
  ASSERT_TRUE(eventually([&] { return detail::ThumbnailLoaderQueues::waitingFor(loader_, "same#100") == 1; }));
  first.request_stop();
  owner.join();
  ASSERT_TRUE(eventually([&] { return decoder_->calls("same#100") == 2; }));
  decoder_->letGo();
  follower.join();
  EXPECT_EQ(stopped, nullptr);
  EXPECT_NE(waited, nullptr);
}

TEST_F(ThumbnailLoaderTest, ADecodeStoppedMidwayGivesNothingAndCachesNothing) {
  decoder_->hold();
  std::stop_source stop;
  std::shared_ptr<const RGBAImage> result = std::make_shared<RGBAImage>();
  std::jthread request([&] { result = loader_.loadThumbnail("a", 50, stop.get_token()); });
  auto letGo = lettingGoOnExit();
  ASSERT_TRUE(eventually([&] { return decoder_->running() == 1; }));
  stop.request_stop();
  request.join();
  EXPECT_EQ(result, nullptr);
  decoder_->letGo();
  EXPECT_NE(loader_.loadThumbnail("a", 50), nullptr);
  EXPECT_EQ(decoder_->calls("a#100"), 2);
}

TEST_F(ThumbnailLoaderTest, CountAndCostBoundsEvictTheLeastRecentlyUsed) {
  // 513 one-pixel entries: one over the count limit.
  for (int i = 0; i <= 512; ++i) ASSERT_NE(loader_.loadThumbnail("small-" + std::to_string(i), 0.5), nullptr);
  loader_.loadThumbnail("small-512", 0.5);
  EXPECT_EQ(decoder_->calls("small-512#1"), 1);
  loader_.loadThumbnail("small-1", 0.5);
  EXPECT_EQ(decoder_->calls("small-1#1"), 1);
  loader_.loadThumbnail("small-0", 0.5);
  EXPECT_EQ(decoder_->calls("small-0#1"), 2) << "the oldest entry went first";

  // 1024-pixel entries cost 4 MiB each: 20 fit in 80 MiB, the 21st pushes the oldest out.
  loader_.invalidateThumbnailCache();
  for (int i = 0; i <= 20; ++i) ASSERT_NE(loader_.loadThumbnail("large-" + std::to_string(i), 512), nullptr);
  for (int i = 20; i >= 1; --i) loader_.loadThumbnail("large-" + std::to_string(i), 512);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(decoder_->calls("large-" + std::to_string(i) + "#1024"), 1) << i;
  loader_.loadThumbnail("large-0", 512);
  EXPECT_EQ(decoder_->calls("large-0#1024"), 2);
}

TEST_F(ThumbnailLoaderTest, InvalidationDropsEverySizeOfOneAssetOrEverything) {
  for (const char* id : {"a", "b"}) {
    loader_.loadThumbnail(id, 40);
    loader_.loadThumbnail(id, 50);
  }
  loader_.invalidateThumbnailCache(std::string("never-cached"));
  loader_.invalidateThumbnailCache(std::string("a"));
  for (const char* id : {"a", "b"}) {
    loader_.loadThumbnail(id, 40);
    loader_.loadThumbnail(id, 50);
  }
  EXPECT_EQ(decoder_->calls("a#80"), 2);
  EXPECT_EQ(decoder_->calls("a#100"), 2);
  EXPECT_EQ(decoder_->calls("b#80"), 1);
  EXPECT_EQ(decoder_->calls("b#100"), 1);

  loader_.invalidateThumbnailCache();
  loader_.loadThumbnail("b", 40);
  EXPECT_EQ(decoder_->calls("b#80"), 2);
}

TEST_F(ThumbnailLoaderTest, ADecodeThatStraddlesAnInvalidationIsNotCached) {
  decoder_->hold();
  std::jthread request([&] { loader_.loadThumbnail("a", 50); });
  auto letGo = lettingGoOnExit();
  ASSERT_TRUE(eventually([&] { return decoder_->running() == 1; }));
  loader_.invalidateThumbnailCache(std::string("a"));  // the asset was just rotated
  decoder_->letGo();
  request.join();
  loader_.loadThumbnail("a", 50);
  EXPECT_EQ(decoder_->calls("a#100"), 2);
}

TEST_F(ThumbnailLoaderTest, OneFileFailingCostsOnlyItsOwnThumbnail) {
  std::vector<std::shared_ptr<const RGBAImage>> results(30);
  {
    std::vector<std::jthread> requests;
    for (int i = 0; i < 30; ++i) {
      const std::string id = i % 3 == 0 ? "broken" : i % 3 == 1 ? "missing" : "good-" + std::to_string(i);
      requests.emplace_back([&, i, id] { results[i] = loader_.loadThumbnail(id, 50); });
    }
  }
  for (int i = 0; i < 30; ++i) EXPECT_EQ(results[i] != nullptr, i % 3 == 2) << i;
  // Failures are not cached (the next load decodes again) and every place came back.
  const int failedDecodes = decoder_->calls("broken#100") + decoder_->calls("missing#100");
  EXPECT_EQ(loader_.loadThumbnail("broken", 50), nullptr);
  EXPECT_EQ(loader_.loadThumbnail("missing", 50), nullptr);
  EXPECT_EQ(decoder_->calls("broken#100") + decoder_->calls("missing#100"), failedDecodes + 2);
  auto busy = fillTheGate();
  decoder_->letGo();

  EXPECT_EQ(loader_.loadFullImage("broken"), nullptr);
  auto full = loader_.loadFullImage("a");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->width, 2);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(loader_.loadFullImage("a", stop.get_token()), nullptr);
}

// Measures decodes as the library's decoder does, before they run: "large-" pictures need more
// than the test leaves of the shared decode budget, the others a little.
class MeasuringDecoder final : public ImageDecoder {
 public:
  static constexpr std::int64_t kLeft = 1 << 20;
  std::optional<RGBAImage> thumbnail(const std::string&, int64_t, std::stop_token) override {
    return RGBAImage{1, 1, {1, 2, 3, 255}};
  }
  std::optional<MeasuredDecode> measureThumbnail(const std::string& identifier, int64_t pixelEdge,
                                                 std::stop_token) override {
    const std::int64_t bytes = identifier.starts_with("large-") ? detail::kDecodeBudgetBytes / 2 : kLeft / 16;
    return MeasuredDecode{bytes,
                          [this, identifier, pixelEdge](std::stop_token stop, std::optional<detail::DecodeLease>&) {
                            ++decoded;
                            return thumbnail(identifier, pixelEdge, stop);
                          }};
  }
  std::optional<RGBAImage> fullImage(const std::string&, std::stop_token) override { return std::nullopt; }
  std::atomic<int> decoded = 0;
};

// What loads that waited for memory handed over, by identifier.
struct Landings {
  ThumbnailLoader::ThumbnailDone to(const std::string& identifier) {
    return [this, identifier](std::shared_ptr<const RGBAImage> image) {
      std::lock_guard lock(mutex);
      images[identifier].push_back(std::move(image));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    std::size_t all = 0;
    for (const auto& [identifier, landed] : images) all += landed.size();
    return all;
  }
  std::mutex mutex;
  std::map<std::string, std::vector<std::shared_ptr<const RGBAImage>>> images;
};

// Whether `calls`, run on a thread of their own, returned within a guard: a load that waits for
// memory while the test holds it would otherwise hang the test. When they did not, `unblock` runs
// so that they can, and the thread is joined. They only park requests or decode pictures of one
// pixel in memory: a minute is ample on the busiest machine, and both tests of the suite fail
// within the time ctest gives it.
bool returnedInTime(const std::function<void()>& calls, const std::function<void()>& unblock) {
  std::promise<void> returned;
  auto done = returned.get_future();
  std::jthread caller([&] {
    calls();
    returned.set_value();
  });
  if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
  unblock();
  return false;
}

TEST(ThumbnailLoaderMemoryTest, DecodesWaitingForMemoryHoldNeitherTheCallerNorAGatePlaceAndLandOnceItIsGivenBack) {
  auto& budget = detail::sharedDecodeBudget();
  auto held = budget.admit(detail::kDecodeBudgetBytes - MeasuringDecoder::kLeft, {});
  ASSERT_TRUE(held);
  auto decoder = std::make_shared<MeasuringDecoder>();
  ThumbnailLoader loader(decoder);
  Landings landings;
  const auto giveBack = [&] { held.reset(); };
  // Twice as many as the gate has places; each call returns once its decode waits.
  constexpr int kLarge = 2 * kThumbnailGateLimit;
  ASSERT_TRUE(returnedInTime(
      [&] {
        for (int i = 0; i < kLarge; ++i)
          loader.loadThumbnail("large-" + std::to_string(i), 50, {}, landings.to("large"));
      },
      giveBack))
      << "a load that waits for memory held its caller";
  EXPECT_EQ(budget.waiting(), static_cast<std::size_t>(kLarge));
  EXPECT_EQ(landings.count(), 0u);
  ASSERT_TRUE(returnedInTime(
      [&] {
        for (int i = 0; i < kThumbnailGateLimit; ++i)
          EXPECT_NE(loader.loadThumbnail("small-" + std::to_string(i), 50), nullptr);
      },
      giveBack))
      << "loads that wait for memory held the gate's places";
  EXPECT_EQ(decoder->decoded, kThumbnailGateLimit);

  held.reset();
  ASSERT_TRUE(eventually([&] { return landings.count() == static_cast<std::size_t>(kLarge); }));
  for (const auto& image : landings.images["large"]) EXPECT_NE(image, nullptr);
  EXPECT_EQ(budget.inUse(), 0);
  // Cached like any other.
  EXPECT_NE(loader.loadThumbnail("large-0", 50), nullptr);
  EXPECT_EQ(decoder->decoded, kThumbnailGateLimit + kLarge);
}

TEST(ThumbnailLoaderMemoryTest, AStopOrTheLoaderGoingEndsAWaitForMemoryAtOnceWithNoPicture) {
  auto& budget = detail::sharedDecodeBudget();
  auto held = budget.admit(detail::kDecodeBudgetBytes - MeasuringDecoder::kLeft, {});
  auto decoder = std::make_shared<MeasuringDecoder>();
  auto loader = std::make_unique<ThumbnailLoader>(decoder);
  Landings landings;
  std::stop_source stop;
  ASSERT_TRUE(returnedInTime(
      [&] {
        loader->loadThumbnail("large-stopped", 50, stop.get_token(), landings.to("stopped"));
        loader->loadThumbnail("large-left", 50, {}, landings.to("left"));
      },
      [&] {
        stop.request_stop();
        held.reset();
      }))
      << "a load that waits for memory held its caller";
  ASSERT_EQ(budget.waiting(), 2u);

  stop.request_stop();
  ASSERT_EQ(landings.count(), 1u);  // on this thread, within the call
  EXPECT_EQ(landings.images["stopped"].front(), nullptr);
  EXPECT_EQ(budget.waiting(), 1u);
  loader.reset();
  ASSERT_EQ(landings.count(), 2u);
  EXPECT_EQ(landings.images["left"].front(), nullptr);
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(decoder->decoded, 0);
  held.reset();
  EXPECT_EQ(budget.inUse(), 0);
}

}  // namespace
}  // namespace orvale::photos::test
