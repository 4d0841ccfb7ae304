/*
 * Tests for ProvenanceExtractor::extract, which turns image bytes plus an optional identifier,
 * filename, capture date and coordinate into an ImportedAssetData record. Fixture JPEGs are built
 * by the testkit helpers with chosen EXIF tags, then re-encoded, rotated, truncated or replaced by
 * non-image bytes, and the resulting record fields are compared with expected values. The SHA-256
 * digest is checked against the external sha256sum tool rather than against a second in-process
 * hash. One test opens a LibraryHarness so that the library index and the extractor read the same
 * capture-date fixtures and can be compared directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "library_test_support.hpp"
#include "orvale/photos/provenance_extractor.hpp"
#include "orvale/testing/quadrant_fixtures.hpp"

namespace orvale::photos::test {
namespace {

using ProvenanceExtractor::extract;
using testkit::Bytes;
using testkit::Corner;
using testkit::JpegFixture;

// Wall-clock time read in this computer's time zone, computed by the C library.
Date localWallClock(int y, int mo, int d, int h, int mi, int s) {
  // Zero-initialised so that the fields not set below, such as tm_wday, hold no garbage for
  // mktime.
  std::tm fields{};
  fields.tm_year = y - 1900;
  fields.tm_mon = mo - 1;
  fields.tm_mday = d;
  fields.tm_hour = h;
  fields.tm_min = mi;
  fields.tm_sec = s;
  // -1 lets mktime decide whether daylight saving applies on that date, so summer dates in zones
  // with DST are not shifted by an hour.
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

// What the sha256sum tool says of the bytes.
std::string sha256sum(const Bytes& bytes) {
  testkit::TemporaryFolder temp;
  // The bytes go through a real file because the tool hashes a path, not a memory buffer.
  const auto file = testkit::writeFile(temp.path() / "bytes", bytes);
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[200] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  // sha256sum prints the 64 hex digits, then the file name; only the digits are kept. A pipe that
  // fails to open or gives no line yields an empty string, which then fails the comparison.
  return read ? std::string(line).substr(0, 64) : std::string();
}

JpegFixture cameraFixture() {
  JpegFixture fixture;
  fixture.width = 640;
  fixture.height = 480;
  // Orientation 6 means the stored 640×480 picture displays as 480×640 once it is turned upright.
  fixture.orientation = 6;
  fixture.dateTimeOriginal = "2021:07:14 09:30:00";
  fixture.offsetTimeOriginal = "+09:00";
  fixture.gps = testkit::GPSPosition{-48.5, -2.25};
  fixture.cameraLike = true;
  return fixture;
}

TEST(ProvenanceExtractorTest, ReadsEveryFieldOfEachFormat) {
  const Bytes jpeg = testkit::jpegBytes(cameraFixture());
  // HEIF turns its pictures with the container's own transforms; an EXIF orientation inside it
  // is no display instruction, so the preview stays as stored, while the record keeps the tag.
  struct Case {
    std::string format;
    std::optional<Bytes> bytes;
    std::optional<int64_t> orientation;
    int previewWidth;
    int previewHeight;
  };
  // For JPEG and PNG the upright 480×640 is scaled by 512/640 = 0.8 to 384×512. HEIF ignores the
  // tag, so the stored 640×480 scales to 512×384.
  const Case cases[] = {{"jpeg", jpeg, 6, 384, 512},
                        {"png", testkit::reencoded(jpeg, "png"), 6, 384, 512},
                        {"heif", testkit::reencoded(jpeg, "heif"), 6, 512, 384}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    if (!c.bytes) {
      // An empty optional is tolerated only for HEIF, where the encoder may be absent; any other
      // missing encoding fails the test.
      ASSERT_EQ(c.format, "heif") << "only HEIF encoding may be missing on this machine";
      continue;
    }
    // The arguments are the local identifier, the original filename, a given capture date and a
    // given coordinate; none of the last two is given here, so both come from the file.
    auto record = extract(*c.bytes, "roll/IMG_1.jpg", "IMG_1.jpg", std::nullopt, std::nullopt);
    EXPECT_EQ(record.localIdentifier, "roll/IMG_1.jpg");
    EXPECT_EQ(record.originalFilename, "IMG_1.jpg");
    EXPECT_EQ(record.cameraMake, "Orvale");
    EXPECT_EQ(record.cameraModel, "Fixture Camera Mark II");
    // 09:30 at +09:00 is 09:30 − 9h = 00:30 UTC.
    EXPECT_EQ(record.captureDate, utc(2021, 7, 14, 0, 30));  // 09:30 at +09:00
    ASSERT_TRUE(record.gpsLatitude && record.gpsLongitude);
    EXPECT_NEAR(*record.gpsLatitude, -48.5, 1e-9);
    EXPECT_NEAR(*record.gpsLongitude, -2.25, 1e-9);
    // The stored size and tag; the preview is turned upright.
    EXPECT_EQ(record.pixelWidth, 640);
    EXPECT_EQ(record.pixelHeight, 480);
    EXPECT_EQ(record.exifOrientation, c.orientation);
    EXPECT_EQ(record.sha256, sha256sum(*c.bytes));
    EXPECT_EQ(record.fileByteSize, static_cast<int64_t>(c.bytes->size()));
    EXPECT_EQ(record.photoCloudIdentifier, std::nullopt);
    ASSERT_TRUE(record.thumbnailData);
    auto preview = testkit::decodeImage(*record.thumbnailData);
    EXPECT_EQ(preview.width, c.previewWidth);
    EXPECT_EQ(preview.height, c.previewHeight);
  }
}

// Each fixture has a bright quadrant placed so that it lands top-left only if the preview applies
// that orientation correctly.
TEST(ProvenanceExtractorTest, EveryOrientationGivesAnUprightPreview) {
  // Where the upright picture's top-left corner lies in the stored pixels, per orientation.
  const Corner storedCorner[9] = {Corner::topLeft,     Corner::topLeft,     Corner::topRight,
                                  Corner::bottomRight, Corner::bottomLeft,  Corner::topLeft,
                                  Corner::bottomLeft,  Corner::bottomRight, Corner::topRight};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // Orientations 5 to 8 swap width and height, so they are stored as 64×96 and must come out as
    // 96×64, like the unturned ones.
    const bool turned = orientation >= 5;
    JpegFixture fixture;
    fixture.orientation = orientation;
    const Bytes stored = testkit::withExif(
        testkit::quadrantJpeg(turned ? 64 : 96, turned ? 96 : 64, storedCorner[orientation]), fixture);

    auto record = extract(stored, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(record.exifOrientation, orientation);
    ASSERT_TRUE(record.thumbnailData);
    auto preview = testkit::decodeImage(*record.thumbnailData);
    ASSERT_EQ(preview.width, 96);
    ASSERT_EQ(preview.height, 64);
    EXPECT_GT(preview.meanOf(Corner::topLeft), 200);
    EXPECT_LT(preview.meanOf(Corner::topRight), 50);
    EXPECT_LT(preview.meanOf(Corner::bottomLeft), 50);
    EXPECT_LT(preview.meanOf(Corner::bottomRight), 50);
  }
}

TEST(ProvenanceExtractorTest, PreviewIsAtMost512PixelsOnItsLongestSide) {
  // A 2000×1000 picture scaled by 512/2000 = 0.256 gives 512×256.
  auto record = extract(testkit::plainJpeg(2000, 1000), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(record.thumbnailData);
  auto preview = testkit::decodeImage(*record.thumbnailData);
  EXPECT_EQ(preview.width, 512);
  EXPECT_EQ(preview.height, 256);
}

TEST(ProvenanceExtractorTest, GivenCaptureDateAndLocationWinOverTheFile) {
  const Date given = utc(2020, 1, 2, 3, 4, 5);
  auto record =
      extract(testkit::jpegBytes(cameraFixture()), std::nullopt, std::nullopt, given, Coordinate{51.75, -1.25});
  EXPECT_EQ(record.captureDate, given);
  EXPECT_EQ(record.gpsLatitude, 51.75);
  EXPECT_EQ(record.gpsLongitude, -1.25);
  // Only the date and position are overridden; the camera make still comes from the file's EXIF.
  EXPECT_EQ(record.cameraMake, "Orvale");
}

TEST(ProvenanceExtractorTest, ReadsGPSReferencesAndDatesExactly) {
  using Tag = JpegFixture::Tag;
  struct Case {
    const char* name;
    std::vector<Tag> tags;
    std::vector<std::string> removed;
    std::optional<Coordinate> position;
  };
  const Case cases[] = {
      {"south and east", {}, {}, Coordinate{-48.5, 2.25}},
      {"lower-case s does not negate", {{"Exif.GPSInfo.GPSLatitudeRef", "s", ""}}, {}, Coordinate{48.5, 2.25}},
      {"west", {{"Exif.GPSInfo.GPSLongitudeRef", "W", ""}}, {}, Coordinate{-48.5, -2.25}},
      {"no references", {}, {"Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitudeRef"}, Coordinate{48.5, 2.25}},
      {"latitude without longitude", {}, {"Exif.GPSInfo.GPSLongitude"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegFixture fixture;
    // The fixture's default references give south and east, so the first case reads −48.5, 2.25.
    // The other cases change or remove tags to test how the references are read.
    fixture.gps = testkit::GPSPosition{-48.5, 2.25};
    fixture.extraTags = c.tags;
    fixture.removedTags = c.removed;
    auto record = extract(testkit::jpegBytes(fixture), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!c.position) {
      EXPECT_EQ(record.gpsLatitude, std::nullopt);
      EXPECT_EQ(record.gpsLongitude, std::nullopt);
      continue;
    }
    ASSERT_TRUE(record.gpsLatitude && record.gpsLongitude);
    EXPECT_NEAR(*record.gpsLatitude, c.position->latitude, 1e-9);
    EXPECT_NEAR(*record.gpsLongitude, c.position->longitude, 1e-9);
  }

  JpegFixture hyphens;
  hyphens.dateTimeOriginal = "2021-07-14 09:30:00";
  // Only the colon-separated EXIF date form is accepted.
  EXPECT_EQ(extract(testkit::jpegBytes(hyphens), {}, {}, {}, {}).captureDate, std::nullopt);

  JpegFixture numericMake;
  numericMake.cameraLike = true;
  // A Make tag of type Short is not read as a maker name, while the Model tag beside it still is.
  numericMake.extraTags = {{"Exif.Image.Make", "5", "Short"}};
  auto record = extract(testkit::jpegBytes(numericMake), {}, {}, {}, {});
  EXPECT_EQ(record.cameraMake, std::nullopt);
  EXPECT_EQ(record.cameraModel, "Fixture Camera Mark II");
}

TEST(ProvenanceExtractorTest, TheIndexAndTheRecordReadCaptureDatesByOneRule) {
  LibraryHarness harness;
  const Date modified = utc(2001, 1, 1);
  struct Case {
    const char* name;
    const char* dateTime;
    std::optional<std::string> offset;
    std::optional<std::string> subSeconds;
    std::optional<Date> expected;  // none: the file has no usable capture date
  };
  const Case cases[] = {
      {"east of Greenwich", "2021:07:14 09:30:00", "+09:00", std::nullopt, utc(2021, 7, 14, 0, 30)},
      {"west of Greenwich", "2021:07:14 09:30:00", "-03:30", std::nullopt, utc(2021, 7, 14, 13, 0)},
      {"sub-seconds", "2021:07:14 09:30:00", "+00:00", "25", utc(2021, 7, 14, 9, 30) + 250ms},
      {"no offset: this computer's zone", "2021:07:14 09:30:00", std::nullopt, std::nullopt,
       localWallClock(2021, 7, 14, 9, 30, 0)},
      {"a malformed offset counts as none", "2021:07:14 09:30:00", "+9:00", std::nullopt,
       localWallClock(2021, 7, 14, 9, 30, 0)},
      {"hyphens in the date", "2021-07-14 09:30:00", "+00:00", std::nullopt, std::nullopt},
      {"no seconds", "2021:07:14 09:30", "+00:00", std::nullopt, std::nullopt},
      {"a day that does not exist", "2021:02:30 09:30:00", "+00:00", std::nullopt, std::nullopt},
      {"unknown, as cameras write it", "    :  :     :  :  ", std::nullopt, std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    JpegFixture fixture;
    fixture.dateTimeOriginal = c.dateTime;
    fixture.offsetTimeOriginal = c.offset;
    fixture.subSecTimeOriginal = c.subSeconds;
    // All files are written and their modification times set before the library opens, so that a
    // single ensureCurrent indexes the finished set.
    const auto file = testkit::writeJpeg(harness.root / ("p" + std::to_string(n++) + ".jpg"), fixture);
    testkit::setModificationTime(file, modified);
  }
  auto& library = harness.open();
  library.ensureCurrent();
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto name = "p" + std::to_string(n++) + ".jpg";
    std::ifstream in(harness.root / name, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(extract(bytes, {}, {}, {}, {}).captureDate, c.expected);
    // The index falls back on the modification time.
    EXPECT_EQ(library.index().find(name)->creationDate, c.expected.value_or(modified));
  }
}

TEST(ProvenanceExtractorTest, TheOrientationIsTheTagAsFound) {
  // Values outside 1 to 8, such as 0, 9 and 65535, are recorded unchanged; only the preview
  // depends on their meaning.
  for (int orientation : {0, 1, 6, 9, 65535}) {
    JpegFixture fixture;
    fixture.orientation = orientation;
    EXPECT_EQ(extract(testkit::jpegBytes(fixture), {}, {}, {}, {}).exifOrientation, orientation);
  }
  JpegFixture text;
  text.extraTags = {{"Exif.Image.Orientation", "6", "Ascii"}};
  // An orientation tag of ASCII type is not read as a number, so the record has none.
  EXPECT_EQ(extract(testkit::jpegBytes(text), {}, {}, {}, {}).exifOrientation, std::nullopt);

  // A phone's HEIC turns the picture by its container and states the turn again in EXIF.
  if (auto heic = testkit::phoneStyleHeic(64, 32, 6, "2021:07:14 09:30:00")) {
    auto record = extract(*heic, {}, {}, {}, {});
    EXPECT_EQ(record.exifOrientation, 6);
    EXPECT_EQ(record.cameraModel, "Fixture Phone");
    EXPECT_EQ(record.captureDate, localWallClock(2021, 7, 14, 9, 30, 0));
    // 64×32 turned by the container decodes as 32×64, and that decoded width is what is recorded.
    EXPECT_EQ(record.pixelWidth, 32);  // as decoded: the container's turn is part of the picture
    ASSERT_TRUE(record.thumbnailData);
    EXPECT_EQ(testkit::decodeImage(*record.thumbnailData).width, 32);
  }
}

TEST(ProvenanceExtractorTest, FileWithoutExifHasOnlyHeaderFields) {
  const Bytes plain = testkit::plainJpeg(120, 90);
  auto record = extract(plain, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(record.pixelWidth, 120);
  EXPECT_EQ(record.pixelHeight, 90);
  EXPECT_EQ(record.exifOrientation, std::nullopt);
  EXPECT_EQ(record.cameraMake, std::nullopt);
  EXPECT_EQ(record.cameraModel, std::nullopt);
  EXPECT_EQ(record.captureDate, std::nullopt);
  EXPECT_EQ(record.gpsLatitude, std::nullopt);
  // Without EXIF the preview is still made, but unturned.
  EXPECT_TRUE(record.thumbnailData);
}

TEST(ProvenanceExtractorTest, BytesThatAreNoWholeImageStillGiveDigestSizeAndArguments) {
  const Bytes whole = testkit::jpegBytes(cameraFixture());
  const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const Date given = utc(2022, 3, 4);

  // For empty and non-image bytes, the record must equal one holding only the arguments, the
  // digest and the size; any other field left set would break the equality.
  for (const Bytes& bytes : {Bytes{}, text}) {
    auto record = extract(bytes, "a.jpg", "a.jpg", given, Coordinate{1, 2});
    ImportedAssetData expected;
    expected.localIdentifier = "a.jpg";
    expected.originalFilename = "a.jpg";
    expected.captureDate = given;
    expected.gpsLatitude = 1;
    expected.gpsLongitude = 2;
    expected.sha256 = sha256sum(bytes);
    expected.fileByteSize = static_cast<int64_t>(bytes.size());
    EXPECT_EQ(record, expected);
  }
  EXPECT_EQ(extract({}, {}, {}, {}, {}).sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // A header that claims more pixels than any decode may have: its fields, and no preview.
  const auto bomb = testkit::jpegClaimingSize(65500, 65500);
  {
    // 1ull << 30 is 1,073,741,824 bytes, while 65500 × 65500 is about 4.29 billion pixels. The
    // header can be read within the limit, but no decode of the pixels can succeed, so there is no
    // preview.
    AddressSpaceLimit limit(1ull << 30);
    auto claimed = extract(bomb, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(claimed.pixelWidth, 65500);
    EXPECT_EQ(claimed.thumbnailData, std::nullopt);
  }

  // The header and EXIF block of a cut file are whole; its pixels are not, so no preview.
  auto record = extract(truncated, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Half the bytes of the camera fixture keep its header and EXIF block, so size and make are
  // still read while the preview fails.
  EXPECT_EQ(record.sha256, sha256sum(truncated));
  EXPECT_EQ(record.fileByteSize, static_cast<int64_t>(truncated.size()));
  EXPECT_EQ(record.pixelWidth, 640);
  EXPECT_EQ(record.cameraMake, "Orvale");
  EXPECT_EQ(record.thumbnailData, std::nullopt);
}

}  // namespace
}  // namespace orvale::photos::test
