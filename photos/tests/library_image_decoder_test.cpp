#include <gtest/gtest.h>
#include <vips/vips.h>

#include <vips/vector.h>  // needs vips.h before it

#include <algorithm>

#include "../src/decode_budget.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/thumbnails.hpp"

namespace orvale::photos::test {
namespace {

using testkit::Corner;

// The first band's mean over one quadrant of an RGBA picture, and whether every alpha is opaque.
double quadrantMean(const RGBAImage& image, Corner quadrant) {
  const int64_t halfWidth = image.width / 2, halfHeight = image.height / 2;
  const int64_t left = (quadrant == Corner::topLeft || quadrant == Corner::bottomLeft) ? 0 : image.width - halfWidth;
  const int64_t top = (quadrant == Corner::topLeft || quadrant == Corner::topRight) ? 0 : image.height - halfHeight;
  double sum = 0;
  for (int64_t y = top; y < top + halfHeight; ++y)
    for (int64_t x = left; x < left + halfWidth; ++x)
      sum += image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
  return sum / static_cast<double>(halfWidth * halfHeight);
}

bool opaque(const RGBAImage& image) {
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return false;
  return true;
}

class LibraryImageDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Upright 96 x 64 with a white top-left quadrant, stored turned a quarter (orientation 6).
    testkit::JpegFixture turned;
    turned.orientation = 6;
    testkit::writeFile(harness_.root / "turned.jpg",
                       testkit::withExif(testkit::quadrantJpeg(64, 96, Corner::bottomLeft), turned));
    testkit::writeFile(harness_.root / "picture.png", *testkit::reencoded(testkit::plainJpeg(80, 60), "png"));
    harness_.video("clip.mov", utc(2024, 5, 1, 12));
    harness_.open().ensureCurrent();
    // Damaged after it was indexed (the index may or may not have noticed yet).
    testkit::writeFile(harness_.root / "damaged.jpg", testkit::plainJpeg(64, 48));
    harness_.library->rescan();
    testkit::writeFile(harness_.root / "damaged.jpg", testkit::Bytes(200, 0x42));
  }
  LibraryHarness harness_;
  std::unique_ptr<ThumbnailLoader> loader_;
  ThumbnailLoader& loader() {
    if (!loader_) loader_ = std::make_unique<ThumbnailLoader>(std::make_shared<LibraryImageDecoder>(*harness_.library));
    return *loader_;
  }
};

TEST_F(LibraryImageDecoderTest, ThumbnailsAreUprightSquaresThatFillTheirEdge) {
  auto thumbnail = loader().loadThumbnail("turned.jpg", 50);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->width, 100);
  EXPECT_EQ(thumbnail->height, 100);
  ASSERT_EQ(thumbnail->pixels.size(), 100u * 100 * 4);
  EXPECT_TRUE(opaque(*thumbnail));
  // The centre square of the upright picture: its white quarter lies top left.
  EXPECT_GT(quadrantMean(*thumbnail, Corner::topLeft), 200);
  EXPECT_LT(quadrantMean(*thumbnail, Corner::topRight), 50);
  EXPECT_LT(quadrantMean(*thumbnail, Corner::bottomLeft), 50);

  for (const char* identifier : {"picture.png", "clip.mov"}) {
    auto other = loader().loadThumbnail(identifier, 30);
    ASSERT_NE(other, nullptr) << identifier;
    EXPECT_EQ(other->width, 60);
    EXPECT_EQ(other->height, 60);
    EXPECT_EQ(other->pixels.size(), 60u * 60 * 4);
    EXPECT_TRUE(opaque(*other));
  }
}

TEST_F(LibraryImageDecoderTest, DecodesLeaveOffTheCodeGeneratorThatConcurrentPipelinesCorrupt) {
  // Eight decodes build and drop pipelines at once; the code generator behind libvips' vector
  // paths corrupts its list of generated code (and the heap) when two threads free code together,
  // which crashed thumbnail runs now and then, mostly as they ended.
  ASSERT_NE(loader().loadThumbnail("turned.jpg", 50), nullptr);
  EXPECT_FALSE(vips_vector_isenabled());
}

TEST_F(LibraryImageDecoderTest, FullImagesAreUprightAtTheirOwnSize) {
  auto full = loader().loadFullImage("turned.jpg");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->width, 96);
  EXPECT_EQ(full->height, 64);
  EXPECT_GT(quadrantMean(*full, Corner::topLeft), 200);
  EXPECT_LT(quadrantMean(*full, Corner::bottomRight), 50);

  auto frame = loader().loadFullImage("clip.mov");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 64);
  EXPECT_EQ(frame->height, 48);
}

