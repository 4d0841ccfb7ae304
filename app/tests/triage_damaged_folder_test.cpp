#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "folder_library_model.hpp"
#include "orvale/base/logger.hpp"
#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::app {
namespace {

using testkit::FolderLibraryModel;
using testkit::utcDate;

// A picture folder as people keep them: empty and one-byte files of every kind beside the
// photographs (a copy that failed, a camera that stopped writing), and one photograph from a
// camera whose clock was set decades ahead. The window opens on the photographs' newest day.
TEST(TriageDamagedFolder, OpensOnTheGoodPhotographsAndLogsTheFilesItSkips) {
  orvale::testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::filesystem::create_directories(root);
  const std::pair<const char*, const char*> photographs[] = {{"a.jpg", "2024:05:09 10:00:00"},
                                                             {"b.JPG", "2024:05:09 16:00:00"},
                                                             {"c.jpg", "2024:05:08 09:00:00"},
                                                             {"clock ahead.jpg", "2099:01:01 12:00:00"}};
  for (const auto& [name, date] : photographs) {
    orvale::testkit::JpegFixture fixture;
    fixture.dateTimeOriginal = date;
    fixture.offsetTimeOriginal = "+00:00";
    orvale::testkit::writeJpeg(root / name, fixture);
  }
  std::vector<std::string> broken;
  for (const char* extension : {"jpg", "JPG", "heic", "png", "mov", "tif", "gif", "webp"}) {
    for (size_t length : {0, 1}) {
      broken.push_back((length == 0 ? "empty." : "one byte.") + std::string(extension));
      std::ofstream(root / broken.back(), std::ios::binary) << std::string(length, '\xff');
    }
  }
  auto log = std::make_shared<base::RecordingLogSink>();
  FolderLibraryModel opened(root, temp.path(), log);
  ASSERT_TRUE(opened.loadInitial());
  auto* model = &opened.model();
  EXPECT_EQ(model->from().get(), utcDate(2024, 5, 9));
  EXPECT_EQ(model->to().get(), utcDate(2024, 5, 10));
  std::vector<std::string> shown;
  for (const auto& asset : model->displayedAssets().get()) shown.push_back(asset.localIdentifier);
  EXPECT_EQ(shown, (std::vector<std::string>{"a.jpg", "b.JPG"}));

  std::vector<std::string> skipped;
  for (const auto& line : log->linesIn("photoindex")) {
    const auto colon = line.message.find(": ");
    if (line.message.starts_with("Skipped ") && colon != std::string::npos) {
      skipped.push_back(line.message.substr(8, colon - 8));
    }
  }
  std::sort(skipped.begin(), skipped.end());
  std::sort(broken.begin(), broken.end());
  EXPECT_EQ(skipped, broken);
}

}  // namespace
}  // namespace orvale::app
