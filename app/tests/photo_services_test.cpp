#include <gtest/gtest.h>

#include <future>

#include "orvale/photos/metadata_index.hpp"
#include "orvale/testing/held_database_reads.hpp"
#include "orvale/testing/held_index_reads.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/background.hpp"
#include "temp_folder.hpp"
#include "triage/photo_services.hpp"

namespace orvale::app {
namespace {

// The application quits while "Import media" opens the picture folder, and the index database's
// reads are slow (a network home): a read the stop does not end. The stop does not wait for the
// opening, neither do the calls waiting for it, and the library the opening makes once the disk
// answers is stopped all the same.
TEST(PhotoServices, AStopEndsTheWaitsForAnOpeningHeldInTheIndexDatabaseAndStopsTheLibraryItMakes) {
  testkit::TempFolder temp;
  const auto pictures = temp.path() / "Pictures";
  const auto database = temp.path() / "index.sqlite";
  orvale::testkit::writeJpeg(pictures / "IMG_1.jpg", {});
  // The index an earlier run left.
  { photos::MetadataIndex earlier(database, pictures); }
  auto services = std::make_shared<PhotoServices>(PhotoServiceFolders{.root = pictures,
                                                                      .indexDatabase = database,
                                                                      .editsFolder = temp.path() / "edits",
                                                                      .importedRecord = temp.path() / "imported",
                                                                      .settingsFile = temp.path() / "settings.json"},
                                                  "app.orvale.Test");
  // The library's pass, once it is made, would wait for its read for ever; stopped, it does not.
  orvale::testkit::HeldIndexReads reads("");
  // Declared before the hold, so that the reads are let go before the opening is waited for: a
  // failed assertion then ends the test instead of waiting for the hold's guard.
  std::future<std::shared_ptr<photos::FolderPhotoLibrary>> opener;
  orvale::testkit::HeldDatabaseReads slow(database);
  opener = std::async(std::launch::async, [&] { return services->library(); });
  ASSERT_TRUE(slow.waitUntilReached());

  EXPECT_EQ(services->indexProgress(), std::nullopt);
  services->stop();
  EXPECT_THROW(opener.get(), photos::IndexError);
  EXPECT_THROW(services->library(), photos::IndexError) << "a call after the stop waited for the opening";
  EXPECT_EQ(slow.holding(), 1) << "the wait for the opening ended only when the disk answered";

  slow.release();
  waitForBackgroundWork();  // the opening, which nothing waits for, ends
  EXPECT_EQ(slow.outlasted(), 0);
  const auto library = services->library();
  ASSERT_NE(library, nullptr);
  library->ensureCurrent();
  EXPECT_EQ(reads.outlasted(), 0) << "the library opened after the stop was not stopped";
}

}  // namespace
}  // namespace orvale::app
