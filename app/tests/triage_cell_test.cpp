#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <utility>

#include "main_loop.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/held_decodes.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/background.hpp"
#include "platform/worker_queue.hpp"
#include "triage/asset_cell_model.hpp"
#include "triage/asset_thumbnail.hpp"
#include "triage/triage_cell_services.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using testkit::runMainLoopUntil;

TEST(AssetCellModel, ClockRoundsToWholeSecondsAndNeverFailsOnOddDurations) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},
      {59.5, "1:00"},
      {125, "2:05"},
      {3599.4, "59:59"},
      {3599.5, "1:00:00"},
      {3600, "1:00:00"},
      {36000, "10:00:00"},
      {-3, "0:00"},
      {-0.4, "0:00"},
      {std::nan(""), "0:00"},
      {infinity, "0:00"},
      {-infinity, "0:00"},
      {1e300, "277777777777:46:40"},  // the longest duration shown
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(AssetCellModel::clock(seconds), text) << seconds;
}

TEST(AssetCellModel, TheMenuOffersMergingOnlyWhereAllowedAndRotationOnlyForPhotographs) {
  using Action = AssetCellMenuEntry::Action;
  struct Case {
    bool isVideo, canMerge;
    std::vector<Action> actions;
  };
  for (const auto& c : std::vector<Case>{
           {false, true, {Action::startSession, Action::mergeSession, Action::rotate}},
           {false, false, {Action::startSession, Action::rotate}},
           {true, true, {Action::startSession, Action::mergeSession}},
           {true, false, {Action::startSession}},
       }) {
    std::vector<Action> actions;
    for (const auto& entry : AssetCellModel::menu(c.isVideo, c.canMerge)) {
      actions.push_back(entry.action);
      EXPECT_EQ(entry.startsSection, entry.action == Action::rotate);  // the separator stands before rotation only
    }
    EXPECT_EQ(actions, c.actions) << c.isVideo << c.canMerge;
  }
  EXPECT_EQ(AssetCellModel::menu(false, true)[2].title, "Rotate 90\u00b0 clockwise");
}

TEST(AssetCellModel, TheLoadKeyKeepsTheWholePartOfTheEdge) {
  const auto token = *base::UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(AssetCellModel::thumbnailKey("roll/IMG 1.jpg", 130.7, token),
            "roll/IMG 1.jpg|130|E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(AssetCellModel::thumbnailKey("a", std::nan(""), token), AssetCellModel::thumbnailKey("a", 0, token));
  EXPECT_EQ(AssetCellModel::thumbnailKey("a", 1e300, token), "a|1000000000000000|" + token.uuidString());
}

TEST(PremultipliedThumbnail, AnOpaqueImageIsHandedOnAsItIsAndAnyOtherIsCopiedPremultiplied) {
  auto opaque = std::make_shared<const photos::RGBAImage>(photos::RGBAImage{2, 1, {200, 100, 51, 255, 1, 2, 3, 255}});
  EXPECT_EQ(premultipliedThumbnail(opaque), opaque);  // no copy
  EXPECT_EQ(premultipliedThumbnail(nullptr), nullptr);

  auto translucent = std::make_shared<const photos::RGBAImage>(
      photos::RGBAImage{3, 1, {200, 100, 51, 128, 255, 255, 255, 0, 9, 8, 7, 255}});
  const auto premultiplied = premultipliedThumbnail(translucent);
  ASSERT_NE(premultiplied, translucent);
  EXPECT_EQ(premultiplied->pixels, (photos::PixelBytes{100, 50, 26, 128, 0, 0, 0, 0, 9, 8, 7, 255}));
  EXPECT_EQ(premultiplied->width, 3);
  EXPECT_EQ(translucent->pixels[0], 200);  // the cached image stays as it was
}

// Counts decodes per identifier and can hold them until the test lets them go.
class CellTestDecoder final : public photos::ImageDecoder, public orvale::testkit::HeldDecodes {
 public:
  std::optional<photos::RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge,
                                             std::stop_token stop) override {
    if (!pass(identifier, heedsStop_ ? stop : std::stop_token{})) return std::nullopt;
    if (inner_) return inner_->thumbnail(identifier, pixelEdge, stop);
    return photos::RGBAImage{1, 1, {static_cast<std::uint8_t>(pixelEdge), 0, 0, 255}};
  }
  std::optional<photos::RGBAImage> fullImage(const std::string&, std::stop_token) override { return std::nullopt; }

  // Set before the first decode.
  void decodeWith(std::shared_ptr<photos::ImageDecoder> inner) { inner_ = std::move(inner); }
  // A held decode then goes on until the test lets it go, stopped or not, as a decoder busy with a
  // large file answers a stop only at its next step.
  void holdThroughStops() { heedsStop_ = false; }

 private:
  std::shared_ptr<photos::ImageDecoder> inner_;
  std::atomic<bool> heedsStop_ = true;
};

