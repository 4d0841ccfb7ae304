/*
 * Tests the index that FolderPhotoLibrary keeps in its cache database. It checks that the index
 * sees files added, changed and removed across rescans and reopenings, and that it reads capture
 * dates, GPS positions, upright pixel sizes and media kinds. Damaged files are skipped with one
 * "photoindex" log line each, names that are not UTF-8 get identifiers that lead back to them, and
 * FIFOs and paths outside the root are refused. The index also starts over for a new root or a
 * damaged database. Each test builds its own LibraryHarness: open() creates the library,
 * ensureCurrent or rescan drive a scan, and then fetches or index().find read the result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "library_test_support.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_browser.hpp"
#include "orvale/testing/quadrant_fixtures.hpp"

namespace orvale::photos::test {
namespace {

using PhotoLibraryBrowser::fetchAssets;
using Line = base::RecordingLogSink::Line;

// Both kinds, so allIdentifiers sees every indexed file.
const std::vector<MediaType> kEveryMediaType = {MediaType::image, MediaType::video};

// fetchAssets drops unknown identifiers, so an empty result means the file is not in the index.
std::optional<LibraryAsset> fetchOne(FolderPhotoLibrary& library, const std::string& identifier) {
  auto assets = fetchAssets(library, std::vector<std::string>{identifier});
  if (assets.empty()) return std::nullopt;
  return assets.front();
}

// A limit of 0 returns every asset newest first; sorting by name lets tests compare sets whatever
// the dates.
std::vector<std::string> allIdentifiers(FolderPhotoLibrary& library) {
  std::vector<std::string> result;
  for (const auto& asset : PhotoLibraryBrowser::fetchMostRecentAssets(library, 0, kEveryMediaType)) {
    result.push_back(asset.localIdentifier);
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Changes made after open show up in the next fetch with no explicit rescan.
TEST(LibraryIndex, SeesFilesAddedChangedAndRemovedAfterTheFirstScan) {
  LibraryHarness harness;
  harness.photo("keep.jpg", utc(2024, 1, 1, 12));
  harness.photo("change.jpg", utc(2024, 1, 2, 12));
  harness.photo("remove.jpg", utc(2024, 1, 3, 12));
  auto& library = harness.open();
  EXPECT_EQ(allIdentifiers(library), (std::vector<std::string>{"change.jpg", "keep.jpg", "remove.jpg"}));

  harness.photo("new/added.jpg", utc(2024, 2, 1, 12));
  // The same name with an older date: the fetch below shows the new date, so the changed file was
  // read again.
  harness.photo("change.jpg", utc(2023, 12, 24, 18));
  std::filesystem::remove(harness.root / "remove.jpg");

  EXPECT_EQ(allIdentifiers(library), (std::vector<std::string>{"change.jpg", "keep.jpg", "new/added.jpg"}));
  EXPECT_EQ(fetchOne(library, "change.jpg")->creationDate, utc(2023, 12, 24, 18));

  // Nothing changed since: a full pass reads no file again.
  EXPECT_EQ(library.rescan(), (RefreshStats{.found = 3, .read = 0, .skipped = 0, .removed = 0}));
}

// Resetting the library keeps its cache, so the reopened instance starts from what was indexed
// before.
TEST(LibraryIndex, ReopeningReadsOnlyWhatChangedWhileClosed) {
  LibraryHarness harness;
  for (int i = 0; i < 6; ++i) harness.photo("p" + std::to_string(i) + ".jpg", utc(2024, 3, 1, i));
  harness.open().ensureCurrent();
  harness.library.reset();

  harness.photo("p0.jpg", utc(2020, 1, 1));
  std::filesystem::remove(harness.root / "p1.jpg");
  // The new instance's own first pass has run once ensureCurrent returns; a second pass finds
  // nothing left to read, and the first one read only the changed file.
  auto& library = harness.open();
  library.ensureCurrent();
  EXPECT_EQ(fetchOne(library, "p0.jpg")->creationDate, utc(2020, 1, 1));
  EXPECT_FALSE(fetchOne(library, "p1.jpg"));
  // Six files minus the removed p1 gives 5.
  EXPECT_EQ(library.index().count(), 5);
  EXPECT_EQ(library.rescan().read, 0);
}

// Covers GPS in all four signs, an EXIF offset and subseconds, modification-time fallback, a
// located video and an optional HEIC.
TEST(LibraryIndex, ReadsDatesPlacesAndKinds) {
  LibraryHarness harness;
  harness.photo("south-west.jpg", utc(2024, 4, 1), testkit::GPSPosition{-33.8568, -70.6483});
  harness.photo("north-east.jpg", utc(2024, 4, 1), testkit::GPSPosition{48.8566, 2.3522});

  // 10:00 local at +02:00 is 08:00 UTC, and subseconds "25" add 250 ms, as checked below.
  testkit::JpegFixture offset;
  offset.dateTimeOriginal = "2024:04:01 10:00:00";
  offset.offsetTimeOriginal = "+02:00";
  offset.subSecTimeOriginal = "25";
  testkit::writeJpeg(harness.root / "offset.jpg", offset);

  // No capture date of its own: the modification time stands in.
  testkit::writeFile(harness.root / "plain.png", testkit::pngBytes(20, 10));
  // PNG carries no capture date here, so the modification time becomes creationDate.
  testkit::setModificationTime(harness.root / "plain.png", utc(2022, 8, 9, 10, 11, 12));
  testkit::writeFile(harness.root / "undated.jpg", testkit::plainJpeg(20, 10));
  testkit::setModificationTime(harness.root / "undated.jpg", utc(2021, 1, 1));

  // The video's position comes from its location string, while its date comes from the
  // modification time set below.
  testkit::VideoFixture located;
  located.location = "+48.8566+002.3522/";
  testkit::writeVideo(harness.root / "located.mov", located);
  testkit::setModificationTime(harness.root / "located.mov", utc(2019, 6, 1));

  auto heic = testkit::heicBytes(24, 16);
  // heicBytes gives an empty optional where this machine cannot encode HEIC, and then the HEIC
  // checks are skipped.
  if (heic) {
    testkit::writeFile(harness.root / "phone.heic", *heic);
    testkit::setModificationTime(harness.root / "phone.heic", utc(2023, 3, 3));
  }

  auto& library = harness.open();
  if (heic) {
    EXPECT_EQ(fetchOne(library, "phone.heic")->creationDate, utc(2023, 3, 3));
    EXPECT_EQ(library.index().find("phone.heic")->pixelWidth, 24);
  }
  auto sw = fetchOne(library, "south-west.jpg");
  ASSERT_TRUE(sw);
  EXPECT_NEAR(*sw->latitude, -33.8568, 1e-4);
  EXPECT_NEAR(*sw->longitude, -70.6483, 1e-4);
  auto ne = fetchOne(library, "north-east.jpg");
  EXPECT_NEAR(*ne->latitude, 48.8566, 1e-4);
  EXPECT_NEAR(*ne->longitude, 2.3522, 1e-4);

  EXPECT_EQ(fetchOne(library, "offset.jpg")->creationDate, utc(2024, 4, 1, 8) + 250ms);
  EXPECT_EQ(fetchOne(library, "plain.png")->creationDate, utc(2022, 8, 9, 10, 11, 12));
  EXPECT_EQ(fetchOne(library, "undated.jpg")->creationDate, utc(2021, 1, 1));
  EXPECT_FALSE(fetchOne(library, "undated.jpg")->latitude);

  auto video = fetchOne(library, "located.mov");
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->isVideo);
  EXPECT_NEAR(video->durationSeconds, 1.0, 0.05);
  EXPECT_EQ(video->creationDate, utc(2019, 6, 1));
  EXPECT_NEAR(*video->latitude, 48.8566, 1e-4);

  auto indexed = library.index().find("plain.png");
  EXPECT_EQ(indexed->pixelWidth, 20);
  EXPECT_EQ(indexed->pixelHeight, 10);
}

// Stored 64 x 32 with orientation 6: a quarter turn gives an upright 32 x 64. The converted HEIF
// stays 64 x 32, and the phone HEIC turns once, not twice back to 64 x 32.
TEST(LibraryIndex, PixelSizeIsUprightAsViewersShowTheFile) {
  LibraryHarness harness;
  testkit::JpegFixture turned;
  turned.width = 64;
  turned.height = 32;
  turned.orientation = 6;
  turned.dateTimeOriginal = "2022:01:02 03:04:05";
  turned.offsetTimeOriginal = "+00:00";
  testkit::writeJpeg(harness.root / "turned.jpg", turned);
  // Re-encoded: the EXIF orientation 6 stays, but HEIF decoders turn only by the container's own
  // boxes (there are none), so it is shown as stored.
  testkit::writeFile(harness.root / "converted.heic", *testkit::reencoded(testkit::jpegBytes(turned), "heif"));
  // As a phone writes it: a rotation box and EXIF orientation 6 for the same turn, made once.
  auto phone = testkit::phoneStyleHeic(64, 32, 6, "2021:07:14 09:30:00");
  if (phone) testkit::writeFile(harness.root / "phone.heic", *phone);

  auto& library = harness.open();
  library.ensureCurrent();
  const std::tuple<std::string, int64_t, int64_t> cases[] = {
      {"turned.jpg", 32, 64}, {"converted.heic", 64, 32}, {"phone.heic", 32, 64}};
  for (const auto& [name, width, height] : cases) {
    if (name == "phone.heic" && !phone) continue;  // this machine cannot encode HEIC
    auto file = library.index().find(name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->pixelWidth, width) << name;
    EXPECT_EQ(file->pixelHeight, height) << name;
  }
  // HEIF files keep their EXIF: the capture date comes from it.
  EXPECT_EQ(library.index().find("converted.heic")->creationDate, utc(2022, 1, 2, 3, 4, 5));
  // The phone date has no offset, so it is read as local time and checked in local fields.
  if (phone) {
    auto local = std::chrono::system_clock::to_time_t(*library.index().find("phone.heic")->creationDate);
    std::tm fields{};
    ::localtime_r(&local, &fields);
    EXPECT_EQ(fields.tm_year + 1900, 2021);
    EXPECT_EQ(fields.tm_hour, 9);
  }
}

// Every damaged file is left out and logged, good.jpg is still indexed, and notes.txt is neither
// indexed nor logged.
TEST(LibraryIndex, SkipsDamagedFilesWithAReasonAndGoesOn) {
  LibraryHarness harness;
  harness.photo("good.jpg", utc(2024, 1, 1));
  auto whole = testkit::jpegBytes({});
  testkit::writeFile(harness.root / "garbage.jpg",
                     std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
  testkit::writeFile(harness.root / "cut.jpg", std::span(whole).first(whole.size() * 2 / 3));
  auto png = testkit::pngBytes(16, 16);
  testkit::writeFile(harness.root / "cut.png", std::span(png).first(png.size() - 20));
  testkit::writeFile(harness.root / "fake.mov", std::vector<uint8_t>(2000, 7));
  testkit::writeFile(harness.root / "notes.txt", std::vector<uint8_t>{'h', 'i'});
  // Root reads files whatever their permissions, so the unreadable case applies only to other
  // users.
  const bool permissionsApply = ::geteuid() != 0;
  if (permissionsApply) {
    testkit::writeFile(harness.root / "unreadable.jpg", whole);
    ::chmod((harness.root / "unreadable.jpg").c_str(), 0);
  }

  auto& library = harness.open();
  EXPECT_EQ(allIdentifiers(library), std::vector<std::string>{"good.jpg"});

  std::vector<std::string> logged;
  // Each skip is one line beginning "Skipped <name>: ".
  for (const auto& line : harness.log->linesIn("photoindex")) logged.push_back(line.message);
  std::vector<std::string> expectedSkips = {"cut.jpg", "cut.png", "fake.mov", "garbage.jpg"};
  if (permissionsApply) expectedSkips.push_back("unreadable.jpg");
  ASSERT_EQ(logged.size(), expectedSkips.size());
  std::sort(logged.begin(), logged.end());
  for (size_t i = 0; i < expectedSkips.size(); ++i) {
    EXPECT_EQ(logged[i].rfind("Skipped " + expectedSkips[i] + ": ", 0), 0u) << logged[i];
  }

  // A skipped file is not read again until it changes, be it only in its permissions; once
  // whole, it joins.
  EXPECT_EQ(library.rescan().read, 0);
  ::chmod((harness.root / "garbage.jpg").c_str(), 0640);
  // chmod changes only the metadata, yet ensureCurrent reads garbage.jpg again and logs a second
  // skip, so the count becomes 2.
  library.ensureCurrent();
  size_t garbageLines = 0;
  for (const auto& line : harness.log->linesIn("photoindex")) {
    garbageLines += line.message.rfind("Skipped garbage.jpg: ", 0) == 0;
  }
  EXPECT_EQ(garbageLines, 2u);
  // Once cut.jpg is whole again, the next fetch includes it.
  testkit::writeFile(harness.root / "cut.jpg", whole);
  EXPECT_EQ(allIdentifiers(library), (std::vector<std::string>{"cut.jpg", "good.jpg"}));
}

// What a phone appends to a motion photograph: a video, here a few hundred KiB of bytes that
// hold no JPEG marker.
testkit::Bytes withTrailer(testkit::Bytes jpeg, size_t trailerBytes = 200 * 1024) {
  // Adds the box header, then filler until the whole file reaches trailerBytes; a JPEG already
  // larger than that gets only the header.
  const char mp4[] =
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0mp42isom";
  jpeg.insert(jpeg.end(), mp4, mp4 + sizeof mp4 - 1);
  for (size_t i = 0; jpeg.size() < trailerBytes; ++i) jpeg.push_back(static_cast<uint8_t>(i % 251));
  return jpeg;
}

// Keeps the first keep bytes; keep must not exceed bytes.size().
testkit::Bytes cut(const testkit::Bytes& bytes, size_t keep) { return {bytes.begin(), bytes.begin() + keep}; }

// Bytes after the end-of-image marker never make a whole JPEG damaged, and the indexed size counts
// them. A cut JPEG stays damaged even when a trailer follows it.
TEST(LibraryIndex, AWholeJpegIsWholeWhateverFollowsItsEndAndACutOneIsNot) {
  LibraryHarness harness;
  testkit::JpegFixture fixture;
  fixture.width = 320;
  fixture.height = 240;
  const auto baseline = testkit::jpegBytes(fixture);
  const auto progressive = *testkit::reencoded(baseline, "jpg[interlace]");
  const std::pair<std::string, testkit::Bytes> whole[] = {
      {"motion.jpg", withTrailer(baseline)},
      {"progressive.jpg", progressive},
      {"progressive motion.jpg", withTrailer(progressive)},
      {"trailer with markers.jpg",
       [&] {
         auto bytes = baseline;
         // Marker-like bytes repeated after the end must not make the file look damaged or change
         // its size.
         for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0xFF, 0xD8, 0xFF, 0xE1, 0x00});
         return bytes;
       }()},
  };
  const std::pair<std::string, testkit::Bytes> cutShort[] = {
      {"cut in the scan.jpg", cut(baseline, baseline.size() * 2 / 3)},
      {"cut before the end marker.jpg", cut(baseline, baseline.size() - 2)},
      {"cut in a later scan.jpg", cut(progressive, progressive.size() * 3 / 4)},
      {"cut, then other bytes.jpg", withTrailer(cut(baseline, baseline.size() / 2))},
  };
  for (const auto& [name, bytes] : whole) testkit::writeFile(harness.root / name, bytes);
  for (const auto& [name, bytes] : cutShort) testkit::writeFile(harness.root / name, bytes);

  auto& library = harness.open();
  library.ensureCurrent();
  for (const auto& [name, bytes] : whole) {
    auto indexed = library.index().find(name);
    ASSERT_TRUE(indexed) << name;
    EXPECT_EQ(indexed->pixelWidth, 320) << name;
    EXPECT_EQ(indexed->size, static_cast<int64_t>(bytes.size())) << name;
  }
  std::vector<std::string> skipped;
  for (const auto& line : harness.log->linesIn("photoindex")) skipped.push_back(line.message);
  std::sort(skipped.begin(), skipped.end());
  ASSERT_EQ(skipped.size(), std::size(cutShort));
  // Sorted, so the lines are checked in name order whatever the scan order.
  EXPECT_EQ(skipped[0], "Skipped cut before the end marker.jpg: JPEG file cut short (no end-of-image marker)");
  EXPECT_EQ(skipped[1], "Skipped cut in a later scan.jpg: JPEG file cut short (no end-of-image marker)");
  EXPECT_EQ(skipped[2], "Skipped cut in the scan.jpg: JPEG file cut short (no end-of-image marker)");
  EXPECT_EQ(skipped[3], "Skipped cut, then other bytes.jpg: JPEG file cut short (no end-of-image marker)");
}

// Quirks libjpeg reads past must keep their size and date, while the refused files must each log
// their own reason.
TEST(LibraryIndex, StrayBytesWhereAMarkerIsDueAreSkippedAsLibjpegSkipsThem) {
  LibraryHarness harness;
  testkit::JpegFixture fixture;
  fixture.width = 320;
  fixture.height = 240;
  fixture.dateTimeOriginal = "2024:05:01 10:00:00";
  fixture.offsetTimeOriginal = "+00:00";
  const auto jpeg = testkit::jpegBytes(fixture);
  // Every quirk libjpeg reads past, stray bytes among them, with its dates and size read.
  const auto quirky = testkit::quirkyJpegs(jpeg);
  for (const auto& [name, bytes] : quirky) testkit::writeFile(harness.root / name, bytes);
  // What protects the decoder still holds after stray bytes.
  const auto strayBeforeScan = std::find_if(quirky.begin(), quirky.end(), [](const auto& quirk) {
                                 return quirk.name == "stray byte before scan.jpg";
                               })->bytes;
  // The expected reason for this file is a damaged segment length.
  auto badLength = jpeg;
  badLength.insert(badLength.begin() + 2, {0x00, 0x00, 0xFF, 0xE5, 0x00, 0x01});
  // After the first two bytes come only filler bytes, so no image data is ever reached.
  auto strayToTheEnd = cut(jpeg, 2);
  strayToTheEnd.resize(4000, 0x2A);
  // Stray bytes between temporary markers, FF 01, over more than one read of the file.
  testkit::Bytes pattern;
  // 200,000 repeats of 3 bytes make 600,000 bytes, enough to span more than one read of the file.
  for (int i = 0; i < 200'000; ++i) pattern.insert(pattern.end(), {0x00, 0xFF, 0x01});
  auto patternToTheEnd = cut(jpeg, 2);
  patternToTheEnd.insert(patternToTheEnd.end(), pattern.begin(), pattern.end());
  auto patternThenPicture = jpeg;
  patternThenPicture.insert(patternThenPicture.begin() + 2, pattern.begin(), pattern.end());
  // Written apart from refused because it must be indexed with the picture's width and date.
  testkit::writeFile(harness.root / "stray pattern, then the picture.jpg", patternThenPicture);
  const std::pair<std::string, testkit::Bytes> refused[] = {
      {"bad length after stray bytes.jpg", badLength},
      {"stray bytes to the end.jpg", strayToTheEnd},
      {"stray byte, then cut in the scan.jpg", cut(strayBeforeScan, strayBeforeScan.size() * 2 / 3)},
      {"stray pattern to the end.jpg", patternToTheEnd},
  };
  for (const auto& [name, bytes] : refused) testkit::writeFile(harness.root / name, bytes);

  auto& library = harness.open();
  library.ensureCurrent();
  const auto plainDate = utc(2024, 5, 1, 10);
  for (const auto& [name, bytes] : quirky) {
    const auto indexed = library.index().find(name);
    ASSERT_TRUE(indexed) << name;
    EXPECT_EQ(indexed->pixelWidth, 320) << name;
    EXPECT_EQ(indexed->creationDate, plainDate) << name;
  }
  const auto afterPattern = library.index().find("stray pattern, then the picture.jpg");
  ASSERT_TRUE(afterPattern);
  EXPECT_EQ(afterPattern->pixelWidth, 320);
  EXPECT_EQ(afterPattern->creationDate, plainDate);
  std::vector<std::string> skipped;
  for (const auto& line : harness.log->linesIn("photoindex")) skipped.push_back(line.message);
  std::sort(skipped.begin(), skipped.end());
  // A file that never reaches image data is cut short "before its image data"; one cut within the
  // scan has "no end-of-image marker".
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "Skipped bad length after stray bytes.jpg: damaged JPEG segment length",
                         "Skipped stray byte, then cut in the scan.jpg: JPEG file cut short (no end-of-image marker)",
                         "Skipped stray bytes to the end.jpg: JPEG file cut short before its image data",
                         "Skipped stray pattern to the end.jpg: JPEG file cut short before its image data",
                     }));
}

// Reads the whole file as bytes.
testkit::Bytes bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each readable kind gets one whole file and five broken shapes, and only the whole ones may be
// indexed.
TEST(LibraryIndex, EmptyShortAndCutFilesOfEveryKindAreSkippedBesideGoodOnes) {
  LibraryHarness harness;
  // One whole file of every kind the library reads.
  const auto jpeg = testkit::plainJpeg(256, 192);
  std::vector<std::pair<std::string, testkit::Bytes>> good = {{"jpg", jpeg}, {"JPG", jpeg}, {"jpeg", jpeg}};
  for (const char* format : {"png", "tif", "gif", "webp"}) good.emplace_back(format, *testkit::reencoded(jpeg, format));
  if (auto heic = testkit::heicBytes(256, 192)) good.emplace_back("heic", *heic);
  // The harness video gives real MOV bytes; the source file is removed so only good.mov and its
  // broken shapes remain.
  harness.video("clip.mov", utc(2024, 5, 1, 12));
  good.emplace_back("mov", bytesOf(harness.root / "clip.mov"));
  std::filesystem::remove(harness.root / "clip.mov");

  const std::pair<std::string, std::function<testkit::Bytes(const testkit::Bytes&)>> shapes[] = {
      {"empty", [](const testkit::Bytes&) { return testkit::Bytes{}; }},
      {"one byte", [](const testkit::Bytes& whole) { return cut(whole, 1); }},
      {"too short", [](const testkit::Bytes& whole) { return cut(whole, 12); }},
      {"header only", [](const testkit::Bytes& whole) { return cut(whole, 64); }},
      {"cut in half", [](const testkit::Bytes& whole) { return cut(whole, whole.size() / 2); }},
  };
  std::vector<std::string> expectedIndexed, expectedSkipped;
  for (const auto& [extension, whole] : good) {
    testkit::writeFile(harness.root / ("good." + extension), whole);
    expectedIndexed.push_back("good." + extension);
    for (const auto& [shape, make] : shapes) {
      const auto name = shape + "." + extension;
      testkit::writeFile(harness.root / name, make(whole));
      expectedSkipped.push_back(name);
    }
  }
  std::sort(expectedIndexed.begin(), expectedIndexed.end());
  std::sort(expectedSkipped.begin(), expectedSkipped.end());

  auto& library = harness.open();
  EXPECT_EQ(allIdentifiers(library), expectedIndexed);
  std::vector<std::string> skipped;
  for (const auto& line : harness.log->linesIn("photoindex")) {
    // Takes the name between "Skipped " and the first colon; no test name here contains a colon.
    skipped.push_back(line.message.substr(0, line.message.find(':')).substr(std::string("Skipped ").size()));
    // Only empty files are checked for their reason, "empty file".
    if (line.message.starts_with("Skipped empty.")) {
      EXPECT_TRUE(line.message.ends_with(": empty file")) << line.message;
    }
  }
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, expectedSkipped);
}

// As the table shows, each byte that is not UTF-8 becomes kFFFD plus two upper-case hex digits. A
// kFFFD already in a name is spelled out byte by byte, so no two names share an identifier.
TEST(LibraryIndex, NamesThatAreNotUTF8GetIdentifiersThatLeadBackToThem) {
  LibraryHarness harness;
  const std::string kFFFD = "\xEF\xBF\xBD";
  // A Latin-1 name, and the names its identifier would collide with under a lossy spelling.
  const std::pair<std::string, std::string> files[] = {
      {"caf\xE9.jpg", "caf" + kFFFD + "E9.jpg"},
      {"caf" + kFFFD + "E9.jpg", "caf" + kFFFD + "EF" + kFFFD + "BF" + kFFFD + "BDE9.jpg"},
      {"caf" + kFFFD + ".jpg", "caf" + kFFFD + "EF" + kFFFD + "BF" + kFFFD + "BD.jpg"},
      {"R\xE9sum\xE9/scan.jpg", "R" + kFFFD + "E9sum" + kFFFD + "E9/scan.jpg"},
  };
  // Distinct widths let each identifier be shown to name its own file.
  int width = 20;
  for (const auto& [name, identifier] : files) {
    testkit::JpegFixture fixture;
    fixture.width = width++;
    testkit::writeJpeg(harness.root / name, fixture);
  }
  auto& library = harness.open();
  std::vector<std::string> expected;
  for (const auto& [name, identifier] : files) expected.push_back(identifier);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(allIdentifiers(library), expected);
  width = 20;
  for (const auto& [name, identifier] : files) {
    ASSERT_TRUE(fetchOne(library, identifier)) << name;
    // Each identifier names its own file.
    EXPECT_EQ(library.index().find(identifier)->pixelWidth, width++) << name;
    std::ifstream original(harness.root / name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(original), {}};
    // openForReading returns a descriptor the caller closes. Asking for one extra byte shows the
    // file ends exactly where the original does.
    const int fd = library.openForReading(identifier);
    std::string read(bytes.size() + 1, '\0');
    EXPECT_EQ(::pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    EXPECT_EQ(read.substr(0, bytes.size()), bytes) << name;
  }
  // Identifiers must match exactly; lower-case hex leads to no file.
  EXPECT_THROW(library.openForReading("caf" + kFFFD + "e9.jpg"), PhotoLibraryChangeError);
}

// A FIFO replaces the file after indexing; opening it must fail at once rather than block waiting
// for a writer.
TEST(LibraryIndex, AFifoWhereAPhotographWasIsRefusedWithoutWaiting) {
  LibraryHarness harness;
  harness.photo("a.jpg", utc(2024, 1, 1));
  auto& library = harness.open();
  library.ensureCurrent();
  std::filesystem::remove(harness.root / "a.jpg");
  ASSERT_EQ(::mkfifo((harness.root / "a.jpg").c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [&] { return library.openForReading("a.jpg"); });
  if (opening.wait_for(std::chrono::seconds(150)) != std::future_status::ready) {
    ::close(::open((harness.root / "a.jpg").c_str(), O_WRONLY | O_NONBLOCK));  // let it go
    FAIL() << "opening waited on a FIFO";
  }
  try {
    ::close(opening.get());
    ADD_FAILURE() << "a FIFO was opened";
  } catch (const PhotoLibraryChangeError& error) {
    // The exact message names the file and the reason.
    EXPECT_STREQ(error.what(), "Cannot open a.jpg: not a regular file");
  }
}

// A newline in a file name is written as \n, so one skip stays one line and its text cannot pass
// as a second entry.
TEST(LibraryIndex, LogLinesSpellOutControlCharactersOfFileNames) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "forged\nSkipped good.jpg: but.jpg", std::vector<uint8_t>(64, 'x'));
  harness.open().ensureCurrent();
  const auto lines = harness.log->linesIn("photoindex");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message.find('\n'), std::string::npos);
  EXPECT_EQ(lines[0].message.rfind("Skipped forged\\nSkipped good.jpg: but.jpg: ", 0), 0u) << lines[0].message;
}

// Links out of the root are ignored, a link into it reads its target, and a link back to the root
// does not recurse.
TEST(LibraryIndex, FollowsLinksOnlyInsideTheRoot) {
  LibraryHarness harness;
  harness.photo("inside/a.jpg", utc(2024, 1, 1));
  const auto outside = harness.temp.path() / "outside";
  testkit::writeJpeg(outside / "secret.jpg", {});
  std::filesystem::create_directory_symlink(outside, harness.root / "escape");
  std::filesystem::create_symlink(outside / "secret.jpg", harness.root / "secret.jpg");
  std::filesystem::create_directory_symlink(harness.root / "inside", harness.root / "alias");
  std::filesystem::create_directory_symlink(harness.root, harness.root / "inside" / "loop");
  std::filesystem::create_symlink(harness.root / "inside" / "a.jpg", harness.root / "linked.jpg");

  auto& library = harness.open();
  // The aliased folder is entered once, under its real name.
  EXPECT_EQ(allIdentifiers(library), (std::vector<std::string>{"inside/a.jpg", "linked.jpg"}));

  // Nor does reading a file by identifier leave the root; a link inside it reads its target.
  ::close(library.openForReading("linked.jpg"));
  EXPECT_THROW(library.openForReading("escape/secret.jpg"), PhotoLibraryChangeError);
  EXPECT_THROW(library.openForReading("../outside/secret.jpg"), PhotoLibraryChangeError);
  EXPECT_THROW(library.openForReading(outside.string() + "/secret.jpg"), PhotoLibraryChangeError);
}

// A new root replaces the old entries, and a cache that is not a database is rebuilt from a fresh
// scan.
TEST(LibraryIndex, StartsAfreshForAnotherRootAndFromADamagedDatabase) {
  LibraryHarness harness;
  harness.photo("first.jpg", utc(2024, 1, 1));
  harness.open().ensureCurrent();
  harness.library.reset();

  harness.root = harness.temp.path() / "Other";
  harness.photo("second.jpg", utc(2024, 1, 2));
  EXPECT_EQ(allIdentifiers(harness.open()), std::vector<std::string>{"second.jpg"});
  harness.library.reset();

  std::ofstream(harness.cache, std::ios::trunc) << "this is not a database, just some text long enough to be read";
  // Removing the -wal and -shm files leaves only the overwritten main file for the reopen.
  std::filesystem::remove(harness.cache.string() + "-wal");
  std::filesystem::remove(harness.cache.string() + "-shm");
  EXPECT_EQ(allIdentifiers(harness.open()), std::vector<std::string>{"second.jpg"});
}

}  // namespace
}  // namespace orvale::photos::test
