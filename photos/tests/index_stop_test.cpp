#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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
    waiting.join();  // ensureCurrent returned without the slow files
    // Once the stop has returned, the index holds what the pass read whole.
    EXPECT_EQ(listedIn(harness), quick);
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

// While it lives, a library's stop waits as long as it takes for the pass it ended to keep what it read.
struct KeepingWaitsForEver {
  KeepingWaitsForEver() { detail::limitKeepingWait(std::chrono::hours(24)); }
  ~KeepingWaitsForEver() { detail::limitKeepingWait(std::chrono::milliseconds(0)); }
  KeepingWaitsForEver(const KeepingWaitsForEver&) = delete;
  KeepingWaitsForEver& operator=(const KeepingWaitsForEver&) = delete;
};

// A library whose first pass has read the quick files of a folder and is held in the slow ones.
struct HeldInTheSlowFiles {
  LibraryHarness harness;
  std::set<std::string> quick;
  testkit::HeldIndexReads slow{"slow/"};

  HeldInTheSlowFiles() {
    for (int i = 0; i < 6; ++i) {
      const std::string name = "quick/IMG_" + std::to_string(i) + ".jpg";
      harness.photo(name, utc(2024, 5, 1, 10, i));
      quick.insert(name);
    }
    for (int i = 0; i < 2; ++i) harness.photo("slow/IMG_" + std::to_string(i) + ".jpg", utc(2024, 5, 1, 11, i));
  }

  // Opens the library, whose index's writes can then be held; false when its pass never came to the
  // slow files.
  bool open() {
    testkit::HeldDatabaseReads::prepare();
    FolderPhotoLibrary& library = harness.open();
    return eventually([&] { return library.indexProgress() == IndexProgress{.read = 6, .toRead = 8}; });
  }
};

// The application's quit ends with the process, which nothing of the library outlives: the stop,
// and the calls that waited for the pass, return only once the index holds what the pass read.
TEST(IndexStopTest, AStopReturnsOnceTheStoppedPassHasWrittenWhatItRead) {
  KeepingWaitsForEver keeping;
  HeldInTheSlowFiles folder;
  ASSERT_TRUE(folder.open());
  FolderPhotoLibrary& library = *folder.harness.library;
  std::atomic<bool> stopped = false, current = false;
  std::optional<std::jthread> stopping, waiting;
  testkit::HeldDatabaseWrites held(folder.harness.cache);
  stopping.emplace([&] {
    library.stop();
    stopped = true;
  });
  ASSERT_TRUE(held.waitUntilReached()) << "the stopped pass wrote nothing";
  EXPECT_FALSE(stopped) << "the stop returned before the index held what the pass read";
  waiting.emplace([&] {
    library.ensureCurrent();
    current = true;
  });
  EXPECT_TRUE(eventually([&] { return library.waitingForThePass() == 1 || current; }));
  EXPECT_FALSE(current) << "ensureCurrent returned before the index held what the pass read";
  held.release();
  stopping->join();
  waiting->join();
  EXPECT_EQ(listedIn(folder.harness), folder.quick);
  EXPECT_EQ(held.outlasted(), 0);
}

// A disk that does not answer the stopped pass's write holds the stop for about a second, not for
// as long as it likes; the write goes on by itself, and is kept once the disk answers.
TEST(IndexStopTest, AStopGivesUpOnAWriteTheDiskHolds) {
  HeldInTheSlowFiles folder;
  ASSERT_TRUE(folder.open());
  FolderPhotoLibrary& library = *folder.harness.library;
  {
    std::atomic<bool> stopped = false;
    std::optional<std::jthread> stopping;
    testkit::HeldDatabaseWrites held(folder.harness.cache);
    stopping.emplace([&] {
      library.stop();
      library.ensureCurrent();
      stopped = true;
    });
    ASSERT_TRUE(held.waitUntilReached()) << "the stopped pass wrote nothing";
    EXPECT_TRUE(eventually([&] { return stopped.load(); })) << "the stop waited for the held write";
    EXPECT_EQ(held.holding(), 1);
    EXPECT_EQ(held.outlasted(), 0);
  }
  folder.harness.library.reset();
  EXPECT_EQ(listedIn(folder.harness), folder.quick);
}

// The index a library left of fifty photographs: enough rows that a read of them takes the many
// steps at which a stop ends it.
MetadataIndex indexOfFiftyPhotographs(LibraryHarness& harness) {
  for (int i = 0; i < 50; ++i) harness.photo("IMG_" + std::to_string(i) + ".jpg", utc(2024, 5, 1, 10, i));
  harness.open().ensureCurrent();
  harness.library.reset();
  return MetadataIndex(harness.cache, harness.root);
}

// A read of the index under way when the stop comes ends with the stop's own words, which callers
// pass on to the user, not SQLite's.
TEST(IndexStopTest, AReadTheStopEndsSaysThatTheApplicationIsQuitting) {
  LibraryHarness harness;
  MetadataIndex index = indexOfFiftyPhotographs(harness);
  std::string said;
  {
    std::optional<std::jthread> reading;
    testkit::HeldDatabaseReads held(harness.cache, "files");
    reading.emplace([&] {
      try {
        index.stamps();
      } catch (const IndexError& error) {
        said = error.what();
      }
    });
    ASSERT_TRUE(held.waitUntilReached());
    index.stop();
  }
  EXPECT_EQ(said, "The photo index is no longer read: the application is quitting");
}

// The pass's read of what the index holds, which the stop ends under way, fails: that failure is
// the stop, and the pass ends as a stopped pass does, without an error.
TEST(IndexStopTest, APassWhoseReadOfTheIndexTheStopEndedFailsNothing) {
  LibraryHarness harness;
  MetadataIndex index = indexOfFiftyPhotographs(harness);
  detail::PassMemory memory;
  std::stop_source stop;
  // The walk of the folder waits at its first folder until the read has failed.
  std::mutex mutex;
  std::condition_variable_any changed;
  bool walking = false, walkOn = false;
  const detail::DirectoryVisitor walk = [&](int, const std::string&) {
    std::unique_lock lock(mutex);
    walking = true;
    changed.notify_all();
    changed.wait_for(lock, testkit::HeldUntilStopped::kGuard, [&] { return walkOn; });
  };
  std::exception_ptr failed;
  {
    std::optional<std::jthread> passing;
    testkit::HeldDatabaseReads held(harness.cache, "files");
    passing.emplace([&] {
      try {
        detail::runIndexPass(index, harness.root, *harness.log, 1, memory, walk, stop.get_token());
      } catch (...) {
        failed = std::current_exception();
      }
    });
    ASSERT_TRUE(held.waitUntilReached()) << "the pass never read the index";
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, testkit::HeldUntilStopped::kGuard, [&] { return walking; }));
    }
    stop.request_stop();
    index.stop();
    held.release();
    // The read has ended once a write, which waits for it, has its turn.
    index.apply({.removed = {"IMG_none.jpg"}, .upserted = {}, .skipped = {}});
    {
      std::lock_guard lock(mutex);
      walkOn = true;
    }
    changed.notify_all();
  }
  EXPECT_FALSE(failed) << "the stop's end of the read failed the pass";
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
