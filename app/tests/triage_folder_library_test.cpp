/*
 * Checks that a folder library model opened on a picture folder with a subfolder loads only the
 * newest capture day. Four JPEG fixtures carry EXIF dates on 7, 8 and 9 May. After loadInitial,
 * the window spans 9 to 10 May and lists the two 9 May photographs, the nested one included, in
 * time order. It keeps the GPS position of the one that had it and reports them as two sessions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "folder_library_model.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

// Formats a May 2024 EXIF date-time, e.g. day 9, hour 16 gives "2024:05:09 16:00:00"; two-digit
// inputs fit the buffer.
std::string exifDateText(int day, int hour) {
  char text[32];
  std::snprintf(text, sizeof text, "2024:05:%02d %02d:00:00", day, hour);
  return text;
}

// The model on the app's own pieces: the folder library, the worker hop and the main loop.
TEST(TriageFolderLibrary, LoadsTheNewestDayOfAPictureFolder) {
  orvale::testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::filesystem::create_directories(root / "trip");
  for (auto [name, day, hour] : {std::tuple{"trip/a.jpg", 7, 9}, std::tuple{"trip/b.jpg", 9, 10},
                                 std::tuple{"c.jpg", 9, 16}, std::tuple{"d.jpg", 8, 23}}) {
    orvale::testkit::JpegFixture fixture;
    fixture.dateTimeOriginal = exifDateText(day, hour);
    fixture.offsetTimeOriginal = "+00:00";
    if (std::string(name) == "c.jpg") fixture.gps = orvale::testkit::GPSPosition{48.1, 11.5};
    orvale::testkit::writeJpeg(root / name, fixture);
  }
  FolderLibraryModel opened(root, temp.path());
  ASSERT_TRUE(opened.loadInitial());
  auto* model = &opened.model();
  EXPECT_EQ(model->from().get(), utcDate(2024, 5, 9));
  EXPECT_EQ(model->to().get(), utcDate(2024, 5, 10));
  std::vector<std::string> ids;
  for (const auto& asset : model->displayedAssets().get()) ids.push_back(asset.localIdentifier);
  EXPECT_EQ(ids, (std::vector<std::string>{"trip/b.jpg", "c.jpg"}));
  ASSERT_EQ(model->assets().get().size(), 2u);
  EXPECT_TRUE(model->assets().get()[1].latitude.has_value());
  EXPECT_EQ(model->statusMessage().get(), std::optional<std::string>("2 photograph(s) in 2 session(s)."));
}

}  // namespace
}  // namespace orvale::app
