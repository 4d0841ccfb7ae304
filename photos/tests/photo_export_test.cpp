/*
 * Tests the export reads of a folder library built by LibraryHarness: loadImportPayload, which
 * gives the bytes to send with their record, loadImportData for batches, originalData for single
 * reads and resolveLocalIdentifier. The fixture adds two photographs and a video before opening
 * the library. Errors are compared as PhotoImportError values through expectImportError.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "library_test_support.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_export.hpp"

namespace orvale::photos::test {
namespace {

using namespace PhotoLibraryAccess;
using testkit::Bytes;

// Reads the whole file as binary; a file that cannot be opened gives no bytes.
Bytes contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the call and compares the PhotoImportError it throws with the expected one. No throw is a
// recorded failure, and an exception of another type propagates and fails the test.
template <typename Call>
void expectImportError(Call call, const PhotoImportError& expected) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << expected.what();
  } catch (const PhotoImportError& error) {
    EXPECT_EQ(error, expected) << error.what();
  }
}

class PhotoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In a subfolder and with a position, so the record's relative identifier, bare file name and
    // coordinates can all be checked.
    harness_.photo("roll/IMG_0001.JPG", utc(2024, 5, 1, 10), testkit::GPSPosition{48.5, 2.25});
    harness_.photo("IMG_0002.jpg", utc(2024, 5, 1, 11));
    // A video has no image data, which FailuresNameTheAsset relies on.
    harness_.video("clip.mov", utc(2024, 5, 1, 12));
    harness_.open();
  }
  LibraryHarness harness_;
};

TEST_F(PhotoExportTest, PayloadIsTheOriginalFileUnchangedWithItsRecord) {
  auto payload = loadImportPayload(*harness_.library, "roll/IMG_0001.JPG");
  const Bytes original = contents(harness_.root / "roll/IMG_0001.JPG");
  EXPECT_EQ(payload.data, original);

  const auto& record = payload.record;
  // The local identifier is the path relative to the library root; the original file name is only
  // its last component.
  EXPECT_EQ(record.localIdentifier, "roll/IMG_0001.JPG");
  EXPECT_EQ(record.originalFilename, "IMG_0001.JPG");
  // The library's own creation date and place (its index reads the offset the file states).
  EXPECT_EQ(record.captureDate, utc(2024, 5, 1, 10));
  ASSERT_TRUE(record.gpsLatitude && record.gpsLongitude);
  EXPECT_NEAR(*record.gpsLatitude, 48.5, 1e-9);
  EXPECT_NEAR(*record.gpsLongitude, 2.25, 1e-9);
  // Digest and size are those of the exact bytes sent, here the unchanged original.
  EXPECT_EQ(record.sha256, base::sha256Hex(original));
  EXPECT_EQ(record.fileByteSize, static_cast<int64_t>(original.size()));
  EXPECT_EQ(record.pixelWidth, 64);
  EXPECT_TRUE(record.thumbnailData);
  EXPECT_EQ(record.photoCloudIdentifier, std::nullopt);
}

TEST_F(PhotoExportTest, AReusedBufferGivesTheSamePayload) {
  const auto fresh = loadImportPayload(*harness_.library, "roll/IMG_0001.JPG");
  // Stale bytes, shorter and longer than the photograph, must leave no trace.
  for (std::size_t stale : {std::size_t{0}, std::size_t{3}, fresh.data.size() * 2}) {
    SCOPED_TRACE(stale);
    // The third argument is a buffer to reuse, filled with 0xAB. Whether it is empty, shorter or
    // twice as long as the photograph, the payload must equal the fresh one.
    EXPECT_EQ(loadImportPayload(*harness_.library, "roll/IMG_0001.JPG", Bytes(stale, 0xAB)), fresh);
  }
}

TEST_F(PhotoExportTest, ExportsTheRenderedEditWhenThereIsOne) {
  // A 48 x 64 picture as the current edit, so width, bytes and digest can only come from the edit.
  testkit::JpegFixture turned;
  turned.width = 48;
  turned.height = 64;
  const Bytes rendered = testkit::jpegBytes(turned);
  harness_.edit("roll/IMG_0001.JPG", rendered, "image/jpeg");
  auto& library = *harness_.library;

  auto edited = loadImportPayload(library, "roll/IMG_0001.JPG");
  EXPECT_EQ(edited.data, rendered);
  EXPECT_EQ(edited.record.sha256, base::sha256Hex(rendered));
  EXPECT_EQ(edited.record.pixelWidth, 48);
  // The asset's identity and library facts stay the original's.
  EXPECT_EQ(edited.record.localIdentifier, "roll/IMG_0001.JPG");
  EXPECT_EQ(edited.record.originalFilename, "IMG_0001.JPG");
  EXPECT_EQ(edited.record.captureDate, utc(2024, 5, 1, 10));

  auto unedited = loadImportPayload(library, "IMG_0002.jpg");
  EXPECT_EQ(unedited.data, contents(harness_.root / "IMG_0002.jpg"));
  // For an edited asset this read also returns the rendered edit, not the file in the library
  // folder.
  EXPECT_EQ(originalData(library, "roll/IMG_0001.JPG"), rendered);

  // Batch records equal the single-payload records, in the order requested.
  auto records = loadImportData(library, {"IMG_0002.jpg", "roll/IMG_0001.JPG"});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], unedited.record);
  EXPECT_EQ(records[1], edited.record);

  // An edit that has gone missing is reported, never replaced by the unedited original.
  std::filesystem::remove(library.currentEdit("roll/IMG_0001.JPG")->renderedFile);
  // With the rendered file gone, the result is noImageData, not a fallback to the original.
  expectImportError([&] { loadImportPayload(library, "roll/IMG_0001.JPG"); },
                    PhotoImportError::noImageData("roll/IMG_0001.JPG"));
}

TEST_F(PhotoExportTest, BatchKeepsOrderAndStopsAtTheFirstFailure) {
  // A repeated identifier yields a record for each occurrence, and an empty request an empty
  // result.
  auto records = loadImportData(*harness_.library, {"IMG_0002.jpg", "roll/IMG_0001.JPG", "IMG_0002.jpg"});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].localIdentifier, "IMG_0002.jpg");
  EXPECT_EQ(records[1].localIdentifier, "roll/IMG_0001.JPG");
  EXPECT_EQ(records[2], records[0]);
  EXPECT_TRUE(loadImportData(*harness_.library, {}).empty());

  expectImportError(
      [&] {
        // The batch stops at "gone.jpg"; the later missing asset is never reported.
        loadImportData(*harness_.library, {"IMG_0002.jpg", "gone.jpg", "also-gone.jpg"});
      },
      PhotoImportError::assetUnavailable("gone.jpg"));
}

TEST_F(PhotoExportTest, FailuresNameTheAsset) {
  auto& library = *harness_.library;
  expectImportError([&] { loadImportPayload(library, "absent.jpg"); },
                    PhotoImportError::assetUnavailable("absent.jpg"));
  // A path that climbs out of the root is treated as an unavailable asset.
  expectImportError([&] { loadImportPayload(library, "../Pictures/IMG_0002.jpg"); },
                    PhotoImportError::assetUnavailable("../Pictures/IMG_0002.jpg"));
  expectImportError([&] { loadImportPayload(library, "clip.mov"); }, PhotoImportError::noImageData("clip.mov"));
  // Without a local identifier the error names "unknown", even when a cloud identifier is given.
  expectImportError([&] { originalData(library, std::nullopt, std::nullopt); },
                    PhotoImportError::assetUnavailable("unknown"));
  expectImportError([&] { originalData(library, std::nullopt, std::string("cloud-1")); },
                    PhotoImportError::assetUnavailable("unknown"));
  expectImportError([&] { originalData(library, std::string("deleted.jpg"), std::nullopt); },
                    PhotoImportError::assetUnavailable("deleted.jpg"));
  // When both identifiers are given, the local one decides what is read.
  EXPECT_EQ(originalData(library, std::string("IMG_0002.jpg"), std::string("cloud-1")),
            contents(harness_.root / "IMG_0002.jpg"));

  // The local identifier is returned as given, even for an asset that no longer exists; a cloud
  // identifier alone resolves to nothing.
  EXPECT_EQ(resolveLocalIdentifier(library, std::string("deleted.jpg"), std::string("cloud-1")), "deleted.jpg");
  EXPECT_EQ(resolveLocalIdentifier(library, std::string("IMG_0002.jpg"), std::nullopt), "IMG_0002.jpg");
  EXPECT_EQ(resolveLocalIdentifier(library, std::nullopt, std::string("cloud-1")), std::nullopt);
}

TEST(PhotoExportAccess, WithoutLibraryAccessNothingIsRead) {
  LibraryHarness harness;
  // A root that does not exist makes the payload and batch reads fail as not authorized, even for
  // an empty batch.
  harness.root = harness.temp.path() / "absent";
  auto& library = harness.open();
  expectImportError([&] { loadImportPayload(library, "a.jpg"); }, PhotoImportError::notAuthorized());
  expectImportError([&] { loadImportData(library, {}); }, PhotoImportError::notAuthorized());
  // The single-file read makes no access check and so finds no asset.
  expectImportError([&] { originalData(library, "a.jpg"); }, PhotoImportError::assetUnavailable("a.jpg"));
}

}  // namespace
}  // namespace orvale::photos::test
