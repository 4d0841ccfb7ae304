/*
 * Exercises the fetch functions of PhotoLibraryBrowser against a FolderPhotoLibrary that
 * LibraryHarness builds over real files. It covers date-window fetches with their limit and
 * truncated flag, media-type filters, newest-first fetches of the most recent assets, and fetches
 * by identifier. It also covers how fetches behave when the root folder goes away, when the index
 * table is dropped, and when the root is absent for authorization. FetchTest builds one library
 * for the whole suite, so its tests only read from it and must not change files or the index.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "library_test_support.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "orvale/photos/photo_library_browser.hpp"

namespace orvale::photos::test {
namespace {

using PhotoLibraryBrowser::fetchAssets;
using PhotoLibraryBrowser::fetchMostRecentAssets;

// Both kinds, so only the window or the limit narrows a result.
const std::vector<MediaType> kAll = {MediaType::image, MediaType::video};

// Reduces assets to identifiers in the order returned, so EXPECT_EQ checks order as well as
// membership.
std::vector<std::string> ids(const std::vector<LibraryAsset>& assets) {
  std::vector<std::string> result;
  for (const auto& asset : assets) result.push_back(asset.localIdentifier);
  return result;
}

// Five photographs across two days and one video, fetched through a real index.
class FetchTest : public ::testing::Test {
 protected:
  // Runs once for every FetchTest. Dates by time: on 1 May, a at 08:00, b at 09:00, v at 09:30 and
  // c at 10:00; on 2 May, d at 07:00 and e at 23:59:59.
  static void SetUpTestSuite() {
    harness_ = new LibraryHarness();
    harness_->photo("a.jpg", utc(2024, 5, 1, 8));
    harness_->photo("trip/b.jpg", utc(2024, 5, 1, 9));
    harness_->photo("trip/c.JPG", utc(2024, 5, 1, 10));
    harness_->photo("d.jpeg", utc(2024, 5, 2, 7));
    harness_->photo("e.jpg", utc(2024, 5, 2, 23, 59, 59));
    // The video sits between b and c, so window results must interleave videos with photographs in
    // date order.
    harness_->video("clips/v.mov", utc(2024, 5, 1, 9, 30), 15, 10);
    harness_->open();
  }
  // The one harness lives until the suite ends; each test reaches it through library().
  static void TearDownTestSuite() { delete harness_; }
  FolderPhotoLibrary& library() { return *harness_->library; }
  static LibraryHarness* harness_;
};
LibraryHarness* FetchTest::harness_ = nullptr;

// Traced on the cases: 08:00 to 10:00 yields a, b, v, c; moving each end in by 1us drops a and c.
// With a limit of 2, six matches return a and b and are truncated, while two matches are not. A
// limit of 0 or -1 returns nothing but still reports truncated whenever something matched.
TEST_F(FetchTest, WindowIsInclusiveOldestFirstAndHonoursLimit) {
  struct Case {
    Date from, to;
    int64_t limit;
    std::vector<std::string> expected;
    bool truncated;
  };
  const Case cases[] = {
      // Both ends inclusive, to the microsecond.
      {utc(2024, 5, 1, 8), utc(2024, 5, 1, 10), 100, {"a.jpg", "trip/b.jpg", "clips/v.mov", "trip/c.JPG"}, false},
      {utc(2024, 5, 1, 8) + 1us, utc(2024, 5, 1, 10) - 1us, 100, {"trip/b.jpg", "clips/v.mov"}, false},
      // Limit cuts and reports more; exactly the limit is not truncated.
      {utc(2024, 5, 1), utc(2024, 5, 3), 2, {"a.jpg", "trip/b.jpg"}, true},
      {utc(2024, 5, 2), utc(2024, 5, 3), 2, {"d.jpeg", "e.jpg"}, false},
      {utc(2024, 5, 1), utc(2024, 5, 3), 0, {}, true},
      {utc(2024, 6, 1), utc(2024, 6, 2), 0, {}, false},
      {utc(2024, 5, 1), utc(2024, 5, 3), -1, {}, true},
      // A window that ends before it starts matches nothing.
      {utc(2024, 5, 2), utc(2024, 5, 1), 100, {}, false},
  };
  // Several cases share a window, so each failure message names its limit.
  for (const auto& c : cases) {
    auto result = fetchAssets(library(), c.from, c.to, c.limit, kAll);
    EXPECT_EQ(ids(result.assets), c.expected) << "limit " << c.limit;
    EXPECT_EQ(result.truncated, c.truncated) << "limit " << c.limit;
  }
}

// The library holds one video and five images and no audio, so the audio filter and the empty list
// both match nothing, and nothing is truncated.
TEST_F(FetchTest, MediaTypesFilterAndAnEmptyListMatchesNothing) {
  const Date from = utc(2024, 5, 1), to = utc(2024, 5, 3);
  EXPECT_EQ(ids(fetchAssets(library(), from, to, 100, {MediaType::video}).assets),
            std::vector<std::string>{"clips/v.mov"});
  EXPECT_EQ(fetchAssets(library(), from, to, 100, {MediaType::image}).assets.size(), 5u);
  auto none = fetchAssets(library(), from, to, 100, {});
  EXPECT_TRUE(none.assets.empty());
  EXPECT_FALSE(none.truncated);
  EXPECT_TRUE(fetchAssets(library(), from, to, 100, {MediaType::audio}).assets.empty());
  EXPECT_TRUE(fetchMostRecentAssets(library(), 10, {}).empty());
}

// The three newest are e (2 May 23:59:59), d (2 May 07:00) and c (1 May 10:00). The video filter
// returns fewer than its limit. Here a limit of 0 means no limit and gives all 6, unlike
// fetchAssets.
TEST_F(FetchTest, MostRecentIsNewestFirst) {
  EXPECT_EQ(ids(fetchMostRecentAssets(library(), 3, kAll)),
            (std::vector<std::string>{"e.jpg", "d.jpeg", "trip/c.JPG"}));
  EXPECT_EQ(ids(fetchMostRecentAssets(library(), 2, {MediaType::video})), std::vector<std::string>{"clips/v.mov"});
  EXPECT_EQ(fetchMostRecentAssets(library(), 0, kAll).size(), 6u);  // no limit
}

// Results follow the request order and keep repeats; unknown names and a path leaving the root are
// dropped without an error.
TEST_F(FetchTest, IdentifiersKeepTheirOrderAndRepeatsAndSkipUnknownOnes) {
  auto assets =
      fetchAssets(library(), std::vector<std::string>{"trip/b.jpg", "a.jpg", "missing.jpg", "../a.jpg", "trip/b.jpg"});
  EXPECT_EQ(ids(assets), (std::vector<std::string>{"trip/b.jpg", "a.jpg", "trip/b.jpg"}));
  EXPECT_TRUE(fetchAssets(library(), std::vector<std::string>{}).empty());
}

// Results follow the identifiers, so the video comes first. The equality check covers every field,
// so the photograph must carry empty optionals, false and 0 where the video has values.
TEST_F(FetchTest, AssetsCarryTheirFields) {
  auto assets = fetchAssets(library(), std::vector<std::string>{"clips/v.mov", "a.jpg"});
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_TRUE(assets[0].isVideo);
  EXPECT_NEAR(assets[0].durationSeconds, 1.5, 0.05);
  EXPECT_EQ(assets[0].creationDate, utc(2024, 5, 1, 9, 30));
  EXPECT_EQ(assets[1], (LibraryAsset{"a.jpg", utc(2024, 5, 1, 8), std::nullopt, std::nullopt, false, 0}));
}

// Once the root is renamed away, every fetch returns empty instead of throwing. The index is not
// cleared: renaming back shows a.jpg again through the same library.
TEST(FetchFailures, NothingWhileTheLibraryFolderCannotBeRead) {
  LibraryHarness harness;
  harness.photo("a.jpg", utc(2024, 5, 1, 8));
  auto& library = harness.open();
  ASSERT_EQ(fetchMostRecentAssets(library, 0, kAll).size(), 1u);

  // The drive is unplugged: the index still holds what it saw, none of which can be shown now.
  std::filesystem::rename(harness.root, harness.temp.path() / "elsewhere");
  EXPECT_TRUE(fetchMostRecentAssets(library, 0, kAll).empty());
  // An empty WindowFetch means no assets and truncated false, even though the index still holds a
  // match.
  EXPECT_EQ(fetchAssets(library, utc(2024, 1, 1), utc(2025, 1, 1), 10, kAll), PhotoLibraryBrowser::WindowFetch{});
  EXPECT_TRUE(fetchAssets(library, std::vector<std::string>{"a.jpg"}).empty());

  std::filesystem::rename(harness.temp.path() / "elsewhere", harness.root);
  EXPECT_EQ(ids(fetchMostRecentAssets(library, 0, kAll)), std::vector<std::string>{"a.jpg"});
}

// Unlike a missing folder, a broken index throws IndexError. ensureCurrent runs first so the cache
// file and its files table exist before the table is dropped.
TEST(FetchFailures, AnIndexThatCannotBeReadIsAnError) {
  LibraryHarness harness;
  harness.photo("a.jpg", utc(2024, 5, 1, 8));
  auto& library = harness.open();
  library.ensureCurrent();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(harness.cache.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE files", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  EXPECT_THROW(fetchMostRecentAssets(library, 0, kAll), IndexError);
  EXPECT_THROW(fetchAssets(library, utc(2024, 1, 1), utc(2025, 1, 1), 10, kAll), IndexError);
  EXPECT_THROW(fetchAssets(library, std::vector<std::string>{"a.jpg"}), IndexError);
}

// Authorization follows whether the root can be read. open() with root pointed at a path that does
// not exist gives denied, false from both access calls, and empty fetches.
TEST(Authorization, FollowsWhetherTheRootCanBeRead) {
  LibraryHarness harness;
  auto& library = harness.open();
  EXPECT_EQ(library.authorizationStatus(), AuthorizationStatus::authorized);
  EXPECT_TRUE(PhotoLibraryAccess::requestAuthorization(library));
  EXPECT_TRUE(PhotoLibraryAccess::ensureFullLibraryAccess(library));

  harness.root = harness.temp.path() / "absent";
  auto& missing = harness.open();
  EXPECT_EQ(missing.authorizationStatus(), AuthorizationStatus::denied);
  EXPECT_FALSE(PhotoLibraryAccess::requestAuthorization(missing));
  EXPECT_FALSE(PhotoLibraryAccess::ensureFullLibraryAccess(missing));
  EXPECT_TRUE(fetchMostRecentAssets(missing, 10, kAll).empty());
}

}  // namespace
}  // namespace orvale::photos::test
