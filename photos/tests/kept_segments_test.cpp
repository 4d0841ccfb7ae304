#include <gtest/gtest.h>

#include <fcntl.h>
#include <vips/vips.h>

#include <algorithm>
#include <stop_token>
#include <string>

#include "../src/commented_source.hpp"
#include "../src/kept_segments.hpp"
#include "../src/vips_support.hpp"
#include "library_test_support.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::test {
namespace {

using testkit::Bytes;
using testkit::Corner;

Bytes segment(std::uint8_t marker, const Bytes& payload) {
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>(payload.size() + 2)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes repeated(const Bytes& piece, size_t times) {
  Bytes out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

Bytes inserted(const Bytes& jpeg, size_t at, const Bytes& piece) {
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), piece.begin(), piece.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

// Where the JPEG's first and second scan headers start.
size_t firstScan(const Bytes& jpeg) {
  const Bytes marker = {0xFF, 0xDA};
  return static_cast<size_t>(std::search(jpeg.begin(), jpeg.end(), marker.begin(), marker.end()) - jpeg.begin());
}
size_t secondScan(const Bytes& jpeg) {
  const Bytes marker = {0xFF, 0xDA};
  const auto after = jpeg.begin() + static_cast<std::ptrdiff_t>(firstScan(jpeg) + 2);
  return static_cast<size_t>(std::search(after, jpeg.end(), marker.begin(), marker.end()) - jpeg.begin());
}

// How often `piece` occurs in bytes: a segment cannot occur inside entropy-coded data, where FF
// is always followed by 00 or a restart marker.
size_t occurrences(const Bytes& bytes, const Bytes& piece) {
  size_t count = 0;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), piece.begin(), piece.end())) != bytes.end(); ++at)
    ++count;
  return count;
}

// Upright 96 x 64 with a white top-left quadrant, stored turned a quarter (orientation 6).
Bytes turnedPicture() {
  testkit::JpegFixture turned;
  turned.orientation = 6;
  return testkit::withExif(testkit::quadrantJpeg(64, 96, Corner::bottomLeft), turned);
}

