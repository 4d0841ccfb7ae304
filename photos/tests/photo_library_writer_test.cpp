/*
 * Tests PhotoLibraryWriter::save, which writes image bytes into an "Orvale" folder under the
 * library root and returns the new asset's local identifier. The tests cover how names are cleaned
 * and made unique, how the extension follows the bytes' type, how the creation date is stored, how
 * failures are logged and cleaned up, and the refusal of a folder that leads out of the root. They
 * also cover the behaviour without library access. Log expectations read only the "photowrite"
 * category.
 */
#include "orvale/photos/photo_library_writer.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "library_test_support.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_browser.hpp"

namespace orvale::photos::test {
namespace {

using PhotoLibraryWriter::save;
using Line = base::RecordingLogSink::Line;
using base::LogLevel;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { harness_.open(); }
  // Only the writer's category, so lines from the library's own work never enter the comparison.
  std::vector<Line> logLines() const { return harness_.log->linesIn("photowrite"); }
  LibraryHarness harness_;
};

TEST_F(WriterTest, SavesIntoTheWriteBackFolderUnderUniqueNames) {
  const auto jpeg = testkit::jpegBytes({});
  auto first = save(*harness_.library, jpeg, "IMG_7.jpg", std::nullopt);
  // The same name again gets " 2" before its extension.
  auto second = save(*harness_.library, jpeg, "IMG_7.jpg", std::nullopt);
  // Without a name the stem is "Photo", with the extension of the bytes' type.
  auto unnamed = save(*harness_.library, testkit::pngBytes(8, 8), std::nullopt, std::nullopt);
  // Directory parts and the leading dot are dropped, and the JPEG extension is added. Nothing
  // appears beside the root.
  auto outsider = save(*harness_.library, jpeg, "../../.bashrc", std::nullopt);
  // A 300-character stem is cut to 230 characters, keeping the extension.
  auto lengthy = save(*harness_.library, jpeg, std::string(300, 'x') + ".JPG", std::nullopt);

  EXPECT_EQ(first, (PhotoLibraryWriter::Saved{"Orvale/IMG_7.jpg", std::nullopt}));
  EXPECT_EQ(second.localIdentifier, "Orvale/IMG_7 2.jpg");
  EXPECT_EQ(unnamed.localIdentifier, "Orvale/Photo.png");
  EXPECT_EQ(outsider.localIdentifier, "Orvale/bashrc.jpg");
  EXPECT_FALSE(std::filesystem::exists(harness_.temp.path() / ".bashrc"));
  EXPECT_EQ(lengthy.localIdentifier, "Orvale/" + std::string(230, 'x') + ".JPG");

  // Both saved files are fetched back as assets of the library.
  auto fetched = PhotoLibraryBrowser::fetchAssets(
      *harness_.library, std::vector<std::string>{second.localIdentifier, first.localIdentifier});
  EXPECT_EQ(fetched.size(), 2u);
  // One notice per successful save, in the order of the saves.
  EXPECT_EQ(logLines(),
            (std::vector<Line>{
                {LogLevel::notice, "photowrite", "Saved image to Photos library: Orvale/IMG_7.jpg"},
                {LogLevel::notice, "photowrite", "Saved image to Photos library: Orvale/IMG_7 2.jpg"},
                {LogLevel::notice, "photowrite", "Saved image to Photos library: Orvale/Photo.png"},
                {LogLevel::notice, "photowrite", "Saved image to Photos library: Orvale/bashrc.jpg"},
                {LogLevel::notice, "photowrite", "Saved image to Photos library: " + lengthy.localIdentifier},
            }));
}

TEST_F(WriterTest, TheExtensionIsTheOneTheBytesCallFor) {
  const auto jpeg = testkit::jpegBytes({});
  const auto png = testkit::pngBytes(8, 8);
  // An extension that already matches is kept whatever its spelling or case. A mismatching image
  // extension is replaced, and an unrelated one such as ".txt" is kept with the right one
  // appended.
  const std::tuple<std::string, std::vector<uint8_t>, std::string> cases[] = {
      {"scan.png", jpeg, "Orvale/scan.jpg"},      {"IMG_8.jpg", png, "Orvale/IMG_8.png"},
      {"IMG_9.JPEG", jpeg, "Orvale/IMG_9.JPEG"},  {"IMG_10.Jpg", jpeg, "Orvale/IMG_10.Jpg"},
      {"notes.txt", png, "Orvale/notes.txt.png"},
  };
  for (const auto& [name, bytes, expected] : cases) {
    EXPECT_EQ(save(*harness_.library, bytes, name, std::nullopt).localIdentifier, expected) << name;
  }
  // Only where a HEIC fixture can be made. A ".HEIF" name is kept for these bytes, while ".jpg"
  // becomes ".heic".
  if (auto heic = testkit::heicBytes(8, 8)) {
    EXPECT_EQ(save(*harness_.library, *heic, "phone.HEIF", std::nullopt).localIdentifier, "Orvale/phone.HEIF");
    EXPECT_EQ(save(*harness_.library, *heic, "phone.jpg", std::nullopt).localIdentifier, "Orvale/phone.heic");
  }
}

TEST_F(WriterTest, SavesAMotionPhotographWithItsVideo) {
  auto jpeg = testkit::jpegBytes({});
  // 200 KiB of extra bytes after the JPEG data; the saved file must keep every one of them.
  for (size_t i = 0; i < 200 * 1024; ++i) jpeg.push_back(static_cast<uint8_t>(i % 251));
  auto saved = save(*harness_.library, jpeg, "MVIMG_0001.jpg", std::nullopt);
  EXPECT_EQ(saved.localIdentifier, "Orvale/MVIMG_0001.jpg");
  EXPECT_EQ(std::filesystem::file_size(harness_.root / saved.localIdentifier), jpeg.size());
}

TEST_F(WriterTest, TheCreationDateStandsInForAMissingCaptureDate) {
  // A PNG with no capture date takes the date passed here as its creation date.
  auto saved = save(*harness_.library, testkit::pngBytes(8, 8), "scan.png", utc(2001, 2, 3, 4, 5, 6));
  auto assets = PhotoLibraryBrowser::fetchAssets(*harness_.library, std::vector<std::string>{saved.localIdentifier});
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].creationDate, utc(2001, 2, 3, 4, 5, 6));
}

