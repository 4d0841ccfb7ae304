#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "../src/index_pass.hpp"
#include "library_test_support.hpp"

namespace orvale::photos::test {
namespace {

// Holds the pass's read of every file under "slow/" until the pass is stopped, as a slow drive
// would hold it; the hang guard only ends a test that would otherwise never end.
class SlowReads {
 public:
  SlowReads() {
    detail::watchIndexReads([this](const std::string& identifier, std::stop_token stop) {
      if (!identifier.starts_with("slow/")) return;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, stop, std::chrono::seconds(150), [] { return false; });
      if (!stop.stop_requested()) ++outlasted_;
    });
  }
  ~SlowReads() { detail::watchIndexReads({}); }
  SlowReads(const SlowReads&) = delete;
  SlowReads& operator=(const SlowReads&) = delete;

  int outlasted() {
    std::lock_guard lock(mutex_);
    return outlasted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int outlasted_ = 0;
};

std::set<std::string> listed(const MetadataIndex& index) {
  std::set<std::string> identifiers;
  for (const auto& [identifier, stamp] : index.stamps()) identifiers.insert(identifier);
  return identifiers;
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
    SlowReads slow;
    FolderPhotoLibrary& library = harness.open();
    std::jthread waiting([&] { library.ensureCurrent(); });
    // The pass has read every quick file and sits in the slow ones: its progress says so.
    ASSERT_TRUE(eventually([&] { return library.indexProgress() == IndexProgress{.read = 6, .toRead = 8}; }));
    library.stop();
    waiting.join();  // ensureCurrent returned without the slow files
    EXPECT_EQ(slow.outlasted(), 0) << "a held read ended without the stop";
    EXPECT_EQ(library.indexProgress(), std::nullopt);
    EXPECT_EQ(listed(library.index()), quick);
    EXPECT_EQ(library.index().count(), 6) << "a file was marked unreadable";
    library.ensureCurrent();  // returns at once: the library stays stopped
  }
  FolderPhotoLibrary& again = harness.open();
  again.ensureCurrent();
  EXPECT_EQ(listed(again.index()), all);
  EXPECT_EQ(again.index().count(), 8);
  for (const auto& line : harness.log->lines())
    EXPECT_EQ(line.message.find("Skipped"), std::string::npos) << line.message;
}

}  // namespace
}  // namespace orvale::photos::test