TEST_F(LibraryImageDecoderTest, VideosAreShownAsTheirDisplayRotationTurnsThem) {
  // A phone held upright: landscape frames (bright top left as stored) and a quarter turn.
  testkit::VideoFixture portrait;
  portrait.width = 64;
  portrait.height = 48;
  portrait.displayRotation = 90;
  testkit::writeVideo(harness_.root / "portrait.mov", portrait);
  harness_.library->ensureCurrent();
  auto indexed = harness_.library->index().find("portrait.mov");
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->pixelWidth, 48);
  EXPECT_EQ(indexed->pixelHeight, 64);

  auto full = loader().loadFullImage("portrait.mov");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->width, 48);
  EXPECT_EQ(full->height, 64);
  EXPECT_GT(quadrantMean(*full, Corner::topRight), 200);
  EXPECT_LT(quadrantMean(*full, Corner::topLeft), 100);
  EXPECT_LT(quadrantMean(*full, Corner::bottomRight), 100);
  auto thumbnail = loader().loadThumbnail("portrait.mov", 20);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_GT(quadrantMean(*thumbnail, Corner::topRight), 200);
  EXPECT_LT(quadrantMean(*thumbnail, Corner::topLeft), 100);
}

TEST_F(LibraryImageDecoderTest, ShowsTheRenderedEditOfAnEditedPhotograph) {
  // The edit turned the picture: its white quarter now lies top right.
  harness_.edit("turned.jpg", testkit::quadrantJpeg(96, 64, Corner::topRight), "image/jpeg");

  auto thumbnail = loader().loadThumbnail("turned.jpg", 50);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_GT(quadrantMean(*thumbnail, Corner::topRight), 200);
  EXPECT_LT(quadrantMean(*thumbnail, Corner::topLeft), 50);
  auto full = loader().loadFullImage("turned.jpg");
  ASSERT_NE(full, nullptr);
  EXPECT_GT(quadrantMean(*full, Corner::topRight), 200);
  // Unedited assets go as before.
  EXPECT_NE(loader().loadThumbnail("picture.png", 50), nullptr);
}

TEST_F(LibraryImageDecoderTest, AHeaderClaimingBillionsOfPixelsFailsAtOnceInBoundedMemory) {
  testkit::writeFile(harness_.root / "bomb.jpg", testkit::jpegClaimingSize(65500, 65500));
  harness_.library->ensureCurrent();
  ASSERT_EQ(harness_.library->index().find("bomb.jpg")->pixelWidth, 65500);

  LibraryImageDecoder decoder(*harness_.library);
  // With the whole decode budget held, a decode that went past the header would wait for it: the
  // watch then stops it, and the refusal was not the header's.
  const auto held = detail::sharedDecodeBudget().admit(detail::kDecodeBudgetBytes, {});
  ASSERT_TRUE(held);
  std::stop_source wentPastTheHeader;
  std::jthread watch([&](std::stop_token done) {
    while (!done.stop_requested() && detail::sharedDecodeBudget().waiting() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done.stop_requested()) wentPastTheHeader.request_stop();
  });
  {
    // The full image alone would take 17 GB, and a thumbnail seconds of decoding.
    AddressSpaceLimit limit(1ull << 30);
    EXPECT_EQ(decoder.fullImage("bomb.jpg", wentPastTheHeader.get_token()), std::nullopt);
    EXPECT_EQ(decoder.thumbnail("bomb.jpg", 100, wentPastTheHeader.get_token()), std::nullopt);
  }
  watch.request_stop();
  watch.join();
  EXPECT_FALSE(wentPastTheHeader.stop_requested()) << "a decode went past the header's claim";
}