TEST_F(WriterTest, FailuresAreLoggedOnceAndLeaveNothingBehind) {
  // Bytes of no image type and a JPEG cut in half both throw. Each is logged once at error level
  // with the same prefix, and no file is left in the folder.
  const std::vector<uint8_t> notAnImage = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_THROW(save(*harness_.library, notAnImage, "x.jpg", std::nullopt), PhotoLibraryChangeError);
  auto jpeg = testkit::jpegBytes({});
  jpeg.resize(jpeg.size() / 2);
  EXPECT_THROW(save(*harness_.library, jpeg, "half.jpg", std::nullopt), PhotoLibraryChangeError);

  auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, LogLevel::error);
    EXPECT_EQ(line.message.rfind("Photos write-back failed: ", 0), 0u) << line.message;
  }
  const auto folder = harness_.root / "Orvale";
  if (std::filesystem::exists(folder)) {
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

TEST_F(WriterTest, RefusesAWriteBackFolderThatLeadsOutOfTheRoot) {
  // The write-back folder is a link to the directory above the root; the save must throw and write
  // nothing through it.
  std::filesystem::create_directory_symlink(harness_.temp.path(), harness_.root / "Orvale");
  EXPECT_THROW(save(*harness_.library, testkit::jpegBytes({}), "a.jpg", std::nullopt), PhotoLibraryChangeError);
  EXPECT_FALSE(std::filesystem::exists(harness_.temp.path() / "a.jpg"));
}

TEST(Writer, WithoutAccessWritesNothing) {
  LibraryHarness harness;
  // A root that does not exist gives notAuthorized. The root is not created and nothing is logged.
  harness.root = harness.temp.path() / "absent";
  auto& library = harness.open();
  try {
    save(library, testkit::jpegBytes({}), "a.jpg", std::nullopt);
    ADD_FAILURE() << "saved without access";
  } catch (const PhotoLibraryWriteError& error) {
    EXPECT_EQ(error, PhotoLibraryWriteError(PhotoLibraryWriteError::Case::notAuthorized));
  }
  EXPECT_FALSE(std::filesystem::exists(harness.root));
  EXPECT_TRUE(harness.log->linesIn("photowrite").empty());
}

}  // namespace
}  // namespace orvale::photos::test
