#include <fcntl.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

#include "../src/decode_budget.hpp"
#include "../src/index_pass.hpp"
#include "../src/media_probe.hpp"
#include "../src/picture_header.hpp"
#include "held_decode.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/provenance_extractor.hpp"
#include "orvale/photos/thumbnails.hpp"

namespace orvale::photos::test {
namespace {

using detail::sharedDecodeBudget;

// Runs decode() on a thread of its own while `held` bytes of the shared budget are taken: whether
// it asked for more than was left (it then waits until the hold is given back), and its outcome.
struct Beside {
  bool waited = false;
  bool pictured = false;
};

Beside decodeBeside(std::int64_t held, const std::function<bool()>& decode) {
  auto& budget = sharedDecodeBudget();
  std::optional<detail::DecodeLease> hold = budget.admit(held, {});
  EXPECT_TRUE(hold);
  std::atomic<bool> done = false;
  Beside outcome;
  std::jthread thread([&] {
    outcome.pictured = decode();
    done = true;
  });
  while (!done && budget.waiting() == 0) std::this_thread::yield();
  outcome.waited = !done;
  hold.reset();
  thread.join();
  return outcome;
}

// Files of formats this system's image library also reads, each whole and small.
testkit::Bytes textBytes(const std::string& text) { return testkit::Bytes(text.begin(), text.end()); }

// A drawing of 64 x 64 that embeds a large flat PNG, which a renderer decodes whole.
testkit::Bytes drawingEmbedding(const testkit::Bytes& png) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < png.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{png[i]} << 16 |
                                (i + 1 < png.size() ? std::uint32_t{png[i + 1]} << 8 : 0) |
                                (i + 2 < png.size() ? png[i + 2] : 0);
    for (std::size_t k = 0; k < 4; ++k) base64 += i + k <= png.size() ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return textBytes(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" "
      "height=\"64\"><image width=\"64\" height=\"64\" xlink:href=\"data:image/png;base64," +
      base64 + "\"/></svg>");
}

// A one-page document with its cross-reference table right.
testkit::Bytes document() {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length 22 >>\nstream\n0 0 1 rg 0 0 612 792 re f\nendstream",
  };
  std::string text = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t table = text.size();
  text += "xref\n0 5\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    text += entry;
  }
  return textBytes(text + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
}

// An astronomer's image of 64 x 64 bytes: header cards and data, each in blocks of 2,880 bytes.
testkit::Bytes scientificImage() {
  std::string header;
  for (const char* card :
       {"SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2",
        "NAXIS1  =                   64", "NAXIS2  =                   64", "END"}) {
    header += std::string(card) + std::string(80 - std::strlen(card), ' ');
  }
  header.resize(2880, ' ');
  testkit::Bytes bytes = textBytes(header);
  bytes.resize(2 * 2880, 0x80);
  return bytes;
}

