#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../../photos/src/decode_budget.hpp"
#include "main_loop.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/background.hpp"
#include "triage/asset_thumbnail.hpp"

namespace orvale::app {
namespace {

using photos::detail::sharedDecodeBudget;
using testkit::runMainLoopUntil;

// Ordinary photographs beside progressive ones whose coefficient buffers (6 bytes a pixel, 13.5 MB)
// do not fit in what the test leaves of the shared decode budget, while eight ordinary decodes
// at once (0.5 MB each) do. Thumbnails go through the app's shared workers and one loader's gate,
// as the grid asks for them.
class ThumbnailMemoryWaitTest : public ::testing::Test {
 protected:
  static constexpr int kLarge = 4;
  static constexpr int kOrdinary = 40;
  static constexpr std::int64_t kLeft = std::int64_t{8} << 20;

  ThumbnailMemoryWaitTest() { library.ensureCurrent(); }
  ~ThumbnailMemoryWaitTest() override {
    held.reset();
    cells.clear();
    waitForBackgroundWork();
  }

  static std::string largeName(int i) { return "large-" + std::to_string(i) + ".jpg"; }
  static std::string ordinaryName(int i) { return "ordinary-" + std::to_string(i) + ".jpg"; }
  static std::filesystem::path writePictures(const std::filesystem::path& root) {
    const auto large = orvale::testkit::progressiveJpeg(1500, 1500, false);
    for (int i = 0; i < kLarge; ++i) orvale::testkit::writeFile(root / largeName(i), large);
    const auto ordinary = orvale::testkit::plainJpeg(64, 48);
    for (int i = 0; i < kOrdinary; ++i) orvale::testkit::writeFile(root / ordinaryName(i), ordinary);
    return root;
  }

  struct Cell {
    std::unique_ptr<AssetThumbnail> thumbnail;
    std::vector<AssetThumbnail::Image> images;
  };
  Cell& show(const std::string& identifier) {
    auto& cell = *cells.emplace_back(std::make_unique<Cell>());
    cell.thumbnail = std::make_unique<AssetThumbnail>(
        loader, runOnSharedWorkers, [&cell](const AssetThumbnail::Image& image) { cell.images.push_back(image); });
    cell.thumbnail->show(identifier, 130, token);
    return cell;
  }
  static bool allShown(const std::vector<Cell*>& some) {
    return std::all_of(some.begin(), some.end(), [](const Cell* cell) { return cell->images.size() == 1; });
  }
  // Lets the loader go, as the app's photo services go when the library changes, and makes a new
  // one. The old one goes on a thread of its own: should it wait for a request it did not call off,
  // the memory the test holds is given back once the hang guard has passed, so that the wait ends
  // and the test fails instead of hanging. False then.
  bool replaceLoader() {
    auto going = std::async(std::launch::async, [this] { loader.reset(); });
    const bool went = going.wait_for(testkit::kHangGuard) == std::future_status::ready;
    if (!went) held.reset();
    going.wait();
    loader = std::make_shared<photos::ThumbnailLoader>(std::make_shared<photos::LibraryImageDecoder>(library));
    return went;
  }

  orvale::testkit::TemporaryFolder temp;
  std::filesystem::path pictures = writePictures(temp.path() / "Pictures");
  photos::FolderPhotoLibrary library{photos::PhotoLibraryConfig{
      .root = pictures,
      .indexDatabase = temp.path() / "index.sqlite3",
      .edits = {.folder = temp.path() / "edits", .beforeCommitStep = {}, .afterReadingRecord = {}},
      .videoExportFolder = temp.path() / "exports",
      .log = nullptr,
      .readerThreads = 1}};
  std::shared_ptr<photos::ThumbnailLoader> loader =
      std::make_shared<photos::ThumbnailLoader>(std::make_shared<photos::LibraryImageDecoder>(library));
  base::UUID token = base::UUID::random();
  // All of the budget but kLeft, as other decodes would hold it.
  std::optional<photos::detail::DecodeLease> held =
      sharedDecodeBudget().admit(photos::detail::kDecodeBudgetBytes - kLeft, {});
  std::vector<std::unique_ptr<Cell>> cells;
};

TEST_F(ThumbnailMemoryWaitTest, OrdinaryThumbnailsComeWhileLargeDecodesWaitForMemoryAndTheLargeOnesComeAfter) {
  ASSERT_TRUE(held);
  std::vector<Cell*> large, ordinary;
  for (int i = 0; i < kLarge; ++i) large.push_back(&show(largeName(i)));
  // As many large decodes as the app has shared workers wait for memory first.
  ASSERT_TRUE(runMainLoopUntil([] { return sharedDecodeBudget().waiting() == kLarge; }));
  for (int i = 0; i < kOrdinary; ++i) ordinary.push_back(&show(ordinaryName(i)));

  ASSERT_TRUE(runMainLoopUntil([&] { return allShown(ordinary); }));
  for (const Cell* cell : ordinary) EXPECT_NE(cell->images[0], nullptr);
  // Still waiting: the memory they need is held yet.
  EXPECT_EQ(sharedDecodeBudget().waiting(), static_cast<std::size_t>(kLarge));
  for (const Cell* cell : large) EXPECT_TRUE(cell->images.empty());

  held.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return allShown(large); }));
  for (const Cell* cell : large) {
    ASSERT_NE(cell->images[0], nullptr);
    EXPECT_EQ(cell->images[0]->width, 260);
  }
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(ThumbnailMemoryWaitTest, AWaitForMemoryEndsWithItsCellOrItsLoaderAndHoldsNothingAfter) {
  ASSERT_TRUE(held);
  struct Case {
    const char* name;
    bool loaderGoes;  // else the cell hides
  };
  for (const Case& c : {Case{"the cell hides", false}, Case{"the loader goes with its cell", true}}) {
    SCOPED_TRACE(c.name);
    Cell& cell = show(largeName(0));
    ASSERT_TRUE(runMainLoopUntil([] { return sharedDecodeBudget().waiting() == 1; }));
    if (c.loaderGoes) {
      // The load has let its worker go: only the cell holds the loader now.
      ASSERT_TRUE(runMainLoopUntil([] { return !workWritingNothingBusy(); }));
      ASSERT_TRUE(replaceLoader()) << "the loader waited for a wait for memory it did not call off";
      EXPECT_EQ(sharedDecodeBudget().waiting(), 1u) << "the loader went while its cell still showed";
      // As the window's grid goes when a folder is chosen: the loader goes with its last cell.
      cells.clear();
    } else {
      // As soon as its load waits, however late the worker that parked it runs on.
      cell.thumbnail->hide();
    }
    // Left the budget's queue at once, within the call that ended it.
    EXPECT_EQ(sharedDecodeBudget().waiting(), 0u);
    EXPECT_EQ(sharedDecodeBudget().inUse(), photos::detail::kDecodeBudgetBytes - kLeft);
    cells.clear();
    // The load's call has returned before the next case lets its loader go.
    ASSERT_TRUE(runMainLoopUntil([] { return !workWritingNothingBusy(); }));
    ASSERT_TRUE(testkit::runPostedWork());
  }
  // Another decode that does not fit still waits, and comes once the memory is given back.
  Cell& again = show(largeName(1));
  ASSERT_TRUE(runMainLoopUntil([] { return sharedDecodeBudget().waiting() == 1; }));
  held.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return again.images.size() == 1; }));
  EXPECT_NE(again.images[0], nullptr);
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

}  // namespace
}  // namespace orvale::app
