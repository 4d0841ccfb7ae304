#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "../src/index_pass.hpp"
#include "library_test_support.hpp"
#include "orvale/testing/held_index_reads.hpp"

namespace orvale::photos::test {
namespace {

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
    testkit::HeldIndexReads slow("slow/");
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