TEST_F(LibraryImageDecoderTest, AProgressiveHeaderClaimingMoreThanTheDecodeBudgetGivesNoPictureAndOneLogLine) {
  // A few kilobytes whose progressive frame claims 22,360 x 22,360 pixels with full-resolution
  // colour: within the pixel cap, but libjpeg would keep 3 GB of coefficients to decode it.
  testkit::writeFile(harness_.root / "claims.jpg", testkit::progressiveJpegClaimingSize(22360, 22360));
  // Whole progressive photographs, with and without subsampled colour, keep every picture.
  testkit::writeFile(harness_.root / "progressive.jpg", testkit::progressiveJpeg(1200, 900, false));
  testkit::writeFile(harness_.root / "progressive 4-2-0.jpg", testkit::progressiveJpeg(1200, 900, true));
  harness_.library->ensureCurrent();
  ASSERT_EQ(harness_.library->index().find("claims.jpg")->pixelWidth, 22360);

  LibraryImageDecoder decoder(*harness_.library);
  const auto decodeLines = [&] { return harness_.log->linesIn(detail::kDecodeLogCategory); };
  for (const char* name : {"progressive.jpg", "progressive 4-2-0.jpg"}) {
    const auto thumbnail = decoder.thumbnail(name, 100, {});
    ASSERT_TRUE(thumbnail) << name;
    EXPECT_EQ(thumbnail->width, 100) << name;
    const auto full = decoder.fullImage(name, {});
    ASSERT_TRUE(full) << name;
    EXPECT_EQ(full->width, 1200) << name;
    EXPECT_TRUE(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData) << name;
  }
  EXPECT_TRUE(decodeLines().empty());

  EXPECT_EQ(decoder.thumbnail("claims.jpg", 100, {}), std::nullopt);
  ASSERT_EQ(decodeLines().size(), 1u);
  EXPECT_NE(decodeLines()[0].message.find("claims.jpg"), std::string::npos) << decodeLines()[0].message;
  EXPECT_EQ(decoder.fullImage("claims.jpg", {}), std::nullopt);
  EXPECT_EQ(decodeLines().size(), 2u);
  EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, "claims.jpg").record.thumbnailData, std::nullopt);
  // Nothing of the shared budget is kept by a refusal.
  EXPECT_EQ(detail::sharedDecodeBudget().inUse(), 0);
}

TEST_F(LibraryImageDecoderTest, AFileCutShortAfterItWasIndexedGivesNoGreyPicture) {
  // Reached through a link into a hidden folder, which the library does not watch: the index
  // keeps the file as it was when whole.
  auto whole = testkit::plainJpeg(640, 480);
  testkit::writeFile(harness_.root / ".kept" / "cut later.jpg", whole);
  std::filesystem::create_symlink(".kept/cut later.jpg", harness_.root / "cut later.jpg");
  harness_.library->ensureCurrent();
  ASSERT_TRUE(harness_.library->index().find("cut later.jpg"));
  whole.resize(whole.size() / 2);
  testkit::writeFile(harness_.root / ".kept" / "cut later.jpg", whole);
  EXPECT_EQ(loader().loadThumbnail("cut later.jpg", 50), nullptr);
  EXPECT_EQ(loader().loadFullImage("cut later.jpg"), nullptr);
}

TEST_F(LibraryImageDecoderTest, AFileEmptiedOrShortenedAfterItWasIndexedFailsItsDecode) {
  // Reached through links into a hidden folder, which the library does not watch: the index keeps
  // the files as they were when whole.
  const auto whole = testkit::plainJpeg(64, 48);
  const size_t lengths[] = {0, 1, 12};
  for (size_t length : lengths) {
    const auto name = "shortened to " + std::to_string(length) + ".jpg";
    testkit::writeFile(harness_.root / ".kept" / name, whole);
    std::filesystem::create_symlink(".kept/" + name, harness_.root / name);
  }
  harness_.library->ensureCurrent();
  LibraryImageDecoder decoder(*harness_.library);
  for (size_t length : lengths) {
    const auto name = "shortened to " + std::to_string(length) + ".jpg";
    ASSERT_TRUE(harness_.library->index().find(name)) << name;
    testkit::writeFile(harness_.root / ".kept" / name, std::span(whole).first(length));
    EXPECT_EQ(decoder.thumbnail(name, 50, {}), std::nullopt) << name;
    EXPECT_EQ(decoder.fullImage(name, {}), std::nullopt) << name;
    EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData, std::nullopt);
  }
}