// The image library's own format, written to a file.
testkit::Bytes libraryFormat(const std::filesystem::path& folder) {
  VipsImage* black = nullptr;
  if (vips_black(&black, 64, 64, "bands", 3, nullptr) != 0) throw std::runtime_error("black");
  const auto path = folder / "own format.v";
  const int written = vips_image_write_to_file(black, path.c_str(), nullptr);
  g_object_unref(black);
  if (written != 0) throw std::runtime_error("vipssave");
  std::ifstream in(path, std::ios::binary);
  return testkit::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A GIF of one colour (of a table of 2^colourBits) whose LZW data is as short as the coder allows:
// each code stands for one pixel more than the one before (the entry the decoder is about to add)
// until the table is full, then for the longest string it holds. With resetEvery, the table is
// cleared after that many codes; with keptData, the data is cut after that many bytes (the frame
// and the file still closed). Codes are written at the width a decoder reads them.
testkit::Bytes flatGif(int width, int height, int colourBits, int resetEvery = 0,
                       std::size_t keptData = std::numeric_limits<std::size_t>::max()) {
  const int rootBits = std::max(2, colourBits);
  const int clear = 1 << rootBits, end = clear + 1;
  constexpr int kTableEntries = 4096;
  testkit::Bytes data;
  std::uint32_t pending = 0;
  int pendingBits = 0;
  int codeWidth = rootBits + 1, nextEntry = clear + 2, previous = 0, sinceReset = 0;
  const auto put = [&](int code) {
    pending |= static_cast<std::uint32_t>(code) << pendingBits;
    pendingBits += codeWidth;
    for (; pendingBits >= 8; pendingBits -= 8, pending >>= 8) data.push_back(static_cast<std::uint8_t>(pending));
  };
  const auto reset = [&] {
    put(clear);
    codeWidth = rootBits + 1;
    nextEntry = clear + 2;
    previous = 0;
    sinceReset = 0;
  };
  reset();
  for (std::int64_t left = std::int64_t{width} * height; left > 0;) {
    if (resetEvery > 0 && sinceReset == resetEvery) reset();
    // Entry clear + n holds n pixels; the one the decoder adds with this code is one longer than
    // the code before.
    const int longest = previous == 0 ? 1 : nextEntry < kTableEntries ? previous + 1 : kTableEntries - 1 - clear;
    const int length = static_cast<int>(std::min<std::int64_t>(longest, left));
    put(length == 1 ? 0 : clear + length);
    left -= length;
    ++sinceReset;
    if (previous > 0 && nextEntry < kTableEntries && ++nextEntry == 1 << codeWidth && codeWidth < 12) ++codeWidth;
    previous = length;
  }
  put(end);
  if (pendingBits > 0) data.push_back(static_cast<std::uint8_t>(pending));
  data.resize(std::min(data.size(), keptData));
  const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
  testkit::Bytes gif{'G',
                     'I',
                     'F',
                     '8',
                     '9',
                     'a',
                     lo(width),
                     hi(width),
                     lo(height),
                     hi(height),
                     static_cast<std::uint8_t>(0x80 | (colourBits - 1)),
                     0,
                     0};
  for (int i = 0; i < 1 << colourBits; ++i) gif.insert(gif.end(), {static_cast<std::uint8_t>(97 + i), 60, 200});
  gif.insert(gif.end(),
             {0x2C, 0, 0, 0, 0, lo(width), hi(width), lo(height), hi(height), 0, static_cast<std::uint8_t>(rootBits)});
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const auto count = std::min<std::size_t>(255, data.size() - at);
    gif.push_back(static_cast<std::uint8_t>(count));
    gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

// Scan scripts as writers lay them out, over Y (0), Cb (1) and Cr (2): DC scans in the order
// given, one component each, then each component's AC coefficients; or, sequential, each
// component whole in a scan of its own.
std::vector<testkit::JpegScan> dcFirstThenAc(std::initializer_list<int> order) {
  std::vector<testkit::JpegScan> scans;
  for (const int c : order) scans.push_back({{c}, 0, 0, 0, 0});
  for (const int c : {0, 1, 2}) scans.push_back({{c}, 1, 63, 0, 0});
  return scans;
}
std::vector<testkit::JpegScan> componentPerScan(std::initializer_list<int> order) {
  std::vector<testkit::JpegScan> scans;
  for (const int c : order) scans.push_back({{c}, 0, 63, 0, 0});
  return scans;
}

class DecodeClaimTest : public ::testing::Test {
 protected:
  void add(const std::string& name, const testkit::Bytes& bytes) { testkit::writeFile(harness_.root / name, bytes); }
  std::vector<base::RecordingLogSink::Line> decodeLines() { return harness_.log->linesIn(detail::kDecodeLogCategory); }
  LibraryHarness harness_;
};

TEST_F(DecodeClaimTest, LoadersThatHoldThePictureWholeAreCountedWholeAndStreamingOnesStaySmall) {
  // 1,200 x 1,000 pixels: 3.6 MB of decoded samples, 4.8 MB with alpha.
  struct Case {
    const char* name;
    std::optional<testkit::Bytes> bytes;
    bool heldWhole;
  };
  const auto strips = *testkit::encodedPicture(1200, 1000, false, ".tif");
  const auto flatStrips = *testkit::encodedPicture(1200, 1000, true, ".tif");
  auto gifFrameOfOnePixel = testkit::gifClaimingSize(1200, 1000);
  gifFrameOfOnePixel[24] = gifFrameOfOnePixel[26] = 1;
  gifFrameOfOnePixel[25] = gifFrameOfOnePixel[27] = 0;
  const Case cases[] = {
      {"plain.png", testkit::encodedPicture(1200, 1000, false, ".png"), false},
      {"strips.tif", testkit::encodedPicture(1200, 1000, false, ".tif"), false},
      {"deflated strips.tif", testkit::encodedPicture(1200, 1000, false, ".tif[compression=deflate]"), false},
      {"tiles.tif", testkit::encodedPicture(1200, 1000, false, ".tif[tile,compression=lzw]"), false},
      // One strip of 1,000 rows: uncompressed, or flat and deflated (its 3.6 MB are read a row at
      // a time, its compressed bytes whole), or in separate planes (read whole, every plane).
      {"one strip.tif", testkit::tiffCopy(strips, "-r 1000"), false},
      {"one deflated strip.tif", testkit::tiffCopy(flatStrips, "-c zip -r 1000"), false},
      {"planes in strips of 16 rows.tif", testkit::tiffCopy(strips, "-p separate -r 16"), false},
      {"planes in one strip.tif", testkit::tiffCopy(strips, "-p separate -r 1000"), true},
      {"deflated planes in one strip.tif", testkit::tiffCopy(flatStrips, "-p separate -c zip -r 1000"), true},
      {"interlaced.png", testkit::encodedPicture(1200, 1000, false, ".png[interlace]"), true},
      {"frame.gif", testkit::encodedPicture(1200, 1000, false, ".gif"), true},
      // The frame is one pixel; the decoder still paints the whole screen.
      {"one pixel on a large screen.gif", gifFrameOfOnePixel, true},
      {"lossless.webp", testkit::encodedPicture(1200, 1000, false, ".webp[lossless]"), true},
      {"lossy.webp", testkit::encodedPicture(1200, 1000, false, ".webp"), true},
      {"image.heic", testkit::heicBytes(1200, 1000), true},
  };
  for (const auto& c : cases) {
    if (c.bytes) add(c.name, *c.bytes);
  }
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  // 10 MB left: enough for the rows of a picture that streams (7.4 MB) and its pieces, not for
  // one held whole.
  const std::int64_t held = detail::kDecodeBudgetBytes - 10'000'000;
  for (const auto& c : cases) {
    if (!c.bytes) continue;  // no HEIF encoder on this machine
    const auto outcome = decodeBeside(held, [&] { return decoder.thumbnail(c.name, 100, {}).has_value(); });
    EXPECT_EQ(outcome.waited, c.heldWhole) << c.name;
    EXPECT_TRUE(outcome.pictured) << c.name;
  }
  EXPECT_TRUE(decodeLines().empty());
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(DecodeClaimTest, AFileHoldingAWholePictureLargerThanTheBudgetIsRefusedAtOnceWithOneLogLine) {
  // A GIF whose frame of 22,000 x 22,000 has as much data as the shortest encoding of it
  // (180 KB): its decoder would hold several gigabytes.
  auto gif = testkit::gifClaimingSize(22000, 22000);
  for (int block = 0; block < 720; ++block) {
    gif.insert(gif.begin() + 33, 255, 0);
    gif.insert(gif.begin() + 33, 255);
  }
  add("screen.gif", gif);
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  EXPECT_EQ(decoder.thumbnail("screen.gif", 100, {}), std::nullopt);
  ASSERT_EQ(decodeLines().size(), 1u);
  EXPECT_NE(decodeLines()[0].message.find("more than the"), std::string::npos) << decodeLines()[0].message;
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

// How a TIFF that claims a picture lays it out: in strips of `rows` rows, or in square tiles of
// `tile` pixels; interleaved or in separate planes; uncompressed or deflated.
struct TiffClaim {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t rows = 0;  // 0 for one strip
  std::uint32_t tile = 0;  // 0 for strips
  bool planar = false;
  bool deflated = false;
  bool ycbcr = false;  // JPEG-compressed luma and chroma samples instead of RGB
};

// A little-endian TIFF of three 8-bit samples laid out as `claim` says, whose strips or tiles all
// point at the same 16 bytes: the header alone claims the picture.
testkit::Bytes tiffClaiming(const TiffClaim& claim) {
  const auto pieces = [](std::uint32_t edge, std::uint32_t piece) { return (edge + piece - 1) / piece; };
  const std::uint32_t rows = claim.rows == 0 ? claim.height : claim.rows;
  const std::uint32_t count =
      (claim.planar ? 3 : 1) * (claim.tile > 0 ? pieces(claim.width, claim.tile) * pieces(claim.height, claim.tile)
                                               : pieces(claim.height, rows));
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 short, 4 long
    std::uint32_t count;
    std::uint32_t value;
  };
  const std::uint32_t entryCount = claim.tile > 0 ? 11 : 10;
  const std::uint32_t samples = 8 + 2 + entryCount * 12 + 4, offsets = samples + 8, counts = offsets + 4 * count,
                      data = counts + 4 * count;
  const std::uint16_t offsetsTag = claim.tile > 0 ? 324 : 273, countsTag = claim.tile > 0 ? 325 : 279;
  std::vector<Entry> entries = {
      {256, 4, 1, claim.width},
      {257, 4, 1, claim.height},
      {258, 3, 3, samples},
      {259, 3, 1,
       claim.ycbcr      ? 7u
       : claim.deflated ? 8u
                        : 1u},
      {262, 3, 1, claim.ycbcr ? 6u : 2u},
      {offsetsTag, 4, count, count == 1 ? data : offsets},
      {277, 3, 1, 3},
      {countsTag, 4, count, count == 1 ? 16 : counts},
      {284, 3, 1, claim.planar ? 2u : 1u},
  };
  if (claim.tile > 0) {
    entries.push_back({322, 4, 1, claim.tile});
    entries.push_back({323, 4, 1, claim.tile});
  } else {
    entries.push_back({278, 4, 1, rows});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  testkit::Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&tiff](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(entryCount, 2);
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  put(0, 4);
  for (int i = 0; i < 3; ++i) put(8, 2);
  put(0, 2);
  for (std::uint32_t i = 0; i < count; ++i) put(data, 4);
  for (std::uint32_t i = 0; i < count; ++i) put(16, 4);
  tiff.resize(data + 16, 0);
  return tiff;
}

TEST_F(DecodeClaimTest, TiffLayoutsPastTheBudgetAreRefusedBeforeAnyDecodeAndThoseWithinItAreAdmitted) {
  // Pictures of 16,000 x 16,000 (768 MB of samples). A strip of every plane is read whole and
  // held twice (as read and interleaved): 1.5 GB besides the rows, past the budget; so is a row of
  // tiles of 4,096 pixels across 60,000 pixels (its rows count 368 MB besides), and so is a strip of
  // YCbCr samples, which is decoded whole. An interleaved strip of RGB is read a row at a time,
  // beside its compressed bytes; short strips of planes are small.
  struct Case {
    const char* name;
    TiffClaim claim;
    bool refused;
  };
  const Case cases[] = {
      {"planes in one strip.tif", {16000, 16000, 0, 0, true, false}, true},
      {"deflated planes in one strip.tif", {16000, 16000, 0, 0, true, true}, true},
      {"tiles of 4,096 in a row of 60,000.tif", {60000, 4096, 0, 4096, false, true}, true},
      {"YCbCr in one strip.tif", {16000, 16000, 0, 0, false, false, true}, true},
      {"one strip.tif", {16000, 16000, 0, 0, false, false}, false},
      {"one deflated strip.tif", {16000, 16000, 0, 0, false, true}, false},
      {"planes in strips of 128 rows.tif", {16000, 16000, 128, 0, true, false}, false},
      {"tiles of 256.tif", {16000, 16000, 0, 256, false, true}, false},
  };
  for (const auto& c : cases) add(c.name, tiffClaiming(c.claim));
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  std::size_t lines = 0;
  for (const auto& c : cases) {
    // The whole budget is held: a decode that asks for any of it waits; one past the budget is
    // refused at once. An admitted one fails on its strips' few bytes.
    const auto outcome =
        decodeBeside(detail::kDecodeBudgetBytes, [&] { return decoder.thumbnail(c.name, 100, {}).has_value(); });
    EXPECT_EQ(outcome.waited, !c.refused) << c.name;
    EXPECT_FALSE(outcome.pictured) << c.name;
    if (c.refused) ++lines;
    ASSERT_EQ(decodeLines().size(), lines) << c.name;
    if (c.refused) {
      EXPECT_NE(decodeLines().back().message.find("more than the"), std::string::npos) << decodeLines().back().message;
    }
  }
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(DecodeClaimTest, ARotationIsCountedWithWhatItsRenderHolds) {
  // Pictures of 1,200 x 1,000 pixels. A PNG's rotation holds its decode's rows (7.4 MB), its pixels
  // (3.6 MB) and the rows its render converts and encodes (9.8 MB), which go straight into the
  // edit's file (no memory holds the encoded edit); a TIFF's holds its strips of 128 rows besides
  // (0.9 MB); a HEIF's holds the picture four times in its decode (14.4 MB), and its encoder 36
  // bytes a pixel (43.2 MB). Each waits while less is left of the budget than all of that, and only
  // then.
  add("photo.png", *testkit::encodedPicture(1200, 1000, false, ".png"));
  add("photo.tif", *testkit::encodedPicture(1200, 1000, false, ".tif"));
  const auto heif = testkit::heicBytes(1200, 1000);
  if (heif) add("photo.heic", *heif);
  harness_.open().ensureCurrent();
  PhotoRotationService rotation(*harness_.library, {.applicationIdentifier = "app.orvale.Orvale"});
  struct Case {
    const char* name;
    std::int64_t left;
    bool waits;
  };
  const Case cases[] = {
      // Too little for the render's rows.
      {"photo.png", 15'000'000, true},
      {"photo.tif", 15'000'000, true},
      // Enough for everything: the encoded edit (4.7 MB) is in no memory.
      {"photo.png", 22'000'000, false},
      {"photo.tif", 22'000'000, false},
      // Enough for everything but the HEIF encoder.
      {"photo.heic", 60'000'000, true},
  };
  for (const auto& [name, left, waits] : cases) {
    if (!heif && std::string_view(name) == "photo.heic") continue;  // no HEIF encoder on this machine
    const auto outcome = decodeBeside(detail::kDecodeBudgetBytes - left, [&, name = name] {
      try {
        rotation.rotate(name, 1);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
    EXPECT_EQ(outcome.waited, waits) << name << " with " << left << " bytes left";
    EXPECT_TRUE(outcome.pictured) << name << " with " << left << " bytes left";
  }
  EXPECT_TRUE(decodeLines().empty());
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(DecodeClaimTest, AFullImageAndAnExportPreviewCountTheMemoryFilesTheirBytesCrossIn) {
  // The full image of a PNG of 1,200 x 1,000 holds its decode's rows (7.4 MB) and three copies of
  // its 4.8 MB of pixels: as loaded, as the result, and in the memory file that brings them here.
  add("photo.png", *testkit::encodedPicture(1200, 1000, false, ".png"));
  // A small photograph with a long trailer: its export preview decodes in less than 3.6 MB, and
  // the whole file (4 MB more) is copied into the memory file the decoder reads.
  auto trailed = testkit::progressiveJpeg(640, 480, true);
  trailed.resize(trailed.size() + 4'000'000, 0);
  add("trailer.jpg", trailed);
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  const auto full = decodeBeside(detail::kDecodeBudgetBytes - 19'000'000,
                                 [&] { return decoder.fullImage("photo.png", {}).has_value(); });
  EXPECT_TRUE(full.waited);
  EXPECT_TRUE(full.pictured);
  const auto preview = decodeBeside(detail::kDecodeBudgetBytes - 5'500'000, [&] {
    return ProvenanceExtractor::extract(trailed, "trailer.jpg", "trailer.jpg", std::nullopt, std::nullopt)
        .thumbnailData.has_value();
  });
  EXPECT_TRUE(preview.waited);
  EXPECT_TRUE(preview.pictured);
  EXPECT_TRUE(decodeLines().empty());
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

// The HEIF with the size its image spatial extents property states replaced: a header that
// claims width x height over the data of a small picture (whose size needs no cropping).
testkit::Bytes heifClaiming(testkit::Bytes heif, std::uint32_t width, std::uint32_t height) {
  const std::string_view box = "ispe";
  const auto at = std::search(heif.begin(), heif.end(), box.begin(), box.end());
  if (at == heif.end()) throw std::runtime_error("no ispe");
  // The box's type, its version and flags, then its width and height, big-endian.
  auto field = at + 8;
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) *field++ = static_cast<std::uint8_t>(value >> shift);
  }
  return heif;
}

// The shared budget at another size while it lives: a picture of a test's size then asks for more
// than the whole budget, as a photograph of many megapixels asks for more than the real one.
class ScaledBudget {
 public:
  explicit ScaledBudget(std::int64_t bytes) { sharedDecodeBudget().resize(bytes); }
  ~ScaledBudget() { sharedDecodeBudget().resize(detail::kDecodeBudgetBytes); }
  ScaledBudget(const ScaledBudget&) = delete;
  ScaledBudget& operator=(const ScaledBudget&) = delete;
};

TEST_F(DecodeClaimTest, AHeifPhotographLargerThanTheBudgetTurnsBesideSmallDecodesAndClaimsPastWhatIsShownAreRefused) {
  // A phone's 48-megapixel HEIF photograph: its thumbnail decodes within the budget, and its
  // rotation, whose encoder holds the picture whole, asks for more than the whole budget: it is
  // counted at the largest lease, which leaves the small decodes their share.
  EXPECT_LE(detail::decoderBytes(detail::PictureFormat::heif, std::nullopt, {}, {8064, 6048, 3, 1}),
            detail::kDecodeBudgetBytes);
  // The same at a test's scale, in a budget of 28 MiB: a HEIF of 800 x 800 decodes in 12.6 MB;
  // its rotation holds 15.3 MB besides its encoder's 23 MB, more than the budget with them, and
  // less than the largest lease (22 MB) without them.
  const auto photograph = testkit::encodedPicture(800, 800, true, ".heic");
  if (!photograph) GTEST_SKIP() << "no HEIF encoder on this machine";
  add("phone.heic", *photograph);
  // A header claiming 12,000 x 12,000 pixels, whose loader would hold more than the budget; and a
  // baseline claim whose decode would fit, over data too short for it.
  add("claims 12000.heic", heifClaiming(*testkit::heicBytes(64, 64), 12000, 12000));
  add("baseline claiming 20000.jpg", testkit::jpegClaimingSize(20000, 20000));
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  PhotoRotationService rotation(*harness_.library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto turned = [&](const std::string& name) {
    try {
      rotation.rotate(name, 1);
      return true;
    } catch (const PhotoRotationError&) {
      return false;
    }
  };
  {
    const ScaledBudget scaled(std::int64_t{28} << 20);
    EXPECT_TRUE(decoder.thumbnail("phone.heic", 100, {}));
    // One byte more than the small decodes' share held elsewhere: the rotation waits until it is
    // given back.
    const std::int64_t share = sharedDecodeBudget().total() - sharedDecodeBudget().largestLease();
    const auto largest = decodeBeside(share + 1, [&] { return turned("phone.heic"); });
    EXPECT_TRUE(largest.waited);
    EXPECT_TRUE(largest.pictured);
  }
  const auto edit = harness_.library->currentEdit("phone.heic");
  ASSERT_TRUE(edit);
  const base::UniqueFd rendered(::open(edit->renderedFile.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(detail::decoderPixelSize(rendered.get()), (std::pair<std::int64_t, std::int64_t>{800, 800}));
  EXPECT_TRUE(decodeLines().empty());
  // The claims get no rotation and no thumbnail: each is refused at once, with a line in the log,
  // and never waits for the budget.
  for (const auto& [name, reason] :
       {std::pair{"claims 12000.heic", "more than the"}, std::pair{"baseline claiming 20000.jpg", "take at least"}}) {
    const std::size_t before = decodeLines().size();
    const auto refused = decodeBeside(
        1, [&, name = std::string(name)] { return turned(name) || decoder.thumbnail(name, 100, {}).has_value(); });
    EXPECT_FALSE(refused.waited) << name;
    EXPECT_FALSE(refused.pictured) << name;
    const auto lines = decodeLines();
    ASSERT_EQ(lines.size(), before + 2) << name;
    for (std::size_t i = before; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].message.find(reason), std::string::npos) << lines[i].message;
    }
  }
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(DecodeClaimTest, ThumbnailsComeWhileAPictureLargerThanTheBudgetTurns) {
  // The rotation of a PNG of 1,200 x 1,000 asks for 21 MB (see above), more than the whole of a
  // budget of 16 MiB; the grid's thumbnails of small photographs ask for a few hundred kilobytes
  // each.
  add("large.png", *testkit::encodedPicture(1200, 1000, false, ".png"));
  std::vector<std::string> small;
  for (int i = 0; i < 12; ++i) {
    small.push_back("small-" + std::to_string(i) + ".jpg");
    add(small.back(), testkit::plainJpeg(320, 240));
  }
  harness_.open().ensureCurrent();
  PhotoRotationService rotation(*harness_.library, {.applicationIdentifier = "app.orvale.Orvale"});
  const ScaledBudget scaled(std::int64_t{16} << 20);
  auto& budget = sharedDecodeBudget();
  std::atomic<int> ended = 0, pictured = 0;
  ThumbnailLoader loader(std::make_shared<LibraryImageDecoder>(*harness_.library));

  std::atomic<bool> turning = true;
  bool turned = false;
  // Declared before the hold, so that the hold is let go before the thread is joined: a failed
  // assertion then ends the test instead of waiting for a rotation held for ever.
  std::optional<std::jthread> rotating;
  // The rotation holds its lease, inside its loader in its decoder, until let go.
  HeldDecode held(harness_.root / "large.png", 0);
  rotating.emplace([&] {
    try {
      rotation.rotate("large.png", 1);
      turned = true;
    } catch (const PhotoRotationError&) {
    } catch (const std::exception& error) {
      // Out of its thread, it would end every test of the program.
      ADD_FAILURE() << error.what();
    }
    turning = false;
  });
  ASSERT_TRUE(held.reached());
  EXPECT_EQ(budget.inUse(), budget.largestLease());

  for (const auto& name : small) {
    loader.loadThumbnail(name, 50, {}, [&](std::shared_ptr<const RGBAImage> image) {
      if (image) ++pictured;
      ++ended;
    });
  }
  // Every thumbnail comes, or they stall: some wait for memory while none runs beside the
  // rotation, which is held. Thumbnails admitted at once land on the loader's workers.
  const auto stalled = [&] { return budget.waiting() > 0 && budget.inUse() == budget.largestLease(); };
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (ended < static_cast<int>(small.size()) && !stalled() && std::chrono::steady_clock::now() < guard) {
    std::this_thread::yield();
  }
  EXPECT_EQ(pictured.load(), static_cast<int>(small.size()));
  EXPECT_TRUE(turning);

  held.letGo();
  rotating->join();
  EXPECT_TRUE(turned);
  const auto edit = harness_.library->currentEdit("large.png");
  ASSERT_TRUE(edit);
  const base::UniqueFd rendered(::open(edit->renderedFile.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(detail::decoderPixelSize(rendered.get()), (std::pair<std::int64_t, std::int64_t>{1000, 1200}));
  EXPECT_TRUE(decodeLines().empty());
}

TEST_F(DecodeClaimTest, FilesFarShorterThanTheirClaimAreRefusedBeforeAnyDecode) {
  // Claims of 22,000 x 22,000 over the data of 64 x 48, whatever scan comes first: the first
  // scan's own blocks are paid for (zero bytes added to its data), the other components' DC is
  // not. Each claim's decode fits the budget alone.
  const auto claim = [](const testkit::ScriptedJpeg& shape, std::size_t firstScanBytes) {
    return testkit::withScanDataAdded(testkit::withFrameSize(testkit::scriptedJpeg(shape), 22000, 22000), 0,
                                      firstScanBytes);
  };
  const std::pair<const char*, testkit::Bytes> claims[] = {
      {"progressive 4-2-0 claiming 22000.jpg", testkit::progressiveJpegClaimingSize(22000, 22000, true)},
      {"baseline claiming 20000.jpg", testkit::jpegClaimingSize(20000, 20000)},
      {"progressive claim without its DC scan.jpg",
       testkit::withoutScan(testkit::progressiveJpegClaimingSize(22000, 22000, true), 0)},
      {"chroma DC first.jpg", claim({.lumaSampling = 2, .scans = dcFirstThenAc({1, 2, 0})}, 240'000)},
      {"luma sampled 4x4, chroma DC first.jpg", claim({.lumaSampling = 4, .scans = dcFirstThenAc({2, 1, 0})}, 60'000)},
      {"sequential, chroma scan first.jpg", claim({.lumaSampling = 2, .scans = componentPerScan({1, 0, 2})}, 240'000)},
      {"claiming 22000.gif", testkit::gifClaimingSize(22000, 22000)},
      {"claiming 8000.gif", testkit::gifClaimingSize(8000, 8000)},
      // The first 15 KB of the data of a whole flat picture of 12,000 x 12,000 in two colours
      // (55 KB).
      {"start of a flat 12000.gif", flatGif(12000, 12000, 1, 0, 15'000)},
      {"claiming 20000.png", testkit::pngClaimingSize(20000, 20000)},
  };
  for (const auto& [name, bytes] : claims) add(name, bytes);
  // The same progressive claim with a long trailer after its image: what follows the first scan
  // is not its data.
  auto trailed = testkit::progressiveJpegClaimingSize(22000, 22000, true);
  trailed.resize(trailed.size() + 4'000'000, 0x55);
  add("claim with a trailer.jpg", trailed);
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  std::size_t lines = 0;
  const auto refusedBeforeTheBudget = [&](const std::string& name) {
    // The whole budget is held: a decode that asked for any of it would wait.
    const auto outcome = decodeBeside(detail::kDecodeBudgetBytes, [&] {
      return decoder.thumbnail(name, 100, {}).has_value() || decoder.fullImage(name, {}).has_value();
    });
    EXPECT_FALSE(outcome.waited) << name;
    EXPECT_FALSE(outcome.pictured) << name;
    lines += 2;
    ASSERT_EQ(decodeLines().size(), lines) << name;
    EXPECT_NE(decodeLines().back().message.find(name), std::string::npos) << decodeLines().back().message;
    EXPECT_NE(decodeLines().back().message.find("take at least"), std::string::npos) << decodeLines().back().message;
  };
  for (const auto& [name, bytes] : claims) refusedBeforeTheBudget(name);
  refusedBeforeTheBudget("claim with a trailer.jpg");
  // The rotation and the export preview refuse them as well.
  PhotoRotationService rotation(*harness_.library, {.applicationIdentifier = "app.orvale.Orvale"});
  for (const auto& [name, bytes] : claims) {
    EXPECT_THROW(rotation.rotate(name, 1), PhotoRotationError) << name;
    EXPECT_EQ(decodeLines().size(), ++lines) << name;
    EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData, std::nullopt)
        << name;
  }
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST_F(DecodeClaimTest, FlatPicturesNearTheFloorOfTheirCodecAndLargePhotographsKeepTheirPictures) {
  // One flat colour is the shortest encoding a writer makes of a picture: each of these lies
  // within a small factor of its codec's floor, and still decodes.
  struct Case {
    const char* name;
    const char* suffix;
    double mostAboveFloor;  // file data / floor
  };
  const Case cases[] = {
      {"progressive 4-2-0.jpg", ".jpg[interlace,optimize_coding]", 1.1},
      {"progressive 4-4-4.jpg", ".jpg[interlace,subsample_mode=off]", 1.1},
      {"baseline optimised.jpg", ".jpg[optimize_coding]", 2.5},
      {"baseline.jpg", ".jpg", 6},
      {"flat.png", ".png[compression=9]", 2},
      {"flat interlaced.png", ".png[interlace,compression=9]", 2},
      {"one bit.png", ".png[bitdepth=1,compression=9]", 2},
      {"flat.gif", ".gif", 3},
  };
  for (const auto& c : cases) {
    const auto bytes = testkit::encodedPicture(2000, 1500, true, c.suffix);
    ASSERT_TRUE(bytes) << c.name;
    const auto file = detail::pictureFileOf(*bytes);
    ASSERT_TRUE(file.floor) << c.name;
    EXPECT_GE(file.floor->dataBytes, file.floor->shortestBytes) << c.name;
    EXPECT_LT(static_cast<double>(file.floor->dataBytes), c.mostAboveFloor * file.floor->shortestBytes) << c.name;
    add(c.name, *bytes);
  }
  // Writers may code each component's DC in a scan of its own, in any order, at any sampling:
  // flat pictures code each block's DC in one bit, the floor itself.
  struct ScriptedCase {
    const char* name;
    testkit::ScriptedJpeg shape;
    double mostAboveFloor;  // file / floor
  };
  const ScriptedCase scripted[] = {
      {"chroma DC first.jpg", {2000, 1500, 2, true, dcFirstThenAc({1, 2, 0})}, 1.1},
      {"luma sampled 4x4, chroma DC first.jpg", {2000, 1500, 4, true, dcFirstThenAc({2, 1, 0})}, 1.1},
      {"luma DC first.jpg", {2000, 1500, 2, true, dcFirstThenAc({0, 1, 2})}, 1.1},
      // A bit for each block's DC and one for its end of block.
      {"sequential, chroma scan first.jpg", {2000, 1500, 2, true, componentPerScan({1, 0, 2})}, 2.1},
  };
  for (const auto& c : scripted) {
    const auto bytes = testkit::scriptedJpeg(c.shape);
    const auto file = detail::pictureFileOf(bytes);
    ASSERT_TRUE(file.floor) << c.name;
    EXPECT_FALSE(file.floor->unfillable()) << c.name;
    // Besides the scans' data, some 400 bytes of headers and tables.
    EXPECT_LT(static_cast<double>(bytes.size()),
              c.mostAboveFloor * static_cast<double>(file.floor->shortestBytes) + 500)
        << c.name;
    add(c.name, bytes);
  }
  // GIF data as short as LZW codes it, with and without frequent resets of the code table, at
  // sizes whose codes reach 12 bits; the largest a picture of a 12,000-pixel square.
  struct GifCase {
    const char* name;
    int edge;
    int colourBits;
    int resetEvery;
  };
  const GifCase gifs[] = {
      {"shortest flat.gif", 3000, 1, 0},
      {"shortest flat in 256 colours.gif", 3000, 8, 0},
      {"flat resetting its table often.gif", 3000, 1, 300},
      {"shortest flat 12000.gif", 12000, 1, 0},
  };
  for (const auto& g : gifs) {
    const auto bytes = flatGif(g.edge, g.edge, g.colourBits, g.resetEvery);
    const auto file = detail::pictureFileOf(bytes);
    ASSERT_TRUE(file.floor) << g.name;
    EXPECT_FALSE(file.floor->unfillable()) << g.name;
    if (g.resetEvery == 0) {
      EXPECT_LT(static_cast<double>(bytes.size()), 1.1 * static_cast<double>(file.floor->shortestBytes) + 1000)
          << g.name;
    }
    if (g.edge < 12000) add(g.name, bytes);
  }
  // Arithmetic coding spends far less than a bit on a block like the one before: no floor holds.
  const auto arithmetic = testkit::flatArithmeticJpeg(2000, 1500);
  ASSERT_TRUE(arithmetic);
  EXPECT_LT(arithmetic->size(), 250u * 188 / 8);
  EXPECT_FALSE(detail::pictureFileOf(*arithmetic).floor);
  add("arithmetic.jpg", *arithmetic);
  // A 48-megapixel progressive photograph, and a whole picture with a long trailer after it.
  add("48 MP.jpg", testkit::progressiveJpeg(8000, 6000, true));
  auto trailed = testkit::progressiveJpeg(640, 480, true);
  trailed.resize(trailed.size() + 4'000'000, 0);
  add("trailer.jpg", trailed);
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  for (const auto& c : cases) EXPECT_TRUE(decoder.thumbnail(c.name, 100, {})) << c.name;
  for (const auto& c : scripted) EXPECT_TRUE(decoder.thumbnail(c.name, 100, {})) << c.name;
  for (const auto& g : gifs) {
    if (g.edge >= 12000) continue;
    // Whole and flat: a code read at another width than it was written would scatter colours.
    const auto image = decoder.fullImage(g.name, {});
    ASSERT_TRUE(image) << g.name;
    EXPECT_EQ(image->width, g.edge) << g.name;
    // Every pixel as the first: each byte as the one a pixel before it. (A loop over the bytes in
    // this unoptimised test code took a fifth of the test's time.)
    const auto& pixels = image->pixels;
    EXPECT_EQ(std::memcmp(pixels.data() + 4, pixels.data(), pixels.size() - 4), 0) << g.name;
  }
  EXPECT_TRUE(decoder.thumbnail("arithmetic.jpg", 100, {}));
  EXPECT_TRUE(decoder.thumbnail("48 MP.jpg", 100, {}));
  EXPECT_TRUE(decoder.thumbnail("trailer.jpg", 100, {}));
  EXPECT_TRUE(decoder.fullImage("trailer.jpg", {}));
  EXPECT_TRUE(decodeLines().empty());
}

// The JPEG with the spectral selection and successive approximation fields of every scan header
// replaced.
testkit::Bytes withScanFields(testkit::Bytes jpeg, std::uint8_t start, std::uint8_t end, std::uint8_t approximation) {
  for (std::size_t at = 2; at + 4 < jpeg.size();) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xDA) {
      const std::size_t fields = at + 5 + 2 * std::size_t{jpeg[at + 4]};
      jpeg[fields] = start;
      jpeg[fields + 1] = end;
      jpeg[fields + 2] = approximation;
      // Past the scan's data, to the next marker that is not a stuffed byte or a restart.
      for (at += 2 + length; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7)) break;
      }
      continue;
    }
    if (jpeg[at + 1] == 0xD9) break;
    at += 2 + length;
  }
  return jpeg;
}

TEST_F(DecodeClaimTest, SequentialScansWithOddFieldsPayForTheirComponents) {
  // A sequential decoder codes every coefficient of a scan's components, whatever its header says
  // of spectral selection and successive approximation (some writers leave those fields zero, or
  // fill them): libjpeg warns and decodes the picture whole.
  const auto sequential = testkit::scriptedJpeg({640, 480, 2, false, componentPerScan({1, 0, 2})});
  struct Case {
    const char* name;
    std::uint8_t start, end, approximation;
  };
  const Case cases[] = {
      {"all zero.jpg", 0, 0, 0},
      {"from the first AC coefficient.jpg", 1, 63, 0},
      {"refining a bit.jpg", 0, 63, 0x10},
      {"AC refinement.jpg", 5, 63, 0x21},
  };
  for (const auto& c : cases) {
    const auto bytes = withScanFields(sequential, c.start, c.end, c.approximation);
    const auto file = detail::pictureFileOf(bytes);
    ASSERT_TRUE(file.floor) << c.name;
    EXPECT_FALSE(file.floor->unfillable()) << c.name;
    add(c.name, bytes);
  }
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  for (const auto& c : cases) EXPECT_TRUE(decoder.thumbnail(c.name, 100, {})) << c.name;
  EXPECT_TRUE(decodeLines().empty());
}

TEST_F(DecodeClaimTest, OnlyTheListedFormatsAreDecodedWhateverTheFileIsNamed) {
  const auto embedded = testkit::encodedPicture(3000, 3000, true, ".png[compression=9]");
  ASSERT_TRUE(embedded);
  const std::pair<const char*, std::optional<testkit::Bytes>> others[] = {
      {"drawing embedding a large picture.gif", drawingEmbedding(*embedded)},
      {"document.tif", document()},
      {"portable pixels.webp", textBytes("P6\n64 64\n255\n" + std::string(64 * 64 * 3, '\x80'))},
      {"scientific.heic", scientificImage()},
      {"matrix.gif", textBytes("3 2\n1 2 3\n4 5 6\n")},
      {"radiance.gif", textBytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + std::string(16, '\x80'))},
      {"own format.tif", libraryFormat(harness_.temp.path())},
      {"jpeg 2000.webp", testkit::encodedPicture(64, 64, true, ".jp2")},
      {"jpeg xl.heic", testkit::encodedPicture(64, 64, true, ".jxl")},
  };
  for (const auto& [name, bytes] : others) {
    if (bytes) add(name, *bytes);
  }
  // The bytes decide the format: a listed format under another name is still a picture.
  const std::pair<const char*, std::optional<testkit::Bytes>> listed[] = {
      {"photo.jpg", testkit::plainJpeg(640, 480)},
      {"picture.png", testkit::encodedPicture(640, 480, false, ".png")},
      {"animation.gif", testkit::encodedPicture(640, 480, false, ".gif")},
      {"scan.tif", testkit::encodedPicture(640, 480, false, ".tif[compression=deflate]")},
      {"picture.webp", testkit::encodedPicture(640, 480, false, ".webp")},
      {"phone.heic", testkit::heicBytes(640, 480)},
      {"portable network picture.webp", testkit::encodedPicture(640, 480, false, ".png")},
  };
  for (const auto& [name, bytes] : listed) {
    if (bytes) add(name, *bytes);
  }
  harness_.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  const auto indexLines = harness_.log->linesIn(detail::kIndexLogCategory);
  for (const auto& [name, bytes] : others) {
    if (!bytes) continue;  // no such encoder on this machine
    // The whole budget is held: a decode that asked for any of it would wait, and none may.
    const auto outcome = decodeBeside(detail::kDecodeBudgetBytes, [&, name = std::string(name)] {
      return decoder.thumbnail(name, 100, {}).has_value() || decoder.fullImage(name, {}).has_value() ||
             ProvenanceExtractor::extract(*bytes, name, name, std::nullopt, std::nullopt).thumbnailData.has_value();
    });
    EXPECT_FALSE(outcome.waited) << name;
    EXPECT_FALSE(outcome.pictured) << name;
    // The index skips it as a picture it cannot read.
    EXPECT_TRUE(std::any_of(indexLines.begin(), indexLines.end(), [&](const auto& line) {
      return line.message.find("Skipped " + std::string(name) + ": ") != std::string::npos;
    })) << name;
  }
  for (const auto& [name, bytes] : listed) {
    if (!bytes) continue;  // no HEIF encoder on this machine
    EXPECT_TRUE(decoder.thumbnail(name, 100, {})) << name;
    EXPECT_TRUE(decoder.fullImage(name, {})) << name;
    EXPECT_TRUE(ProvenanceExtractor::extract(*bytes, name, name, std::nullopt, std::nullopt).thumbnailData) << name;
  }
  EXPECT_EQ(sharedDecodeBudget().inUse(), 0);
}

TEST(PictureHeaderTest, HeadersTellTheFormatAndHowItsLoaderReadsIt) {
  using detail::PictureFormat;
  struct Case {
    const char* suffix;
    PictureFormat format;
    bool interlaced;
    std::int64_t pieceRows;
    std::int64_t pieceWidth;
  };
  const auto strips = *testkit::encodedPicture(300, 200, false, ".tif");
  const Case cases[] = {
      {".png", PictureFormat::png, false, 0, 0},
      {".png[interlace]", PictureFormat::png, true, 0, 0},
      {".gif", PictureFormat::gif, false, 0, 0},
      {".webp", PictureFormat::webp, false, 0, 0},
      {".webp[lossless]", PictureFormat::webp, false, 0, 0},
      {".tif", PictureFormat::tiff, false, 128, 300},
      {".tif[compression=deflate]", PictureFormat::tiff, false, 128, 300},
      {".tif[tile_height=200]", PictureFormat::tiff, false, 0, 0},
      {".tif[compression=deflate,tile_height=200]", PictureFormat::tiff, false, 0, 0},
      {".tif[tile,tile_width=256,tile_height=64]", PictureFormat::tiff, false, 64, 512},
      {".tif[tile,tile_width=256,tile_height=64,bigtiff]", PictureFormat::tiff, false, 64, 512},
      {".jpg", PictureFormat::jpeg, false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto bytes = testkit::encodedPicture(300, 200, false, c.suffix);
    ASSERT_TRUE(bytes) << c.suffix;
    const auto file = detail::pictureFileOf(*bytes);
    EXPECT_EQ(file.format, c.format) << c.suffix;
    EXPECT_EQ(file.layout.interlaced, c.interlaced) << c.suffix;
    EXPECT_EQ(file.layout.pieceRows, std::min<std::int64_t>(c.pieceRows, 200)) << c.suffix;
    EXPECT_EQ(file.layout.pieceWidth, c.pieceWidth) << c.suffix;
  }
  if (const auto heic = testkit::heicBytes(64, 48)) {
    EXPECT_EQ(detail::pictureFileOf(*heic).format, PictureFormat::heif);
  }
  // Strips as libtiff writes them: a strip of more than 128 rows of interleaved samples is read a
  // row at a time, its compressed bytes whole; separate planes and shorter strips are read whole.
  struct Layout {
    const char* options;
    std::int64_t pieceRows;
    std::int64_t pieceWidth;
    bool readsCompressedStrip;
  };
  const Layout layouts[] = {
      {"-r 200", 0, 0, false},
      {"-r 129", 0, 0, false},
      {"-c zip -r 200", 0, 0, true},
      {"-c lzw -r 150", 0, 0, true},
      {"-r 128", 128, 300, false},
      {"-c zip -r 64", 64, 300, false},
      {"-p separate -r 200", 200, 300, false},
      {"-p separate -r 150", 150, 300, false},
      {"-p separate -c zip -r 200", 200, 300, false},
      {"-p separate -r 8", 8, 300, false},
      // YCbCr samples, as a JPEG-compressed TIFF holds them: decoded a whole strip at a time.
      {"-c jpeg -r 200", 200, 300, false},
      {"-c jpeg -r 64", 64, 300, false},
      {"-t -w 64 -l 32", 32, 320, false},
  };
  for (const auto& c : layouts) {
    const auto bytes = testkit::tiffCopy(strips, c.options);
    const auto file = detail::pictureFileOf(bytes);
    EXPECT_EQ(file.layout.pieceRows, c.pieceRows) << c.options;
    EXPECT_EQ(file.layout.pieceWidth, c.pieceWidth) << c.options;
    EXPECT_EQ(file.layout.readBytes > 0, c.readsCompressedStrip) << c.options;
    EXPECT_LE(file.layout.readBytes, static_cast<std::int64_t>(bytes.size())) << c.options;
  }
}

TEST(PictureHeaderTest, AFloorPastWhat64BitsCountStopsAtTheirLimit) {
  // 2,147,483,647 rows of as many 8-bit RGB pixels, each row a filter byte and 6.4 GB. The PNG
  // loader refuses such a header itself, so only the floor's own arithmetic is at stake.
  const auto file = detail::pictureFileOf(testkit::pngClaimingSize(2147483647, 2147483647));
  ASSERT_TRUE(file.floor);
  EXPECT_EQ(file.floor->shortestBytes, std::numeric_limits<std::int64_t>::max() / 1032);
  EXPECT_TRUE(file.floor->unfillable());
}

TEST(DecodeEstimateTest, EachLoaderIsCountedAtLeastWhatItWasMeasuredToHold) {
  // Peak resident memory of a thumbnail (whose result is small) above the process's own, measured
  // with the image library of this system on noise pictures of 4,000 x 4,000 and 8,000 x 8,000
  // pixels, three bands.
  struct Case {
    const char* name;
    detail::PictureFormat format;
    detail::PictureLayout layout;
    std::int64_t edge;
    std::int64_t bands;
    double measuredMiB;
    bool streams;             // counted below the decoded picture's own size
    std::int64_t height = 0;  // 0 for a square
  };
  using detail::PictureFormat;
  const Case cases[] = {
      {"PNG", PictureFormat::png, {}, 4000, 3, 17.0, true},
      {"PNG", PictureFormat::png, {}, 8000, 3, 32.6, true},
      {"uncompressed TIFF in one strip", PictureFormat::tiff, {}, 4000, 3, 16.9, true},
      {"TIFF in strips", PictureFormat::tiff, {}, 8000, 3, 35.4, true},
      {"TIFF in deflated strips of 64 rows", PictureFormat::tiff, {false, 64, 4000}, 4000, 3, 17.7, true},
      {"TIFF in tiles of 256", PictureFormat::tiff, {false, 256, 4096}, 4000, 3, 17.2, true},
      // Rewritten by tiffcp: one strip (of 128 rows or more: read row by row), its noise deflated
      // into 86.7 MB read whole; separate planes in one strip, read whole and interleaved.
      {"TIFF in one strip", PictureFormat::tiff, {}, 8000, 3, 35.0, true},
      {"TIFF in one deflated strip", PictureFormat::tiff, {false, 0, 0, 86'700'000}, 8000, 3, 117.5, true},
      {"TIFF in planes of one strip", PictureFormat::tiff, {false, 3000, 4000}, 4000, 3, 71.4, false, 3000},
      {"TIFF in planes of one strip", PictureFormat::tiff, {false, 8000, 8000}, 8000, 3, 328.7, false},
      {"TIFF in planes of 128 rows", PictureFormat::tiff, {false, 128, 8000}, 8000, 3, 36.5, true},
      // A flat picture in one deflated strip of 1.17 MB, whose thumbnail must be kept.
      {"flat TIFF in one deflated strip", PictureFormat::tiff, {false, 0, 0, 1'166'586}, 20000, 3, 82.8, true},
      {"interlaced PNG", PictureFormat::png, {true}, 4000, 3, 56.9, false},
      {"interlaced PNG", PictureFormat::png, {true}, 8000, 3, 203.6, false},
      {"GIF", PictureFormat::gif, {}, 4000, 4, 143.1, false},
      {"GIF", PictureFormat::gif, {}, 8000, 4, 444.7, false},
      {"lossless WebP", PictureFormat::webp, {}, 4000, 3, 75.7, false},
      {"lossless WebP", PictureFormat::webp, {}, 8000, 3, 301.7, false},
      // Its full image, less the 3 bytes a pixel of the result.
      {"lossy WebP, full size", PictureFormat::webp, {}, 8000, 3, 514.1 - 183.1, false},
      {"HEIF", PictureFormat::heif, {}, 4000, 3, 154.7, false},
      {"HEIF", PictureFormat::heif, {}, 8000, 3, 552.4, false},
      // A flat interlaced PNG of 1.17 MB, at 1,222 MB a thumbnail.
      {"interlaced PNG", PictureFormat::png, {true}, 20000, 3, 1222e6 / 1048576, false},
  };
  for (const auto& c : cases) {
    const std::int64_t height = c.height > 0 ? c.height : c.edge;
    const std::int64_t counted = detail::decoderBytes(c.format, std::nullopt, c.layout, {c.edge, height, c.bands, 1});
    EXPECT_GE(static_cast<double>(counted), c.measuredMiB * 1048576) << c.name << " " << c.edge;
    EXPECT_EQ(counted < c.edge * height * c.bands, c.streams) << c.name << " " << c.edge;
  }
  // That PNG is a whole picture, and its thumbnail fits the budget alone; so does the TIFF's.
  EXPECT_LE(detail::decoderBytes(PictureFormat::png, std::nullopt, {true}, {20000, 20000, 3, 1}),
            detail::kDecodeBudgetBytes);
  EXPECT_LE(detail::decoderBytes(PictureFormat::tiff, std::nullopt, {false, 0, 0, 1'166'586}, {20000, 20000, 3, 1}),
            detail::kDecodeBudgetBytes / 8);
}

TEST(ShortestLzwTest, CountsCodesThatGrowByAPixelUntilTheTableIsFullAtTheWidthTheyAreRead) {
  struct Case {
    std::int64_t pixels;
    int codeBits;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {1, 9, 1},                     // one code of 9 bits: its whole byte is not needed
      {2 + 3 + 4, 8, 3},             // codes of 2, 3 and 4 pixels
      {8'390'655, 12, 6142},         // 4,095 codes fill the table: 2 + 3 + ... + 4,096 pixels
      {8'390'655 + 4096, 12, 6144},  // then 4,096 pixels a code
      // Codes of 3 bits widen to 12: 3 codes of 3 bits, 8 of 4, 16 of 5, ... and 2,052 of 12.
      {8'390'655, 3, 5637},
      {22000LL * 22000, 3, 179'811},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::shortestLzwBytes(c.pixels, c.codeBits), c.bytes) << c.pixels;
}

}  // namespace
}  // namespace orvale::photos::test
