/*
 * Checks that photographs whose metadata no reader can parse (JPEG EXIF or colour profile, PNG
 * eXIf, zTXt and iTXt chunks, HEIC EXIF) are still indexed with their pixel size and thumbnailed,
 * and, for the JPEGs, exported and rotated. The JPEG test covers files that were broken before the
 * first scan and files swapped for broken ones after being listed and then rescanned. It also
 * checks that pictures whose data ends early are listed without a thumbnail, and that one cut
 * before its end marker is skipped. Each test compares the sorted "photoindex" log with one
 * expected line per file, so the order of logging does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/testing/quadrant_fixtures.hpp"

namespace orvale::photos::test {
namespace {

// Takes the first size bytes; size must not exceed bytes.size().
testkit::Bytes cutAt(const testkit::Bytes& bytes, size_t size) { return {bytes.begin(), bytes.begin() + size}; }

// The name must be among files, because the result of find_if is dereferenced without a check.
const testkit::Bytes& named(const std::vector<testkit::NamedBytes>& files, const std::string& name) {
  return std::find_if(files.begin(), files.end(), [&](const auto& file) { return file.name == name; })->bytes;
}

// Sorted so the comparison does not depend on the order in which the index wrote its lines.
std::vector<std::string> indexLog(const LibraryHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& line : harness.log->linesIn("photoindex")) lines.push_back(line.message);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Metadata that no reader parses leaves a photograph listed, drawn, exported and rotated as one
// without that metadata, whether the file was new to the index or rewritten after it was listed.
TEST(UnreadableMetadata, PhotographsAreListedDrawnExportedAndRotatedWithoutIt) {
  LibraryHarness harness;
  testkit::JpegFixture fixture;
  fixture.dateTimeOriginal = "2024:05:01 10:00:00";
  fixture.offsetTimeOriginal = "+00:00";
  const auto jpeg = testkit::jpegBytes(fixture);  // 64 x 48
  // One variant per case below, looked up by file name; the assertion under the case table checks
  // that the counts match.
  const auto shapes = testkit::jpegsWithUnreadableMetadata(jpeg);
  // The EXIF cases lose the capture date, so the index falls back to the file's modification time,
  // set to modified below. The colour profile case keeps its EXIF date, taken.
  const Date taken = utc(2024, 5, 1, 10), modified = utc(2021, 3, 4, 5, 6, 7);
  struct Case {
    std::string shape;
    Date date;  // the modification time when the EXIF date is lost
    // The tail of the expected "Listed ... without its ..." log line.
    std::string leftOut;
  };
  const std::vector<Case> cases = {
      {"exif offset past the block.jpg", modified, "EXIF: This does not look like a TIFF image"},
      {"exif of unknown byte order.jpg", modified, "EXIF: This does not look like a TIFF image"},
      {"colour profile chunks reversed.jpg", taken, "unreadable metadata: Not a valid ICC Profile"},
  };
  ASSERT_EQ(shapes.size(), cases.size());
  for (const auto& c : cases) {
    // Files under new/ are broken before the library first sees them.
    testkit::setModificationTime(testkit::writeFile(harness.root / "new" / c.shape, named(shapes, c.shape)), modified);
    // Files under rewritten/ start as the intact JPEG; they are replaced by the broken variant
    // only after the first ensureCurrent, so the rescan must handle a file it already listed.
    testkit::writeFile(harness.root / "rewritten" / c.shape, jpeg);
  }
  // A picture whose data ends early stays as it was with the same metadata: no picture, and
  // one cut before its end marker is not listed at all.
  const auto& brokenExif = named(shapes, "exif offset past the block.jpg");
  // Ten bytes short is before the end marker, so this file is expected to be skipped with its own
  // log line.
  testkit::writeFile(harness.root / "broken/cut short.jpg", cutAt(brokenExif, brokenExif.size() - 10));
  for (const auto& [name, bytes] : testkit::jpegsEndingEarly(brokenExif)) {
    testkit::writeFile(harness.root / "broken" / name, bytes);
  }
  auto& library = harness.open();
  library.ensureCurrent();
  for (const auto& c : cases) {
    testkit::setModificationTime(testkit::writeFile(harness.root / "rewritten" / c.shape, named(shapes, c.shape)),
                                 modified);
  }
  // Picks up the rewritten files, whose modification time and bytes both changed.
  library.rescan();

  LibraryImageDecoder decoder(library);
  PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});
  std::vector<std::string> expectedLog;
  for (const auto& c : cases) {
    for (const std::string folder : {"new/", "rewritten/"}) {
      const auto id = folder + c.shape;
      expectedLog.push_back("Listed " + id + " without its " + c.leftOut);
      const auto indexed = library.index().find(id);
      ASSERT_TRUE(indexed) << id;
      EXPECT_EQ(indexed->creationDate, c.date) << id;
      EXPECT_EQ(indexed->pixelWidth, 64) << id;
      EXPECT_EQ(indexed->pixelHeight, 48) << id;

      // A 32 pixel box on a 64 x 48 picture gives width 32.
      const auto thumbnail = decoder.thumbnail(id, 32, {});
      ASSERT_TRUE(thumbnail) << id;
      EXPECT_EQ(thumbnail->width, 32) << id;

      const auto payload = PhotoLibraryAccess::loadImportPayload(library, id);
      // The export carries the broken file byte for byte; only the parsed record loses the
      // metadata.
      EXPECT_EQ(payload.data, named(shapes, c.shape)) << id;
      EXPECT_EQ(payload.record.captureDate, c.date) << id;
      EXPECT_TRUE(payload.record.thumbnailData) << id;

      EXPECT_NO_THROW(rotation.rotate(id, 1)) << id;
      const auto edit = library.currentEdit(id);
      ASSERT_TRUE(edit) << id;
      // One quarter turn swaps 64 x 48 to 48 x 64, so the rendered edit is 48 wide.
      EXPECT_EQ(testkit::decodeImage(harness.currentBytes(id)).width, 48) << id;
    }
  }
  EXPECT_FALSE(library.index().find("broken/cut short.jpg"));
  for (const auto& [name, bytes] : testkit::jpegsEndingEarly(brokenExif)) {
    const auto id = "broken/" + name;
    ASSERT_TRUE(library.index().find(id)) << id;
    // These stay listed from their headers, but their pixels cannot be drawn.
    EXPECT_EQ(decoder.thumbnail(id, 32, {}), std::nullopt) << id;
    expectedLog.push_back("Listed " + id + " without its EXIF: This does not look like a TIFF image");
  }
  expectedLog.push_back("Skipped broken/cut short.jpg: JPEG file cut short (no end-of-image marker)");
  std::sort(expectedLog.begin(), expectedLog.end());
  EXPECT_EQ(indexLog(harness), expectedLog);
}

// The bitwise reflected CRC-32 that PNG chunks carry. 0u - (crc & 1u) is all ones when the low bit
// is set, so the polynomial is XORed in only then.
std::uint32_t crc32(const testkit::Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (auto byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG with one more chunk right after its header chunk.
testkit::Bytes withPngChunk(const testkit::Bytes& png, const std::string& type, const testkit::Bytes& payload) {
  // Chunk length, four bytes big-endian, counting the payload only.
  testkit::Bytes chunk = {static_cast<std::uint8_t>(payload.size() >> 24),
                          static_cast<std::uint8_t>(payload.size() >> 16),
                          static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
  // The CRC covers the type and payload, not the length.
  testkit::Bytes checked(type.begin(), type.end());
  checked.insert(checked.end(), payload.begin(), payload.end());
  const auto crc = crc32(checked);
  chunk.insert(chunk.end(), checked.begin(), checked.end());
  for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  // 8 signature bytes plus the IHDR chunk's 4 length, 4 type, 13 data and 4 CRC bytes make 33, so
  // the new chunk goes right after the header.
  testkit::Bytes out(png.begin(), png.begin() + 8 + 25);  // signature and header chunk
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 8 + 25, png.end());
  return out;
}

// PNG metadata chunks that no reader parses cost the photograph nothing but that metadata, with a
// line in the log.
TEST(UnreadableMetadata, PngChunksThatCannotBeParsedAreLeftOut) {
  LibraryHarness harness;
  const auto png = testkit::pngBytes(40, 30);
  const testkit::Bytes notDeflate = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Text chunk payloads begin with a keyword ended by a NUL byte; rest follows it.
  const auto keyword = [&](std::string text, testkit::Bytes rest) {
    testkit::Bytes payload(text.begin(), text.end());
    payload.push_back(0);
    payload.insert(payload.end(), rest.begin(), rest.end());
    return payload;
  };
  struct Case {
    std::string name;
    std::string type;
    testkit::Bytes payload;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"exif offset past the block.png",
       "eXIf",
       {'I', 'I', '*', 0, 0x00, 0x00, 0xFF, 0x7F},
       "This does not look like a TIFF image"},
      {"exif of unknown byte order.png",
       "eXIf",
       {'X', 'X', '*', 0, 8, 0, 0, 0, 0, 0},
       "This does not look like a TIFF image"},
      {"compressed text not deflated.png", "zTXt", keyword("Comment", notDeflate), "Failed to read image data"},
      {"compressed international text not deflated.png", "iTXt", keyword("XML:com.adobe.xmp", {1, 0, 0, 0, 1, 2, 3, 4}),
       "Failed to read image data"},
  };
  for (const auto& c : cases) testkit::writeFile(harness.root / c.name, withPngChunk(png, c.type, c.payload));
  auto& library = harness.open();
  library.ensureCurrent();

  LibraryImageDecoder decoder(library);
  std::vector<std::string> expectedLog;
  for (const auto& c : cases) {
    // All four PNG cases log the same "unreadable metadata" prefix, unlike the JPEG EXIF lines.
    expectedLog.push_back("Listed " + c.name + " without its unreadable metadata: " + c.reason);
    const auto indexed = library.index().find(c.name);
    ASSERT_TRUE(indexed) << c.name;
    EXPECT_EQ(indexed->pixelWidth, 40) << c.name;
    EXPECT_TRUE(decoder.thumbnail(c.name, 16, {})) << c.name;
  }
  std::sort(expectedLog.begin(), expectedLog.end());
  EXPECT_EQ(indexLog(harness), expectedLog);
}

// A HEIC's EXIF block that cannot be parsed is left out the same way.
TEST(UnreadableMetadata, HeicExifThatCannotBeParsedIsLeftOut) {
  LibraryHarness harness;
  const std::pair<std::string, testkit::Bytes> blocks[] = {
      {"exif offset past the block.heic", {'I', 'I', '*', 0, 0x00, 0x00, 0xFF, 0x7F}},
      {"exif of unknown byte order.heic", {'X', 'X', '*', 0, 8, 0, 0, 0, 0, 0}},
  };
  std::vector<std::string> expectedLog;
  for (const auto& [name, block] : blocks) {
    auto heic = testkit::heicWithExifBlock(64, 32, block);
    // Skips the whole test as soon as the first HEIC cannot be made, before anything is scanned.
    if (!heic) GTEST_SKIP() << "this machine's image library cannot encode HEIC";
    testkit::writeFile(harness.root / name, *heic);
    expectedLog.push_back("Listed " + name + " without its EXIF: This does not look like a TIFF image");
  }
  auto& library = harness.open();
  library.ensureCurrent();

  LibraryImageDecoder decoder(library);
  for (const auto& [name, block] : blocks) {
    const auto indexed = library.index().find(name);
    ASSERT_TRUE(indexed) << name;
    EXPECT_EQ(indexed->pixelWidth, 64) << name;
    EXPECT_TRUE(decoder.thumbnail(name, 16, {})) << name;
  }
  std::sort(expectedLog.begin(), expectedLog.end());
  EXPECT_EQ(indexLog(harness), expectedLog);
}

}  // namespace
}  // namespace orvale::photos::test
