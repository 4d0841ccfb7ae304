#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "../src/index_pass.hpp"
#include "library_test_support.hpp"
#include "orvale/testing/held_database_reads.hpp"
#include "orvale/testing/held_index_reads.hpp"

namespace orvale::photos::test {
namespace {

std::set<std::string> listed(const MetadataIndex& index) {
  std::set<std::string> identifiers;
  for (const auto& [identifier, stamp] : index.stamps()) identifiers.insert(identifier);
  return identifiers;
}

// What the index database of the harness holds, read afresh.
std::set<std::string> listedIn(const LibraryHarness& harness) {
  return listed(MetadataIndex(harness.cache, harness.root));
}

TEST(IndexStopTest, AStoppedFirstPassKeepsTheFilesReadWholeMarksNoneUnreadableAndTheNextPassReadsTheRest) {
  LibraryHarness harness;
  std::set<std::string> quick, all;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "quick/IMG_" + std::to_string(i) + ".jpg";
    harness.photo(name, utc(2024, 5, 1, 10, i));
    quick.insert(name);
  }
  all = quick;
  for (int i = 0; i < 2; ++i) {
    const std::string name = "slow/IMG_" + std::to_string(i) + ".jpg";
    harness.photo(name, utc(2024, 5, 1, 11, i));
    all.insert(name);
  }
  {
    testkit::HeldIndexReads slow("slow/");
    FolderPhotoLibrary& library = harness.open();
    std::jthread waiting([&] { library.ensureCurrent(); });
    // Only the stop lets the held reads go: it comes on every way out of this block, before the
    // thread is joined, so that a failed assertion ends the test instead of waiting for the holds'
    // guard.
    const std::shared_ptr<void> stopping(nullptr, [&harness](void*) {
      if (harness.library) harness.library->stop();
    });
    // The pass has read every quick file and sits in the slow ones: its progress says so.
    ASSERT_TRUE(eventually([&] { return library.indexProgress() == IndexProgress{.read = 6, .toRead = 8}; }));
    library.stop();
    waiting.join();           // ensureCurrent returned without the slow files
    library.ensureCurrent();  // returns at once: the library stays stopped
    // The pass ends with the stop, keeping what it read whole.
    EXPECT_TRUE(eventually([&] { return library.indexProgress() == std::nullopt; }));
    harness.library.reset();
    EXPECT_EQ(slow.outlasted(), 0) << "a held read ended without the stop";
  }
  EXPECT_EQ(listedIn(harness), quick);
  EXPECT_EQ(MetadataIndex(harness.cache, harness.root).count(), 6) << "a file was marked unreadable";
  FolderPhotoLibrary& again = harness.open();
  again.ensureCurrent();
  EXPECT_EQ(listed(again.index()), all);
  EXPECT_EQ(again.index().count(), 8);
  for (const auto& line : harness.log->lines())
    EXPECT_EQ(line.message.find("Skipped"), std::string::npos) << line.message;
}

// The index database in a home on a slow network drive, or a spun-down disk: the pass's read of
// what the index holds, which grows with the photographs, waits for the disk. The stop does not:
// the calls that wait for the pass return at once, and so do those that wait for the index behind
// the read, while the disk still holds it. Nothing is lost: the next opening lists every
// photograph.
TEST(IndexStopTest, AStopEndsTheWaitsForAPassWhoseReadOfTheIndexTheDiskHolds) {
  LibraryHarness harness;
  std::set<std::string> all;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    harness.photo(name, utc(2024, 5, 1, 10, i));
    all.insert(name);
  }
  harness.open().ensureCurrent();
  harness.library.reset();
  harness.photo("IMG_new.jpg", utc(2024, 5, 2, 10, 0));
  all.insert("IMG_new.jpg");

  {
    std::atomic<bool> current = false, fetched = false;
    // Declared before the hold, so that the reads are let go before the threads are joined: a
    // failed assertion then ends the test instead of waiting for the hold's guard.
    std::optional<std::jthread> waiting, fetching;
    testkit::HeldDatabaseReads held(harness.cache, "files");
    FolderPhotoLibrary& library = harness.open();
    waiting.emplace([&] {
      library.ensureCurrent();
      current = true;
    });
    ASSERT_TRUE(held.waitUntilReached()) << "the pass never read the index";
    ASSERT_TRUE(eventually([&] { return library.waitingForThePass() == 1; }));
    // A window's fetch, which waits for the index behind the read.
    fetching.emplace([&] {
      const MediaType types[] = {MediaType::image};
      EXPECT_THROW(library.index().mostRecent(types, 10), IndexError);
      fetched = true;
    });
    library.stop();
    ASSERT_TRUE(eventually([&] { return current.load(); })) << "ensureCurrent waited for the held read";
    ASSERT_TRUE(eventually([&] { return fetched.load(); })) << "a fetch waited for the held read";
    // The library goes, its pass with it, while the disk still holds the read.
    harness.library.reset();
    EXPECT_EQ(held.holding(), 1);
    EXPECT_EQ(held.outlasted(), 0);
  }
  FolderPhotoLibrary& again = harness.open();
  again.ensureCurrent();
  EXPECT_EQ(listed(again.index()), all);
}

}  // namespace
}  // namespace orvale::photos::test