// A thumbnail on the app's shared workers (or a queue of the test's) and main loop, with what it
// handed over.
struct CellTestThumbnail {
  explicit CellTestThumbnail(std::shared_ptr<photos::ThumbnailLoader> loader,
                             AssetThumbnail::LoadQueue queue = runOnSharedWorkers)
      : thumbnail(std::make_shared<AssetThumbnail>(
            loader, std::move(queue), [this](const AssetThumbnail::Image& image) { images.push_back(image); })) {}
  std::shared_ptr<AssetThumbnail> thumbnail;
  std::vector<AssetThumbnail::Image> images;
};

class AssetThumbnailTest : public ::testing::Test {
 protected:
  ~AssetThumbnailTest() override {
    decoder->letGo();
    runMainLoopUntil([&] { return decoder->running() == 0; });
    waitForBackgroundWork();
  }
  std::shared_ptr<CellTestDecoder> decoder = std::make_shared<CellTestDecoder>();
  std::shared_ptr<photos::ThumbnailLoader> loader = std::make_shared<photos::ThumbnailLoader>(decoder);
  base::UUID token = base::UUID::random();
};

TEST_F(AssetThumbnailTest, OnlyAChangeOfTheKeysWholeEdgeOrTokenLoadsAgain) {
  CellTestThumbnail cell(loader);
  cell.thumbnail->show("a.jpg", 130.2, token);
  ASSERT_TRUE(runMainLoopUntil([&] { return cell.images.size() == 1; }));
  ASSERT_NE(cell.images[0], nullptr);

  cell.thumbnail->show("a.jpg", 130.8, token);  // 261 pixels instead of 260, but the same key
  EXPECT_FALSE(cell.thumbnail->isLoading());
  // A load it wrongly queued has run and handed its image over once the workers are idle.
  waitForBackgroundWork();
  ASSERT_TRUE(testkit::runPostedWork());
  EXPECT_EQ(cell.images.size(), 1u);
  EXPECT_EQ(decoder->calls("a.jpg"), 1);

  cell.thumbnail->show("a.jpg", 131.1, token);
  ASSERT_TRUE(runMainLoopUntil([&] { return cell.images.size() == 2; }));
  EXPECT_EQ(decoder->calls("a.jpg"), 2);
}

TEST_F(AssetThumbnailTest, ANewTokenReloadsEveryCellOnShowFromTheCache) {
  std::vector<std::unique_ptr<CellTestThumbnail>> cells;
  for (const auto* id : {"a.jpg", "b.jpg", "c.jpg"}) {
    cells.push_back(std::make_unique<CellTestThumbnail>(loader));
    cells.back()->thumbnail->show(id, 130, token);
  }
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c->images.size() == 1; }); }));
  const auto refreshed = base::UUID::random();
  for (const auto* id : {"a.jpg", "b.jpg", "c.jpg"})
    cells[static_cast<size_t>(id[0] - 'a')]->thumbnail->show(id, 130, refreshed);
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c->images.size() == 2; }); }));
  for (const auto* id : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_EQ(decoder->calls(id), 1) << id;
}