// 17 chunks of the sRGB profile this machine's image library carries.
Bytes iccProfileChunks() {
  detail::startVips();
  VipsBlob* blob = nullptr;
  if (vips_profile_load("srgb", &blob, nullptr) != 0) throw std::runtime_error("no sRGB profile");
  size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  const Bytes profile(data, data + size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  Bytes chunks;
  const size_t count = 17, step = (profile.size() + count - 1) / count;
  for (size_t n = 0; n < count; ++n) {
    Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, static_cast<std::uint8_t>(n + 1), count};
    const size_t from = std::min(profile.size(), n * step), to = std::min(profile.size(), from + step);
    payload.insert(payload.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.begin() + static_cast<std::ptrdiff_t>(to));
    const Bytes chunk = segment(0xE2, payload);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  return chunks;
}

// Extended XMP as writers split it: chunks of a GUID, the full length and the chunk's offset.
Bytes extendedXmpChunks(size_t count) {
  const std::string header = "http://ns.adobe.com/xmp/extension/";
  Bytes chunks;
  for (size_t n = 0; n < count; ++n) {
    Bytes payload(header.begin(), header.end());
    payload.push_back(0);
    payload.insert(payload.end(), 32, 'A');
    const std::uint32_t total = static_cast<std::uint32_t>(count * 200), offset = static_cast<std::uint32_t>(n * 200);
    for (std::uint32_t value : {total, offset})
      for (int shift : {24, 16, 8, 0}) payload.push_back(static_cast<std::uint8_t>(value >> shift));
    payload.insert(payload.end(), 200, ' ');
    const Bytes chunk = segment(0xE1, payload);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  return chunks;
}

// A multi-picture file: an MPF segment, and a second picture after the first one's end.
Bytes withMpf(const Bytes& jpeg) {
  const Bytes mpf = segment(0xE2, {'M', 'P', 'F', 0, 'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Bytes out = inserted(jpeg, 2, mpf);
  const Bytes second = testkit::plainJpeg(32, 24);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// Everything a source gives from the start.
Bytes readAll(detail::VipsSourcePtr source) {
  if (!source) throw std::runtime_error("no source");
  Bytes bytes;
  std::uint8_t buffer[65536];
  for (gint64 n; (n = vips_source_read(source.get(), buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// Everything the image loader is given of the file when it reads the header.
Bytes decoderBytes(const std::filesystem::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  return readAll(detail::sourceFromStart(fd.get()));
}

const Bytes kEmptyApp1 = segment(0xE1, {});
const Bytes kOneByteApp2 = segment(0xE2, {0x2A});

// Enough empty segments that libjpeg's list of them took seconds per decode.
constexpr size_t kAbsurdRun = 16384;

// A run of `times` copies of the segment `piece` at `at` in the JPEG, and where it lies.
struct SegmentRun {
  Bytes file;
  size_t begin = 0;
  size_t end = 0;
  Bytes piece;
};
SegmentRun runIn(const Bytes& jpeg, size_t at, const Bytes& piece, size_t times) {
  return {inserted(jpeg, at, repeated(piece, times)), at, at + piece.size() * times, piece};
}
// A file with no such run.
SegmentRun noRun(Bytes file) { return {std::move(file), 0, 0, {}}; }

// What the loader keeps of a file is what its decode costs: files as writers make them reach it
// byte for byte, up to kMaxKeptSegments of the kinds it keeps; past that, the empty ones and then
// those past the limit reach it as comments, and every other byte of the file as it is.
TEST(KeptSegments, TheImageLoaderGetsAtMostTheLimitAndEverythingElse) {
  testkit::TemporaryFolder temp;
  const Bytes picture = turnedPicture();
  const Bytes progressive = testkit::progressiveJpeg(96, 64, true);
  const size_t limit = detail::kMaxKeptSegments, scan = firstScan(picture);
  struct Case {
    std::string name;
    SegmentRun run;
    size_t reaching;  // how many of the run's segments reach the loader as they are
  };
  const std::vector<Case> cases = {
      {"colour profile in 17 chunks", noRun(inserted(picture, 2, iccProfileChunks())), 0},
      {"multi-picture file", noRun(withMpf(picture)), 0},
      {"extended XMP in 600 chunks", noRun(inserted(picture, 2, extendedXmpChunks(600))), 0},
      {"100,000 comments", runIn(picture, 2, segment(0xFE, {}), 100000), 100000},
      {"100,000 empty APP3 segments", runIn(picture, 2, segment(0xE3, {}), 100000), 100000},
      // The picture's own EXIF segment, before them, counts as one of them.
      {"at the limit", runIn(picture, scan, kOneByteApp2, limit - 1), limit - 1},
      {"one past the limit", runIn(picture, scan, kOneByteApp2, limit), limit - 1},
      {"absurd run of empty APP1 segments", runIn(picture, 2, kEmptyApp1, kAbsurdRun), 0},
      {"absurd run of empty APP14 segments", runIn(picture, 2, segment(0xEE, {}), kAbsurdRun), 0},
      {"absurd run of one-byte APP2 segments", runIn(picture, scan, kOneByteApp2, kAbsurdRun), limit - 1},
      {"absurd run between the scans of a progressive picture",
       runIn(progressive, secondScan(progressive), kEmptyApp1, kAbsurdRun), 0},
      // libjpeg reads no marker after the one scan of a sequential picture.
      {"absurd run after the only scan", runIn(picture, picture.size() - 2, kEmptyApp1, kAbsurdRun), kAbsurdRun},
  };
  for (const auto& [name, run, reaching] : cases) {
    const auto file = testkit::writeFile(temp.path() / (name + ".jpg"), run.file);
    const Bytes reached = decoderBytes(file);
    const auto commented = detail::withExcessCommentedOut(run.file);
    // The decodes themselves read through sources a stop can end, from the file or from memory:
    // they are given the same bytes.
    {
      base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      std::stop_source stop;
      EXPECT_EQ(readAll(detail::stoppableSourceFromStart(fd.get(), stop.get_token())), reached) << name;
      EXPECT_EQ(readAll(detail::stoppableSourceOf(run.file, stop.get_token())), reached) << name;
    }
    ASSERT_EQ(reached.size(), run.file.size()) << name;
    EXPECT_EQ(reached != run.file, commented.has_value()) << name;
    if (run.piece.empty()) {
      EXPECT_EQ(reached, run.file) << name;
      continue;
    }
    EXPECT_EQ(occurrences(reached, run.piece), reaching) << name;
    if (!commented) continue;
    EXPECT_EQ(*commented, reached) << name;
    // Bytes outside the run reach the loader as they are.
    const auto before = static_cast<std::ptrdiff_t>(run.begin), after = static_cast<std::ptrdiff_t>(run.end);
    EXPECT_TRUE(std::equal(reached.begin(), reached.begin() + before, run.file.begin())) << name;
    EXPECT_TRUE(std::equal(reached.begin() + after, reached.end(), run.file.begin() + after)) << name;
  }
}

// The first band of the pixel at the centre of a quadrant of an RGBA picture.
int centreOf(const RGBAImage& image, Corner quadrant) {
  const bool left = quadrant == Corner::topLeft || quadrant == Corner::bottomLeft;
  const bool top = quadrant == Corner::topLeft || quadrant == Corner::topRight;
  const int64_t x = left ? image.width / 4 : image.width * 3 / 4, y = top ? image.height / 4 : image.height * 3 / 4;
  return image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
}

// A photograph behind an absurd run of segments is listed, drawn, exported and rotated as the
// same photograph without the run, upright by its own EXIF orientation; so are photographs with
// many segments that writers make.
TEST(KeptSegments, PhotographsBehindManySegmentsKeepTheirPictures) {
  LibraryHarness harness;
  const Bytes picture = turnedPicture();
  const Bytes progressive = testkit::progressiveJpeg(96, 64, true);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"empty run.jpg", inserted(picture, 2, repeated(kEmptyApp1, kAbsurdRun))},
      {"one-byte run.jpg", inserted(picture, firstScan(picture), repeated(kOneByteApp2, kAbsurdRun))},
      {"run between scans.jpg", inserted(progressive, secondScan(progressive), repeated(kEmptyApp1, kAbsurdRun))},
      {"colour profile.jpg", inserted(picture, 2, iccProfileChunks())},
      {"extended XMP.jpg", inserted(picture, 2, extendedXmpChunks(600))},
      {"multi-picture.jpg", withMpf(picture)},
  };
  for (const auto& [name, bytes] : files) testkit::writeFile(harness.root / name, bytes);
  auto& library = harness.open();
  library.ensureCurrent();

  LibraryImageDecoder decoder(library);
  PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});
  for (const auto& [name, bytes] : files) {
    // The progressive picture is upright and plain grey; the others show their white quarter top
    // left once turned upright.
    const bool turned = name != "run between scans.jpg";
    const auto indexed = library.index().find(name);
    ASSERT_TRUE(indexed) << name;
    EXPECT_EQ(indexed->pixelWidth, 96) << name;
    EXPECT_EQ(indexed->pixelHeight, 64) << name;

    const auto thumbnail = decoder.thumbnail(name, 32, {});
    ASSERT_TRUE(thumbnail) << name;
    EXPECT_EQ(thumbnail->width, 32) << name;
    const auto full = decoder.fullImage(name, {});
    ASSERT_TRUE(full) << name;
    EXPECT_EQ(full->width, 96) << name;
    EXPECT_EQ(full->height, 64) << name;
    if (turned) {
      EXPECT_GT(centreOf(*full, Corner::topLeft), 200) << name;
      EXPECT_LT(centreOf(*full, Corner::bottomRight), 50) << name;
      EXPECT_GT(centreOf(*thumbnail, Corner::topLeft), 200) << name;
    }

    const auto payload = PhotoLibraryAccess::loadImportPayload(library, name);
    EXPECT_EQ(payload.data, bytes) << name;
    ASSERT_TRUE(payload.record.thumbnailData) << name;
    const auto preview = testkit::decodeImage(*payload.record.thumbnailData);
    EXPECT_EQ(preview.width, 96) << name;
    EXPECT_EQ(preview.height, 64) << name;

    EXPECT_NO_THROW(rotation.rotate(name, 1)) << name;
    const auto rotated = testkit::decodeImage(harness.currentBytes(name));
    EXPECT_EQ(rotated.width, 64) << name;
    EXPECT_EQ(rotated.height, 96) << name;
  }
}

}  // namespace
}  // namespace orvale::photos::test
