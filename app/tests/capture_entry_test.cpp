/*
 * Tests the texts a capture entry is built from: doubles printed as the shortest text that parses
 * back to the same value, dates as UTC to the whole second, and captureFileIn, which maps an
 * imported photo record onto an api::CaptureFileIn, leaving fields the record lacks empty.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "triage/capture_entry.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono;

TEST(CaptureEntry, DoublesPrintAsTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep a ".0"; 1e-05 and 1e16 switch to exponent form while 0.0001 and 1e15 stay
  // fixed; 0.1 + 0.2 needs seventeen digits to read back exactly.
  const Case cases[] = {
      {48.0, "48.0"},
      {48.8566, "48.8566"},
      {-122.4194, "-122.4194"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-05, "1e-05"},
      {-1.5e-07, "-1.5e-07"},
      {0.0001, "0.0001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {180.0, "180.0"},
      {2.25, "2.25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doubleDescription(c.value), c.text) << c.text;
    // The round trip cannot tell -0.0 from 0.0, since they compare equal, so only the first
    // expectation checks the sign.
    EXPECT_EQ(std::stod(doubleDescription(c.value)), c.value) << c.text;
  }
}

TEST(CaptureEntry, DatesAreInternetDateTimesInUTCToTheSecond) {
  // The 750 ms is dropped, not rounded: 09:30:05.750 prints as 09:30:05.
  const photos::Date date = sys_days(2024y / May / 1) + 9h + 30min + 5s + 750ms;
  EXPECT_EQ(internetDateTime(date), "2024-05-01T09:30:05Z");
  // Before 1970 the half second is still dropped toward the earlier second, so 23:59:59.5 stays in
  // 1969 instead of rounding up to midnight.
  EXPECT_EQ(internetDateTime(photos::Date(sys_days(1969y / December / 31) + 23h + 59min + 59s + 500ms)),
            "1969-12-31T23:59:59Z");
}

TEST(CaptureEntry, FieldsComeFromTheRecordAndAbsentOnesAreLeftOut) {
  photos::ImportedAssetData full;
  full.localIdentifier = "roll/IMG_1.JPG";
  full.originalFilename = "IMG_1.JPG";
  full.captureDate = sys_days(2024y / May / 1) + 10h;
  full.cameraMake = "Canon";
  full.cameraModel = "EOS R5";
  full.gpsLatitude = 48.0;
  full.gpsLongitude = 1e-05;
  full.pixelWidth = 4000;
  full.pixelHeight = 3000;
  full.exifOrientation = 6;
  full.sha256 = std::string(64, 'a');
  full.fileByteSize = 1234;
  full.photoCloudIdentifier = "cloud-1";

  const auto entry = captureFileIn(full, "image/jpeg", 9);
  // The exif map holds only the fields the record has, with coordinates in doubleDescription form,
  // so the longitude 1e-05 appears as "1e-05", not "0.00001".
  const api::CaptureFileIn expected{
      std::string(64, 'a'),
      1234,
      "IMG_1.JPG",
      "image/jpeg",
      4000,
      3000,
      0,
      9,
      "",
      "2024-05-01T10:00:00Z",
      {{"make", "Canon"}, {"model", "EOS R5"}, {"gpsLatitude", "48.0"}, {"gpsLongitude", "1e-05"}},
      "roll/IMG_1.JPG",
      "cloud-1"};
  EXPECT_EQ(entry, expected);

  photos::ImportedAssetData bare;
  bare.sha256 = std::string(64, 'b');
  bare.fileByteSize = 10;
  // A record with only a hash and a size leaves the capture time, file name and both identifiers
  // as empty strings and the exif map empty.
  const auto plain = captureFileIn(bare, "image/png", 0);
  EXPECT_EQ(plain.capturedAt, "");
  EXPECT_TRUE(plain.exif.empty());
  EXPECT_EQ(plain.filename, "");
  EXPECT_EQ(plain.photosLocalIdentifier, "");
  EXPECT_EQ(plain.photosCloudIdentifier, "");
}

}  // namespace
}  // namespace orvale::app