TEST_F(LibraryImageDecoderTest, ImageDataThatEndsEarlyGivesNoGreyPicture) {
  // A few kilobytes of scan data under a header that claims far more pixels (all within the
  // cap): the data reaches its end-of-image marker long before the picture is complete. The
  // file's structure is whole, so the index keeps it.
  const std::pair<int, int> claims[] = {{20000, 20000}, {22000, 22000}, {65500, 90}};
  for (const auto& [width, height] : claims) {
    testkit::writeFile(harness_.root / ("claims " + std::to_string(width) + "x" + std::to_string(height) + ".jpg"),
                       testkit::jpegClaimingSize(width, height));
  }
  // A real photograph of a few megapixels still decodes whole.
  testkit::writeFile(harness_.root / "large.jpg", testkit::plainJpeg(2000, 1500));
  harness_.library->ensureCurrent();

  LibraryImageDecoder decoder(*harness_.library);
  for (const auto& [width, height] : claims) {
    const auto name = "claims " + std::to_string(width) + "x" + std::to_string(height) + ".jpg";
    ASSERT_EQ(harness_.library->index().find(name)->pixelWidth, width) << name;
    EXPECT_EQ(decoder.thumbnail(name, 100, {}), std::nullopt) << name;
    EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData, std::nullopt)
        << name;
  }
  // The full image of the thin one (a full image of the square ones fills a screen-sized buffer
  // before its decode can fail, which only makes the test slow).
  EXPECT_EQ(decoder.fullImage("claims 65500x90.jpg", {}), std::nullopt);
  auto thumbnail = decoder.thumbnail("large.jpg", 100, {});
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->width, 100);
  auto full = decoder.fullImage("large.jpg", {});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 2000);
  EXPECT_EQ(full->height, 1500);
  EXPECT_TRUE(PhotoLibraryAccess::loadImportPayload(*harness_.library, "large.jpg").record.thumbnailData);
}

TEST_F(LibraryImageDecoderTest, WholePicturesLibjpegWarnsAboutKeepEveryPictureAndEarlyEndsGetNone) {
  // The same picture in every file: each quirk leaves its pixels as they were.
  const auto jpeg = testkit::plainJpeg(64, 48);
  testkit::writeFile(harness_.root / "plain.jpg", jpeg);
  const auto quirky = testkit::quirkyJpegs(jpeg);
  const auto endingEarly = testkit::jpegsEndingEarly(jpeg);
  for (const auto& [name, bytes] : quirky) testkit::writeFile(harness_.root / name, bytes);
  for (const auto& [name, bytes] : endingEarly) testkit::writeFile(harness_.root / name, bytes);
  harness_.library->ensureCurrent();

  LibraryImageDecoder decoder(*harness_.library);
  const auto reference = decoder.fullImage("plain.jpg", {});
  ASSERT_TRUE(reference);
  for (const auto& [name, bytes] : quirky) {
    ASSERT_TRUE(harness_.library->index().find(name)) << name;
    const auto thumbnail = decoder.thumbnail(name, 32, {});
    ASSERT_TRUE(thumbnail) << name;
    EXPECT_EQ(thumbnail->width, 32) << name;
    const auto full = decoder.fullImage(name, {});
    ASSERT_TRUE(full) << name;
    EXPECT_EQ(full->pixels, reference->pixels) << name;
    EXPECT_TRUE(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData) << name;
  }
  for (const auto& [name, bytes] : endingEarly) {
    ASSERT_TRUE(harness_.library->index().find(name)) << name;
    EXPECT_EQ(decoder.thumbnail(name, 32, {}), std::nullopt) << name;
    EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, name).record.thumbnailData, std::nullopt)
        << name;
  }
  EXPECT_EQ(decoder.fullImage("half the scan.jpg", {}), std::nullopt);
}

TEST_F(LibraryImageDecoderTest, FullImagesAreShrunkOnLoadToWhatAScreenShows) {
  testkit::writeFile(harness_.root / "panorama.jpg", testkit::plainJpeg(12000, 1000));
  harness_.library->ensureCurrent();
  auto full = loader().loadFullImage("panorama.jpg");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->width, 8192);
  EXPECT_EQ(full->height, 683);
}

TEST_F(LibraryImageDecoderTest, UnknownOrUndecodableFilesGiveNoImage) {
  for (const char* identifier : {"absent.jpg", "damaged.jpg", "../turned.jpg", "/etc/passwd"}) {
    EXPECT_EQ(loader().loadThumbnail(identifier, 50), nullptr) << identifier;
    EXPECT_EQ(loader().loadFullImage(identifier), nullptr) << identifier;
  }
  EXPECT_NE(loader().loadThumbnail("turned.jpg", 20), nullptr);
}

}  // namespace
}  // namespace orvale::photos::test