TEST_F(AssetThumbnailTest, AHiddenCellsQueuedLoadMakesNoDecodeAndAReplacedKeyHandsNothingOver) {
  // Two workers, both kept busy, so the next loads wait in the queue.
  WorkerQueue workers(2);
  const auto queue = [&workers](std::stop_token stop, WorkerQueue::Work work) { workers.post(stop, std::move(work)); };
  decoder->hold();
  std::vector<std::unique_ptr<CellTestThumbnail>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<CellTestThumbnail>(loader, queue));
    busy.back()->thumbnail->show("busy-" + std::to_string(i), 130, token);
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return decoder->running() == 2; }));

  CellTestThumbnail hidden(loader, queue), rekeyed(loader, queue);
  hidden.thumbnail->show("scrolled-away.jpg", 130, token);
  rekeyed.thumbnail->show("before.jpg", 130, token);
  ASSERT_TRUE(testkit::runPostedWork());
  hidden.thumbnail->hide();
  rekeyed.thumbnail->show("after.jpg", 130, token);
  decoder->letGo();

  ASSERT_TRUE(runMainLoopUntil([&] { return rekeyed.images.size() == 1; }));
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return std::all_of(busy.begin(), busy.end(), [](const auto& c) { return c->images.size() == 1; }); }));
  workers.waitUntilIdle();
  ASSERT_TRUE(testkit::runPostedWork());
  EXPECT_EQ(decoder->calls("scrolled-away.jpg"), 0);
  EXPECT_EQ(decoder->calls("before.jpg"), 0);
  EXPECT_TRUE(hidden.images.empty());
  EXPECT_EQ(decoder->calls("after.jpg"), 1);
}

TEST_F(AssetThumbnailTest, AThumbnailGoneBeforeItsLoadEndsIsNotCalledBack) {
  decoder->hold();
  auto cell = std::make_unique<CellTestThumbnail>(loader);
  cell->thumbnail->show("a.jpg", 130, token);
  ASSERT_TRUE(runMainLoopUntil([&] { return decoder->running() == 1; }));
  cell.reset();
  decoder->letGo();
  // The load ends and posts back; a call into the freed cell would crash while that work runs.
  waitForBackgroundWork();
  ASSERT_TRUE(testkit::runPostedWork());
}

// The window lets go of its loader when a folder is chosen, its cells gone, while their loads may
// still be inside the loader.
TEST_F(AssetThumbnailTest, ALoaderLetGoWhileALoadIsInsideItGoesOnceTheLoadHasLeftIt) {
  decoder->holdThroughStops();
  decoder->hold();
  auto cell = std::make_unique<CellTestThumbnail>(loader);
  cell->thumbnail->show("a.jpg", 130, token);
  ASSERT_TRUE(runMainLoopUntil([&] { return decoder->running() == 1; }));
  const std::weak_ptr<photos::ThumbnailLoader> held = loader;
  cell.reset();
  // On a thread of its own: a loader destroyed under the load would wait for it.
  auto going = std::async(std::launch::async, [&] { loader.reset(); });
  const bool letGoAtOnce = going.wait_for(testkit::kHangGuard) == std::future_status::ready;
  const bool stillThere = !held.expired();
  decoder->letGo();
  EXPECT_TRUE(letGoAtOnce) << "letting go of the loader waited for its load";
  EXPECT_TRUE(stillThere) << "the loader went while a load was inside it";
  ASSERT_TRUE(runMainLoopUntil([&] { return held.expired(); })) << "the load kept the loader after it ended";
}

// A picture folder of one photograph whose edits cannot be written: the edit store refuses every
// commit, as a read-only edits folder would (which would not stop root, who runs these tests).
class CellRotationTest : public ::testing::Test {
 protected:
  CellRotationTest() {
    decoder->decodeWith(std::make_shared<photos::LibraryImageDecoder>(library));
    // The library indexes its folder on its own thread; a decode asked for before the photograph
    // is in the index finds nothing.
    library.ensureCurrent();
  }
  ~CellRotationTest() override {
    runMainLoopUntil([&] { return decoder->running() == 0; });
    // The loads and rotations hold the loader and the service, which refer to the library.
    waitForBackgroundWork();
  }

  void refuseCommit() {
    ++commits;
    throw std::runtime_error("read-only");
  }

  orvale::testkit::TemporaryFolder temp;
  std::atomic<int> commits = 0;
  // Written before the library opens its folder.
  std::filesystem::path photograph = orvale::testkit::writeJpeg(temp.path() / "Pictures" / "turn.jpg", {});
  photos::FolderPhotoLibrary library{photos::PhotoLibraryConfig{
      .root = temp.path() / "Pictures",
      .indexDatabase = temp.path() / "index.sqlite3",
      .edits = {.folder = temp.path() / "edits",
                .beforeCommitStep = [this](photos::PhotoEditStore::CommitStep) { refuseCommit(); },
                .afterReadingRecord = {}},
      .videoExportFolder = temp.path() / "exports",
      .log = nullptr,
      .readerThreads = 1}};
  std::shared_ptr<photos::PhotoRotationService> rotation = std::make_shared<photos::PhotoRotationService>(
      library, photos::PhotoRotationService::Options{.applicationIdentifier = "app.orvale.OrvaleTests"});
  std::shared_ptr<CellTestDecoder> decoder = std::make_shared<CellTestDecoder>();
  std::shared_ptr<photos::ThumbnailLoader> loader = std::make_shared<photos::ThumbnailLoader>(decoder);
  testkit::TriageHarness harness;
};

