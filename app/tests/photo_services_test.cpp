#include <gtest/gtest.h>

#include <thread>

#include "held_photo_openings.hpp"
#include "orvale/testing/held_index_reads.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "temp_folder.hpp"
#include "triage/photo_services.hpp"

namespace orvale::app {
namespace {

// The application quits while "Import media" opens the picture folder: the stop does not wait for
// the opening, and the library that opening makes is stopped all the same.
TEST(PhotoServices, AStopDuringTheOpeningDoesNotWaitForItAndStopsTheLibraryItMakes) {
  testkit::TempFolder temp;
  const auto pictures = temp.path() / "Pictures";
  orvale::testkit::writeJpeg(pictures / "IMG_1.jpg", {});
  auto services = std::make_shared<PhotoServices>(PhotoServiceFolders{.root = pictures,
                                                                      .indexDatabase = temp.path() / "index.sqlite",
                                                                      .editsFolder = temp.path() / "edits",
                                                                      .importedRecord = temp.path() / "imported",
                                                                      .settingsFile = temp.path() / "settings.json"},
                                                  "app.orvale.Test");
  // The library's pass, once it is made, would wait for its read for ever; stopped, it does not.
  orvale::testkit::HeldIndexReads reads("");
  auto held = std::make_unique<testkit::HeldPhotoOpenings>();
  std::shared_ptr<photos::FolderPhotoLibrary> library;
  std::thread opener([&] { library = services->library(); });
  ASSERT_TRUE(held->waitUntilReached());

  EXPECT_EQ(services->indexProgress(), std::nullopt);
  // On this thread, while the opening is held: a stop that waited for it would return only once
  // the hold's guard let it go.
  services->stop();
  opener.join();
  EXPECT_EQ(held->outlasted(), 0) << "the stop waited for the opening";
  held.reset();

  ASSERT_NE(library, nullptr);
  library->ensureCurrent();
  EXPECT_EQ(reads.outlasted(), 0) << "the library opened during the stop was not stopped";
}

}  // namespace
}  // namespace orvale::app