TEST_F(CellRotationTest, AFailedRotationStillCallsOnRotatedOnceReloadsAndSaysSo) {
  TriageCellServices services(harness.model, loader, rotation);
  CellTestThumbnail cell(loader);
  const auto token = harness.model->thumbnailRefreshToken().get();
  cell.thumbnail->show("turn.jpg", 40, token);
  ASSERT_TRUE(runMainLoopUntil([&] { return cell.images.size() == 1; }));
  ASSERT_NE(cell.images[0], nullptr);

  testkit::NotificationCount tokens(harness.model->thumbnailRefreshToken());
  services.rotate("turn.jpg", cell.thumbnail);
  ASSERT_TRUE(runMainLoopUntil([&] { return cell.images.size() == 2; }));
  ASSERT_TRUE(testkit::runPostedWork());
  EXPECT_EQ(tokens.count, 1);
  EXPECT_NE(harness.model->thumbnailRefreshToken().get(), token);
  EXPECT_EQ(harness.model->statusMessage().get(), std::optional<std::string>("Could not rotate the photograph."));
  // The cached thumbnail was dropped, so the reload decoded the photograph again.
  EXPECT_EQ(decoder->calls("turn.jpg"), 2);
  EXPECT_EQ(cell.images.size(), 2u);
}

TEST_F(CellRotationTest, ARotationThatQuitEndsCommitsNothingAndSaysNothing) {
  std::stop_source quit;
  quit.request_stop();
  TriageCellServices services(harness.model, loader, rotation, quit.get_token());
  const auto token = harness.model->thumbnailRefreshToken().get();
  services.rotate("turn.jpg", {});
  ASSERT_TRUE(runMainLoopUntil([&] { return harness.model->thumbnailRefreshToken().get() != token; }));
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(harness.model->statusMessage().get(), std::nullopt);
}

// As when a folder is chosen during a rotation: the grid and the window let go of both.
TEST_F(CellRotationTest, ARotationHoldsTheServiceAndTheLoaderUntilItHasEnded) {
  std::function<std::function<void()>()> rotating;
  auto services = std::make_unique<TriageCellServices>(
      harness.model, loader, rotation, std::stop_token{},
      [&](std::function<std::function<void()>()> work) { rotating = std::move(work); });
  const auto token = harness.model->thumbnailRefreshToken().get();
  services->rotate("turn.jpg", {});
  ASSERT_TRUE(rotating);
  const std::weak_ptr<photos::PhotoRotationService> service = rotation;
  const std::weak_ptr<photos::ThumbnailLoader> thumbnails = loader;
  services.reset();
  rotation.reset();
  loader.reset();
  EXPECT_FALSE(service.expired()) << "the rotation service went before its rotation";
  EXPECT_FALSE(thumbnails.expired()) << "the loader went before the rotation that drops its thumbnails";

  runOffMainThread(std::exchange(rotating, nullptr));
  ASSERT_TRUE(runMainLoopUntil([&] { return harness.model->thumbnailRefreshToken().get() != token; }));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(harness.model->statusMessage().get(), std::optional<std::string>("Could not rotate the photograph."));
  waitForBackgroundWork();
  EXPECT_TRUE(service.expired() && thumbnails.expired()) << "the rotation kept them after it ended";
}

TEST_F(CellRotationTest, ARotationOutlivesTheCellThatStartedIt) {
  TriageCellServices services(harness.model, loader, rotation);
  auto cell = std::make_unique<CellTestThumbnail>(loader);
  services.rotate("turn.jpg", cell->thumbnail);
  const auto token = harness.model->thumbnailRefreshToken().get();
  cell.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return harness.model->thumbnailRefreshToken().get() != token; }));
  EXPECT_EQ(harness.model->statusMessage().get(), std::optional<std::string>("Could not rotate the photograph."));
}

}  // namespace
}  // namespace orvale::app
