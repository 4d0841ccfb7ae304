#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>

#include "../src/decode_budget.hpp"
#include "../src/heif_write_probe.hpp"
#include "held_decode.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/provenance_extractor.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/quadrant_fixtures.hpp"

namespace orvale::photos::test {
namespace {

using Line = base::RecordingLogSink::Line;
using base::LogLevel;
using Format = PhotoRotationService::RenderFormat;
using Service = PhotoRotationService;
using testkit::QuadrantReading;

constexpr const char* kApplicationId = "app.orvale.Orvale";
constexpr const char* kFormat = "app.orvale.Orvale.rotation";
const std::string kJPEG(ContentTypes::kJPEG), kHEIC(ContentTypes::kHEIC), kHEIF(ContentTypes::kHEIF),
    kPNG(ContentTypes::kPNG), kTIFF(ContentTypes::kTIFF), kGIF(ContentTypes::kGIF);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stored quadrants after an EXIF orientation is applied, by the orientation's definition:
// positions are top left, top right, bottom left, bottom right.
QuadrantReading oriented(const QuadrantReading& stored, int orientation) {
  static const int kSourceOf[9][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1},
                                      {0, 2, 1, 3}, {2, 0, 3, 1}, {3, 1, 2, 0}, {1, 3, 0, 2}};
  QuadrantReading result = stored;
  for (int i = 0; i < 4; ++i) result.colours[i] = stored.colours[kSourceOf[orientation][i]];
  if (orientation >= 5) std::swap(result.width, result.height);
  return result;
}

QuadrantReading turnedClockwise(const QuadrantReading& upright, int quarterTurns) {
  QuadrantReading result = upright;
  for (int i = 0; i < (quarterTurns & 3); ++i) result = oriented(result, 6);
  return result;
}

const QuadrantReading kStored{64, 32, "RGBW"};

// Adjustment data, type choice and orientation -------------------------------------------------

TEST(RotationAdjustmentData, OnlyThisFormatAndVersionCarryTurns) {
  struct Case {
    const char* name;
    std::optional<AdjustmentData> adjustment;
    int expected;
  };
  const std::vector<Case> cases = {
      {"no adjustment data", std::nullopt, 0},
      {"one turn", AdjustmentData{kFormat, "1", {1}}, 1},
      {"masked to two bits", AdjustmentData{kFormat, "1", {6}}, 2},
      {"bytes after the first ignored", AdjustmentData{kFormat, "1", {3, 1, 1}}, 3},
      {"empty data", AdjustmentData{kFormat, "1", {}}, 0},
      {"another version", AdjustmentData{kFormat, "2", {1}}, 0},
      {"another application", AdjustmentData{"com.example.Editor", "1", {1}}, 0},
      {"a prefix of the format", AdjustmentData{"app.orvale.Orvale", "1", {1}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Service::priorQuarterTurns(c.adjustment, kFormat), c.expected) << c.name;

  EXPECT_EQ(Service::orientation(0), 1);
  EXPECT_EQ(Service::orientation(1), 6);
  EXPECT_EQ(Service::orientation(2), 3);
  EXPECT_EQ(Service::orientation(3), 8);
}

TEST(RotationOutputType, KeepsTheOwnEncodingThenTheDefaultThenAnyRenderable) {
  struct Case {
    const char* name;
    std::optional<std::string> original;
    std::optional<std::string> defaultType;
    std::vector<std::string> supported;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"HEIC kept", kHEIC, kJPEG, {kJPEG, kHEIC}, kHEIC},
      {"PNG not supported: the default", kPNG, kJPEG, {kJPEG, kHEIC}, kJPEG},
      {"GIF, no default: first renderable", kGIF, std::nullopt, {kHEIC, kJPEG}, kHEIC},
      {"nothing at all", std::nullopt, std::nullopt, {}, std::nullopt},
      {"only unrenderable types", kGIF, kGIF, {kGIF, "image/webp"}, std::nullopt},
      {"HEIC original stored as HEIF", kHEIC, std::nullopt, {kJPEG, kHEIF}, kHEIF},
      {"HEIF original stored as HEIC", kHEIF, std::nullopt, {kJPEG, kHEIC}, kHEIC},
      {"unknown original", std::nullopt, kTIFF, {kJPEG}, kTIFF},
      {"unrenderable default skipped", kGIF, kGIF, {"image/webp", kPNG}, kPNG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Service::preferredRenderedContentType(c.original, c.defaultType, c.supported), c.expected) << c.name;
  }

  EXPECT_EQ(Service::renderFormat(kHEIC), Format::heif);
  EXPECT_EQ(Service::renderFormat(kHEIF), Format::heif);
  EXPECT_EQ(Service::renderFormat(kJPEG), Format::jpeg);
  EXPECT_EQ(Service::renderFormat(kPNG), Format::png);
  EXPECT_EQ(Service::renderFormat(kTIFF), Format::tiff);
  EXPECT_EQ(Service::renderFormat(kGIF), std::nullopt);
  EXPECT_EQ(Service::typeListDescription({kHEIC, kJPEG}), "image/heic,image/jpeg");
  EXPECT_EQ(Service::outputTypeError(std::nullopt, {}), PhotoRotationError::unsupportedOutputType(std::nullopt, {}));
}

TEST(RotationResources, PrimaryIsThePhotoThenTheFullSizePhotoThenAnything) {
  using T = PhotoResource::Type;
  const PhotoResource photo{T::photo, kJPEG, "a.jpg"};
  const PhotoResource full{T::fullSizePhoto, kJPEG, "full.jpg"};
  const PhotoResource data{T::adjustmentData, "", "Adjustments.data"};
  EXPECT_EQ(Service::primaryPhotoResource({data, full, photo}), photo);
  EXPECT_EQ(Service::primaryPhotoResource({data, full}), full);
  EXPECT_EQ(Service::primaryPhotoResource({data}), data);
  EXPECT_EQ(Service::primaryPhotoResource({}), std::nullopt);
}

// Rotating photographs of a folder library ------------------------------------------------------

class RotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.edits.beforeCommitStep = [this](PhotoEditStore::CommitStep step) {
      if (failAt_ && *failAt_ == step) throw std::runtime_error("simulated failure");
    };
    // Its opening's removal of abandoned edits would remove what a test leaves in the edits folder.
    harness_.open().awaitLeftoversRemoved();
  }

  PhotoEditStore& store() { return harness_.library->edits(); }

  Service service(Service::Options options = {.applicationIdentifier = kApplicationId}) {
    return Service(*harness_.library, std::move(options));
  }

  std::string addPhoto(const std::string& name, const testkit::Bytes& bytes) {
    testkit::writeFile(harness_.root / name, bytes);
    return name;
  }

  std::string addQuadrantJpeg(const std::string& name, int orientation = 1) {
    testkit::JpegFixture fixture;
    fixture.orientation = orientation;
    return addPhoto(name, testkit::withExif(*testkit::quadrantImage(64, 32, ".jpg"), fixture));
  }

  // The current version as the export finds it; nothing when that is the original.
  QuadrantReading current(const std::string& id) {
    auto edit = harness_.library->currentEdit(id);
    if (!edit) return {};
    return testkit::readQuadrants(edit->renderedFile);
  }

  std::optional<int> storedTurns(const std::string& id) {
    auto edit = harness_.library->currentEdit(id);
    if (!edit) return std::nullopt;
    EXPECT_EQ(edit->adjustmentData.formatIdentifier, kFormat);
    EXPECT_EQ(edit->adjustmentData.formatVersion, "1");
    EXPECT_EQ(edit->adjustmentData.data.size(), 1u);
    return edit->adjustmentData.data.empty() ? -1 : edit->adjustmentData.data[0];
  }

  std::vector<Line> rotationLog() const { return harness_.log->linesIn("rotation"); }

  // Every file the store keeps, relative to its folder.
  std::vector<std::string> storedFiles() const {
    std::vector<std::string> files;
    if (!std::filesystem::exists(editsFolder_)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(editsFolder_)) {
      if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(editsFolder_).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  LibraryHarness harness_;
  const std::filesystem::path& editsFolder_ = harness_.edits.folder;
  std::optional<PhotoEditStore::CommitStep> failAt_;
};

TEST_F(RotationTest, TurnsAccumulateFromTheUneditedImageAndTheOriginalNeverChanges) {
  const auto id = addQuadrantJpeg("folio 1r.jpg");
  const auto original = fileBytes(harness_.root / id);
  auto rotation = service();

  EXPECT_EQ(harness_.library->currentEdit(id), std::nullopt);
  for (int turn = 1; turn <= 5; ++turn) {
    rotation.rotate(id, 1);
    EXPECT_EQ(storedTurns(id), turn % 4) << "after rotation " << turn;
    EXPECT_EQ(current(id), turnedClockwise(kStored, turn)) << "after rotation " << turn;
    // One record and one rendered file: superseded renders are gone.
    EXPECT_EQ(storedFiles().size(), 2u);
  }
  rotation.rotate(id, -1);
  EXPECT_EQ(storedTurns(id), 0);
  EXPECT_EQ(current(id), kStored);
  rotation.rotate(id, 7);
  EXPECT_EQ(storedTurns(id), 3);
  EXPECT_EQ(fileBytes(harness_.root / id), original);

  const auto lines = rotationLog();
  ASSERT_EQ(lines.size(), 7u * 3);
  const auto rendered = harness_.library->currentEdit(id)->renderedFile;
  EXPECT_EQ(lines[0].level, LogLevel::info);
  EXPECT_EQ(lines[0].message,
            "rotate input: hasInput=true mediaType=image inCloud=false inputError=<none> infoKeys=inCloud sourceURL=" +
                (harness_.root / id).string() +
                " inputContentType=image/jpeg originalResourceUTI=image/jpeg originalResourceFilename=folio 1r.jpg "
                "originalType=image/jpeg");
  EXPECT_EQ(
      lines[1].message.rfind("rotate 1 → 1 turns; format=jpeg rawOrientation=1 exifOrientation=1 sourceExt=jpg "
                             "sourceExtent=(0, 0, 64, 32) uprightExtent=(0, 0, 64, 32) rotatedExtent=(0, 0, 32, 64) "
                             "defaultRenderedType=image/jpeg supportedRenderedTypes=" +
                                 Service::typeListDescription(Service::supportedRenderedContentTypes()) +
                                 " selectedRenderedType=image/jpeg renderedURL=",
                             0),
      0u)
      << lines[1].message;
  EXPECT_NE(lines[1].message.find(" renderedExt=jpg encodedType=image/jpeg encodedPixels=32x64 "), std::string::npos)
      << lines[1].message;
  EXPECT_NE(lines[1].message.find(" exists=true readable=true fileSize="), std::string::npos);
  EXPECT_NE(lines[1].message.find(" extent=(0, 0, 32, 64) bytes="), std::string::npos);
  const auto bytes = std::filesystem::file_size(rendered);
  EXPECT_EQ(lines.back(), (Line{LogLevel::info, "rotation",
                                "performChanges succeeded: renderedType=image/jpeg encodedType=image/jpeg bytes=" +
                                    std::to_string(bytes)}));
  EXPECT_EQ(lines[19].message.rfind("rotate 7 → 3 turns;", 0), 0u);
}

TEST_F(RotationTest, TheCurrentVersionIsUprightTurnedForEveryStartingOrientation) {
  auto rotation = service();
  for (int orientation = 0; orientation <= 9; ++orientation) {
    const auto id = addQuadrantJpeg("o" + std::to_string(orientation) + ".jpg", orientation);
    rotation.rotate(id, 1);
    const int used = orientation >= 1 && orientation <= 8 ? orientation : 1;
    EXPECT_EQ(current(id), turnedClockwise(oriented(kStored, used), 1)) << "orientation " << orientation;
    EXPECT_EQ(storedTurns(id), 1);
  }
  const auto lines = rotationLog();
  std::vector<Line> normalised;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(normalised),
               [](const Line& line) { return line.level == LogLevel::error; });
  EXPECT_EQ(normalised, (std::vector<Line>{
                            {LogLevel::error, "rotation", "invalid input orientation normalized: raw=0 normalized=1"},
                            {LogLevel::error, "rotation", "invalid input orientation normalized: raw=9 normalized=1"},
                        }));

  const auto counterClockwise = addQuadrantJpeg("ccw.jpg", 6);
  rotation.rotate(counterClockwise, -1);
  EXPECT_EQ(storedTurns(counterClockwise), 3);
  EXPECT_EQ(current(counterClockwise), oriented(oriented(kStored, 6), 8));
  EXPECT_EQ(current(counterClockwise), kStored);
}

TEST_F(RotationTest, AnotherEditorsEditIsTurnedFromItsCurrentImageAndBecomesOurs) {
  struct Case {
    const char* name;
    AdjustmentData foreign;
  };
  const std::vector<Case> cases = {
      {"another application", AdjustmentData{"com.example.Editor", "1", {1}}},
      {"another version of ours", AdjustmentData{kFormat, "2", {3}}},
  };
  auto rotation = service();
  int n = 0;
  for (const auto& c : cases) {
    const auto id = addQuadrantJpeg("edited" + std::to_string(n++) + ".jpg");
    // The other editor left a portrait PNG as the current version of the landscape original.
    harness_.edit(id, *testkit::quadrantImage(32, 64, ".png"), kPNG, c.foreign);
    const QuadrantReading theirs{32, 64, "RGBW"};
    ASSERT_EQ(current(id), theirs);

    rotation.rotate(id, 1);
    EXPECT_EQ(storedTurns(id), 1) << c.name;
    // Turned from their current image, not from the original; rendered in the original's type.
    EXPECT_EQ(current(id), turnedClockwise(theirs, 1)) << c.name;
    EXPECT_EQ(store().edit(id)->renderedContentType, kJPEG) << c.name;
  }
}

TEST_F(RotationTest, TheOutputTypeFollowsTheOriginalsType) {
  struct Case {
    const char* suffix;
    std::string expectedType;
  };
  std::vector<Case> cases = {{".jpg", kJPEG}, {".png", kPNG}, {".tif", kTIFF}, {".gif", kJPEG}};
  const auto supported = Service::supportedRenderedContentTypes();
  if (std::find(supported.begin(), supported.end(), kHEIC) != supported.end()) cases.push_back({".heic", kHEIC});
  auto rotation = service();
  for (const auto& c : cases) {
    auto bytes = testkit::quadrantImage(64, 32, c.suffix);
    if (!bytes) continue;  // this machine cannot make the fixture
    const auto id = addPhoto(std::string("folio") + c.suffix, *bytes);
    rotation.rotate(id, 1);
    const auto edit = store().edit(id);
    ASSERT_TRUE(edit) << c.suffix;
    EXPECT_EQ(edit->renderedContentType, c.expectedType) << c.suffix;
    EXPECT_EQ(ContentTypes::ofImageData(fileBytes(edit->renderedFile)), c.expectedType) << c.suffix;
    EXPECT_EQ(current(id), turnedClockwise(kStored, 1)) << c.suffix;
  }
}

// The picture with an opaque alpha band added, written again as `suffix`.
testkit::Bytes withAlpha(const testkit::Bytes& picture, const char* suffix) {
  VipsImage* loaded = vips_image_new_from_buffer(picture.data(), picture.size(), "", nullptr);
  VipsImage* joined = nullptr;
  void* buffer = nullptr;
  size_t length = 0;
  const bool made = loaded && vips_bandjoin_const1(loaded, &joined, 255, nullptr) == 0 &&
                    vips_image_write_to_buffer(joined, suffix, &buffer, &length, nullptr) == 0;
  if (joined) g_object_unref(joined);
  if (loaded) g_object_unref(loaded);
  if (!made) throw std::runtime_error("alpha");
  testkit::Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return bytes;
}

TEST_F(RotationTest, AnEditHasTheBandsOfItsSourceAndATiffEditIsDeflated) {
  // Flat pictures of 1,200 x 1,000 (3.6 MB of samples without alpha, 4.8 MB with it): an edit
  // adds no band, and a deflated one is a small fraction of its samples.
  const auto tiff = *testkit::encodedPicture(1200, 1000, true, ".tif");
  const auto png = *testkit::encodedPicture(1200, 1000, true, ".png");
  const std::tuple<const char*, testkit::Bytes, int> cases[] = {
      {"flat.tif", tiff, 3},
      {"flat.png", png, 3},
      {"flat with alpha.tif", withAlpha(tiff, ".tif"), 4},
      {"flat with alpha.png", withAlpha(png, ".png"), 4},
  };
  auto rotation = service();
  for (const auto& [name, bytes, bands] : cases) {
    rotation.rotate(addPhoto(name, bytes), 1);
    const auto edit = store().edit(name);
    ASSERT_TRUE(edit) << name;
    const auto rendered = fileBytes(edit->renderedFile);
    const auto decoded = testkit::decodeImage(rendered);
    EXPECT_EQ(decoded.bands, bands) << name;
    EXPECT_EQ(decoded.width, 1000) << name;
    EXPECT_LT(rendered.size(), 100'000u) << name;
  }
}

// Learning whether HEIC can be written encodes a picture, seconds on a busy machine, and the photo
// services make their rotation service as they open the picture folder: the first rotation learns
// it, not the making. The answer is kept for the process, so only a process that has not asked yet
// tells (each suite runs in its own under ctest).
class RotationOutputTypes : public RotationTest {};

TEST_F(RotationOutputTypes, AreLearntByTheFirstRotationNotByMakingTheService) {
  const int before = detail::heifWriteProbes();
  auto rotation = service();
  EXPECT_EQ(detail::heifWriteProbes(), before);
  rotation.rotate(addQuadrantJpeg("folio.jpg"), 1);
  EXPECT_EQ(detail::heifWriteProbes(), 1);
}

TEST_F(RotationTest, WithoutAnyOutputTypeNothingIsStored) {
  const auto id = addQuadrantJpeg("folio.jpg");
  auto rotation = service({.applicationIdentifier = kApplicationId,
                           .defaultRenderedContentType = std::nullopt,
                           .supportedRenderedContentTypes = std::vector<std::string>{}});
  try {
    rotation.rotate(id, 1);
    FAIL() << "rotated without an output type";
  } catch (const PhotoRotationError& error) {
    EXPECT_EQ(error, PhotoRotationError::unsupportedOutputType(std::nullopt, {}));
  }
  EXPECT_EQ(rotationLog().back(),
            (Line{LogLevel::error, "rotation",
                  "no supported rendered content type: default=<nil> supported= original=image/jpeg"}));
  EXPECT_EQ(store().edit(id), std::nullopt);
}

TEST_F(RotationTest, AnEditStoreThatCannotTakeTheOutputFailsTheRotation) {
  const auto id = addQuadrantJpeg("folio.jpg");
  testkit::writeFile(editsFolder_, std::vector<std::uint8_t>{'x'});  // a file where the folder belongs
  auto rotation = service();
  EXPECT_THROW(rotation.rotate(id, 1), PhotoLibraryChangeError);
  const auto last = rotationLog().back();
  EXPECT_EQ(last.level, LogLevel::error);
  EXPECT_EQ(last.message.rfind("renderedContentURL lookup failed: type=image/jpeg error=Cannot create the folder", 0),
            0u)
      << last.message;
  EXPECT_EQ(harness_.library->currentEdit(id), std::nullopt);
}

TEST_F(RotationTest, RefusesWithoutAccessUnknownAssetsAndVideos) {
  auto rotation = service();
  auto expectError = [&](const std::string& id, const PhotoRotationError& expected) {
    try {
      rotation.rotate(id, 1);
      ADD_FAILURE() << "no error for " << id;
    } catch (const PhotoRotationError& error) {
      EXPECT_EQ(error, expected) << id;
    }
  };
  expectError("missing.jpg", PhotoRotationError::assetUnavailable("missing.jpg"));
  harness_.video("clip.mov", utc(2024, 5, 1, 10));
  expectError("clip.mov", PhotoRotationError::editingUnsupported("clip.mov"));

  const auto id = addQuadrantJpeg("folio.jpg");
  harness_.root = harness_.temp.path() / "absent";
  harness_.open();
  auto denied = service();
  try {
    denied.rotate(id, 1);
    ADD_FAILURE() << "rotated without access";
  } catch (const PhotoRotationError& error) {
    EXPECT_EQ(error, PhotoRotationError::notAuthorized());
  }
  EXPECT_TRUE(storedFiles().empty());
  EXPECT_TRUE(rotationLog().empty());
}

TEST_F(RotationTest, PicturesThatCannotBeDecodedWholeAreNotRendered) {
  const auto bomb = addPhoto("bomb.jpg", testkit::jpegClaimingSize(65500, 65500));
  // Scan data that reaches its end-of-image marker long before the claimed picture is complete.
  const auto endsEarly = addPhoto("ends early.jpg", testkit::jpegClaimingSize(65500, 90));
  std::vector<std::string> ids = {bomb, endsEarly};
  // Scan data cut in half before the end marker, and a frame claiming 20000 x 20000 pixels.
  for (const auto& [name, bytes] : testkit::jpegsEndingEarly(testkit::plainJpeg(64, 48))) {
    ids.push_back(addPhoto(name, bytes));
  }
  // Reached through links into a hidden folder, which the library does not watch: the index
  // keeps the files as they were when whole.
  auto whole = testkit::plainJpeg(640, 480);
  addPhoto(".kept/cut later.jpg", whole);
  addPhoto(".kept/emptied later.jpg", whole);
  const std::string cut = "cut later.jpg", emptied = "emptied later.jpg";
  ids.insert(ids.end(), {cut, emptied});
  std::filesystem::create_symlink(".kept/cut later.jpg", harness_.root / cut);
  std::filesystem::create_symlink(".kept/emptied later.jpg", harness_.root / emptied);
  harness_.library->ensureCurrent();
  testkit::writeFile(harness_.root / ".kept" / emptied, testkit::Bytes{});
  whole.resize(whole.size() / 2);
  testkit::writeFile(harness_.root / ".kept" / cut, whole);

  auto rotation = service();
  for (const auto& id : ids) {
    AddressSpaceLimit limit(1ull << 30);
    try {
      rotation.rotate(id, 1);
      ADD_FAILURE() << "rendered " << id;
    } catch (const PhotoRotationError& error) {
      EXPECT_EQ(error, PhotoRotationError::renderFailed()) << id;
    }
    EXPECT_EQ(store().edit(id), std::nullopt) << id;
  }
}

TEST_F(RotationTest, AProgressivePhotographRotatesAndAHeaderClaimingMoreThanTheDecodeBudgetDoesNot) {
  const auto whole = addPhoto("progressive.jpg", testkit::progressiveJpeg(640, 480, false));
  const auto claims = addPhoto("claims.jpg", testkit::progressiveJpegClaimingSize(22360, 22360));
  harness_.library->ensureCurrent();

  auto rotation = service();
  EXPECT_NO_THROW(rotation.rotate(whole, 1));
  const auto edit = harness_.library->currentEdit(whole);
  ASSERT_TRUE(edit);
  EXPECT_EQ(testkit::decodeImage(fileBytes(edit->renderedFile)).width, 480);
  EXPECT_TRUE(harness_.log->linesIn(detail::kDecodeLogCategory).empty());

  try {
    rotation.rotate(claims, 1);
    ADD_FAILURE() << "rendered " << claims;
  } catch (const PhotoRotationError& error) {
    EXPECT_EQ(error, PhotoRotationError::renderFailed());
  }
  EXPECT_EQ(store().edit(claims), std::nullopt);
  const auto lines = harness_.log->linesIn(detail::kDecodeLogCategory);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].message.find(claims), std::string::npos) << lines[0].message;
}

TEST_F(RotationTest, WholePicturesLibjpegWarnsAboutRotate) {
  const auto quirky = testkit::quirkyJpegs(testkit::plainJpeg(64, 48));
  for (const auto& [name, bytes] : quirky) addPhoto(name, bytes);
  harness_.library->ensureCurrent();

  auto rotation = service();
  for (const auto& [name, bytes] : quirky) {
    EXPECT_NO_THROW(rotation.rotate(name, 1)) << name;
    const auto edit = harness_.library->currentEdit(name);
    ASSERT_TRUE(edit) << name;
    EXPECT_EQ(testkit::decodeImage(fileBytes(edit->renderedFile)).width, 48) << name;
  }
}

TEST_F(RotationTest, QuickRotationsOfOnePhotographAllCount) {
  const auto id = addQuadrantJpeg("folio.jpg");
  auto rotation = service();
  for (int threads : {2, 3}) {
    rotation.rotate(id, -static_cast<int>(storedTurns(id).value_or(0)));  // back to upright
    std::vector<std::thread> clicks;
    std::atomic<int> failures = 0;
    for (int i = 0; i < threads; ++i) {
      clicks.emplace_back([&] {
        try {
          rotation.rotate(id, 1);
        } catch (...) {
          ++failures;
        }
      });
    }
    for (auto& click : clicks) click.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(storedTurns(id), threads);
    EXPECT_EQ(current(id), turnedClockwise(kStored, threads));
  }
}

TEST_F(RotationTest, AFailedCommitLeavesThePreviousEditAndTheOriginal) {
  using Step = PhotoEditStore::CommitStep;
  const auto id = addQuadrantJpeg("folio.jpg");
  const auto original = fileBytes(harness_.root / id);
  auto rotation = service();

  // Without a previous edit, a failed first rotation leaves none, and no folder for it.
  failAt_ = Step::replaceAdjustment;
  EXPECT_THROW(rotation.rotate(id, 1), std::runtime_error);
  EXPECT_EQ(store().edit(id), std::nullopt);
  EXPECT_TRUE(storedFiles().empty());
  EXPECT_TRUE(std::filesystem::is_empty(editsFolder_));

  failAt_.reset();
  rotation.rotate(id, 1);
  const auto before = store().edit(id);
  const auto renderedBefore = fileBytes(before->renderedFile);
  const auto filesBefore = storedFiles();

  for (auto step : {Step::syncRendered, Step::publishRendered, Step::writeAdjustment, Step::replaceAdjustment}) {
    failAt_ = step;
    EXPECT_THROW(rotation.rotate(id, 1), std::runtime_error);
    EXPECT_EQ(store().edit(id), before);
    EXPECT_EQ(fileBytes(before->renderedFile), renderedBefore);
    EXPECT_EQ(storedFiles(), filesBefore) << "leftovers after a failure";
    EXPECT_EQ(fileBytes(harness_.root / id), original);
  }
  const auto failed = rotationLog().back();
  EXPECT_EQ(failed.level, LogLevel::error);
  EXPECT_EQ(failed.message.rfind("performChanges failed: domain=exception code=0 userInfo={description: simulated "
                                 "failure} underlying=<nil> renderedType=image/jpeg encodedType=image/jpeg "
                                 "encodedOrientation=",
                                 0),
            0u)
      << failed.message;

  // The next rotation starts from the edit that stayed.
  failAt_.reset();
  rotation.rotate(id, 1);
  EXPECT_EQ(storedTurns(id), 2);
  EXPECT_EQ(current(id), turnedClockwise(kStored, 2));
}

// The edit of one file never becomes the edit of another at the same path ------------------------

TEST_F(RotationTest, AnEditBelongsToTheFileItWasMadeFrom) {
  // Landscape originals; each is replaced by a portrait picture at the same path.
  const auto replacement = *testkit::quadrantImage(32, 48, ".jpg");
  const QuadrantReading replaced{32, 48, "RGBW"};
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> replace;
  };
  const Case cases[] = {
      {"saved in place", [&](const auto& file) { testkit::writeFile(file, replacement); }},
      {"moved over it",
       [&](const auto& file) {
         const auto next = file.parent_path() / ".incoming";
         testkit::writeFile(next, replacement);
         std::filesystem::rename(next, file);
       }},
      {"deleted and imported again",
       [&](const auto& file) {
         std::filesystem::remove(file);
         testkit::writeFile(file, replacement);
       }},
  };
  auto rotation = service();
  ThumbnailLoader thumbnails(std::make_shared<LibraryImageDecoder>(*harness_.library));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = addQuadrantJpeg(std::string("IMG_0001 ") + c.name + ".JPG");
    rotation.rotate(id, 1);
    ASSERT_EQ(storedTurns(id), 1);
    const auto linesBefore = rotationLog().size();
    c.replace(harness_.root / id);

    // The export sends the new photograph, with its own digest.
    auto payload = PhotoLibraryAccess::loadImportPayload(*harness_.library, id);
    EXPECT_EQ(payload.data, fileBytes(harness_.root / id));
    EXPECT_EQ(payload.record.pixelWidth, 32);
    // So do thumbnails and full images.
    auto full = thumbnails.loadFullImage(id);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->width, 32);
    EXPECT_EQ(full->height, 48);
    // The next rotation starts from the new photograph, not from the old stored turn.
    rotation.rotate(id, 1);
    EXPECT_EQ(storedTurns(id), 1);
    EXPECT_EQ(current(id), turnedClockwise(replaced, 1));

    // Removed once, by whichever came first: the library's pass, a reader or the rotation.
    const auto lines = rotationLog();
    const Line removed{LogLevel::notice, "rotation", "removed the edit of " + id + ": its original has changed"};
    EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(), removed), 1);
  }
}

TEST_F(RotationTest, ReadersUseNoEditOfAnotherFileEvenBeforeTheLibraryNotices) {
  // Reached through a link into a hidden folder, which the library does not watch: nothing
  // tells the library that the file changed, and the readers find out for themselves.
  addQuadrantJpeg(".kept/IMG_0004.JPG");
  const std::string id = "IMG_0004.JPG";
  std::filesystem::create_symlink(".kept/IMG_0004.JPG", harness_.root / id);
  harness_.library->ensureCurrent();
  service().rotate(id, 1);
  testkit::writeFile(harness_.root / ".kept" / id, *testkit::quadrantImage(32, 48, ".jpg"));

  ThumbnailLoader thumbnails(std::make_shared<LibraryImageDecoder>(*harness_.library));
  auto thumbnail = thumbnails.loadFullImage(id);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->width, 32);
  EXPECT_EQ(rotationLog().back(),
            (Line{LogLevel::notice, "rotation", "removed the edit of IMG_0004.JPG: its original has changed"}));
  EXPECT_EQ(PhotoLibraryAccess::loadImportPayload(*harness_.library, id).data, fileBytes(harness_.root / id));
  EXPECT_TRUE(storedFiles().empty());
}

TEST_F(RotationTest, AnEditBelongsToTheBytesItWasMadeFromNotOnlyToTheirSizeAndTime) {
  // Reached through a link into a hidden folder, which the library does not watch: only the
  // edit's own record of its original can tell that the file changed.
  constexpr size_t kFileSize = 4096;  // both pictures padded after their end marker, as camera trailers are
  auto original = *testkit::quadrantImage(64, 32, ".jpg");
  original.resize(kFileSize, 0);
  addPhoto(".kept/IMG_0005.JPG", original);
  const std::string id = "IMG_0005.JPG";
  std::filesystem::create_symlink(".kept/IMG_0005.JPG", harness_.root / id);
  harness_.library->ensureCurrent();
  auto rotation = service();
  rotation.rotate(id, 1);
  ASSERT_EQ(storedTurns(id), 1);

  // Saved in place by an editor that keeps the size and puts the modification time back.
  const auto file = harness_.root / ".kept" / id;
  const auto statePart = [&file] {
    base::UniqueFd fd(::open(file.c_str(), O_PATH | O_CLOEXEC));
    auto identity = *detail::identityOf(fd.get());
    identity.headDigest.clear();
    return identity;
  };
  const auto before = statePart();
  const auto modified = std::filesystem::last_write_time(file);
  auto replacement = *testkit::quadrantImage(32, 48, ".jpg");
  ASSERT_LE(replacement.size(), kFileSize);
  replacement.resize(kFileSize, 0);
  testkit::writeFile(file, replacement);
  std::filesystem::last_write_time(file, modified);
  ASSERT_EQ(statePart(), before);

  EXPECT_EQ(harness_.library->currentEdit(id), std::nullopt);
  rotation.rotate(id, 1);
  EXPECT_EQ(storedTurns(id), 1);
  EXPECT_EQ(current(id), turnedClockwise(QuadrantReading{32, 48, "RGBW"}, 1));
}

TEST_F(RotationTest, TheNextRotationAloneRemovesAnEditOfAnotherFile) {
  const auto id = addQuadrantJpeg("IMG_0002.JPG");
  auto rotation = service();
  rotation.rotate(id, 2);
  testkit::writeFile(harness_.root / id, *testkit::quadrantImage(64, 32, ".jpg"));
  rotation.rotate(id, 1);
  EXPECT_EQ(storedTurns(id), 1);
  EXPECT_EQ(current(id), turnedClockwise(kStored, 1));
  EXPECT_EQ(storedFiles().size(), 2u);
}

TEST_F(RotationTest, TheBackgroundPassRemovesEditsWhoseOriginalsAreGoneOrChanged) {
  auto rotation = service();
  const auto kept = addQuadrantJpeg("kept.jpg");
  const auto gone = addQuadrantJpeg("gone.jpg");
  const auto changed = addQuadrantJpeg("changed.jpg");
  for (const auto& id : {kept, gone, changed}) rotation.rotate(id, 1);
  ASSERT_EQ(storedFiles().size(), 6u);
  const auto linesBefore = rotationLog().size();

  std::filesystem::remove(harness_.root / gone);
  testkit::writeFile(harness_.root / changed, *testkit::quadrantImage(48, 48, ".jpg"));
  harness_.library->ensureCurrent();

  EXPECT_EQ(storedTurns(kept), 1);
  EXPECT_EQ(storedFiles().size(), 2u) << "nothing of the removed edits stays behind";
  auto lines = rotationLog();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.message < b.message; });
  EXPECT_EQ(lines, (std::vector<Line>{
                       {LogLevel::notice, "rotation", "removed the edit of changed.jpg: its original has changed"},
                       {LogLevel::notice, "rotation", "removed the edit of gone.jpg: its original is gone"},
                   }));

  // A library folder that looks empty (a drive that is not mounted) removes no edit.
  std::filesystem::remove(harness_.root / kept);
  std::filesystem::remove(harness_.root / changed);
  harness_.library->ensureCurrent();
  EXPECT_EQ(storedFiles().size(), 2u);
}

TEST_F(RotationTest, LibrariesSharingTheEditsFolderKeepTheirEditsApart) {
  const auto id = addQuadrantJpeg("IMG_0003.JPG");
  service().rotate(id, 1);
  LibraryHarness other;
  other.edits.folder = harness_.edits.folder;
  testkit::writeFile(other.root / id, *testkit::quadrantImage(64, 32, ".jpg"));
  testkit::writeFile(other.root / "another.jpg", *testkit::quadrantImage(64, 32, ".jpg"));
  auto& library = other.open();
  library.ensureCurrent();
  EXPECT_EQ(library.currentEdit(id), std::nullopt);
  EXPECT_EQ(storedTurns(id), 1);
  EXPECT_EQ(storedFiles().size(), 2u);
}

// The files in the folder whose name starts with `prefix`.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, std::string_view prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

// A rotation renders into a pending file that exists for the whole render, minutes for a large
// picture. Its program killed meanwhile leaves the file behind, as large as the edit: the next
// opening of a library on the edits folder, in this program or another, removes it, with the
// photograph's folder it leaves empty; a pending file that a rotation in progress writes stays, and
// is committed.
TEST_F(RotationTest, APendingEditThatNoRotationWritesIsRemovedAtTheNextOpening) {
  const auto killed = addQuadrantJpeg("killed.jpg");
  const auto live = addQuadrantJpeg("live.jpg");
  const auto folderOf = [&](const std::string& id) {
    return store().makeOutput(id, kJPEG).renderedContentURL().parent_path();
  };
  // The output dropped unused took the folder it made with it.
  const auto killedFolder = folderOf(killed);
  ASSERT_FALSE(std::filesystem::exists(killedFolder));
  std::filesystem::create_directory(killedFolder);
  // The rotation's program held its pending file locked while it wrote it, and was killed.
  const auto left = killedFolder / ".pending-6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg";
  const int status = std::system(
      ("sh -c 'exec 9>\"$0\" && flock 9 && head -c 100000 /dev/zero >&9 && kill -9 $$' '" + left.string() + "'")
          .c_str());
  ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
  ASSERT_EQ(std::filesystem::file_size(left), 100000u);

  bool turned = false;
  std::optional<std::jthread> rotating;
  HeldDecode held(harness_.root / live, 0);
  rotating.emplace([&](std::stop_token stop) {
    EXPECT_NO_THROW(service().rotate(live, 1, stop));
    turned = true;
  });
  ASSERT_TRUE(held.reached()) << "the rotation never rendered";
  const auto writing = filesStartingWith(folderOf(live), ".pending-");
  ASSERT_EQ(writing.size(), 1u);

  LibraryHarness next;
  next.edits.folder = harness_.edits.folder;
  next.open().awaitLeftoversRemoved();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(killedFolder));
  EXPECT_TRUE(std::filesystem::exists(writing.front())) << "the pending file of a rotation in progress was removed";

  held.letGo();
  rotating->join();
  EXPECT_TRUE(turned);
  EXPECT_EQ(storedTurns(live), 1);
  EXPECT_TRUE(filesStartingWith(folderOf(live), ".pending-").empty());
}

// The opening's removal of abandoned edits opens the folder of every edited photograph, which a
// slow disk makes long: the callers that wait for a pass, as a window's first load does, do not
// wait for it, nor does a later pass.
TEST_F(RotationTest, TheOpeningsRemovalOfAbandonedEditsHoldsNoCallerOfAPass) {
  service().rotate(addQuadrantJpeg("edited.jpg"), 1);
  std::mutex mutex;
  std::condition_variable changed;
  bool sweeping = false, sweepOn = false;
  LibraryHarness next;
  next.edits.folder = harness_.edits.folder;
  next.edits.beforeSweepingFolder = [&](const std::string&) {
    std::unique_lock lock(mutex);
    sweeping = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(150), [&] { return sweepOn; });
  };
  testkit::writeFile(next.root / "first.jpg", *testkit::quadrantImage(64, 32, ".jpg"));
  FolderPhotoLibrary& library = next.open();
  const auto passesWhileItIsHeld = [&] {
    std::atomic<bool> current = false;
    std::jthread waiting([&] {
      library.ensureCurrent();
      current = true;
    });
    return eventually([&] { return current.load(); });
  };
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(150), [&] { return sweeping; }))
        << "the opening removed nothing";
  }
  EXPECT_TRUE(passesWhileItIsHeld()) << "the first pass's caller waited for the removal";
  testkit::writeFile(next.root / "second.jpg", *testkit::quadrantImage(64, 32, ".jpg"));
  EXPECT_TRUE(passesWhileItIsHeld()) << "a later pass waited for the removal";
  EXPECT_EQ(library.index().count(), 2);
  {
    std::lock_guard lock(mutex);
    sweepOn = true;
  }
  changed.notify_all();
  library.awaitLeftoversRemoved();
}

// A photograph's folder left empty, which another opening's removal of abandoned edits removes
// while a rotation makes its pending file there: the rotation makes the folder again, and is never
// failed by it. Each round races one removal, as one opening does, against one output.
TEST_F(RotationTest, AnOpeningsRemovalOfAnEmptyFolderFailsNoOutput) {
  const auto id = addQuadrantJpeg("contended.jpg");
  const auto folder = store().makeOutput(id, kJPEG).renderedContentURL().parent_path();
  constexpr int kRounds = 1000;
  std::barrier together(2);
  std::jthread sweeping([&] {
    for (int round = 0; round < kRounds; ++round) {
      together.arrive_and_wait();
      store().removeAbandonedOutputs();
      together.arrive_and_wait();
    }
  });
  std::vector<std::string> failures;
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    together.arrive_and_wait();
    try {
      store().makeOutput(id, kJPEG);
    } catch (const PhotoLibraryChangeError& error) {
      failures.push_back(error.what());
    }
    together.arrive_and_wait();
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " outputs failed, the first: " << failures.front();
}

TEST_F(RotationTest, ReadersDuringARotationGetTheOneEditOrTheNext) {
  const auto id = addQuadrantJpeg("folio.jpg");
  service().rotate(id, 1);
  // Between a reader's reading of the record and its opening of the rendered file, another
  // rotation commits and removes that file.
  // Only reads by this thread (not the library's background pass) are interrupted.
  harness_.library.reset();
  const auto reader = std::this_thread::get_id();
  std::atomic<bool> armed = false;
  harness_.edits.afterReadingRecord = [&](const std::string&) {
    if (std::this_thread::get_id() == reader && armed.exchange(false)) {
      std::thread([&] { service().rotate(id, 1); }).join();
    }
  };
  harness_.open();

  armed = true;
  auto payload = PhotoLibraryAccess::loadImportPayload(*harness_.library, id);
  EXPECT_FALSE(armed);
  EXPECT_EQ(storedTurns(id), 2);
  EXPECT_EQ(payload.data, fileBytes(harness_.library->currentEdit(id)->renderedFile));

  ThumbnailLoader thumbnails(std::make_shared<LibraryImageDecoder>(*harness_.library));
  armed = true;
  auto full = thumbnails.loadFullImage(id);
  EXPECT_FALSE(armed);
  EXPECT_EQ(storedTurns(id), 3);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->width, 32);  // three turns from landscape: portrait
}

TEST_F(RotationTest, RenderedEditsCarryNoOrientationAndKeepTheCameraInTheRecord) {
  testkit::JpegFixture camera;
  camera.orientation = 6;
  camera.cameraLike = true;
  const auto jpeg = testkit::withExif(*testkit::quadrantImage(64, 32, ".jpg"), camera);
  auto rotation = service();
  for (const std::string format : {"jpg", "png", "tif", "heif"}) {
    SCOPED_TRACE(format);
    // Each encoding of the original keeps its EXIF block, orientation 6 included.
    const auto bytes = format == "jpg" ? std::optional(jpeg) : testkit::reencoded(jpeg, format);
    if (!bytes) continue;  // this machine cannot encode it
    const auto id = addPhoto("folio." + format, *bytes);
    rotation.rotate(id, 1);
    const auto rendered = harness_.library->currentEdit(id)->renderedFile;
    // What a viewer shows, turned by whatever orientation the file states, is the stored pixels:
    // a surviving orientation would turn every rotated photograph twice.
    const auto expected = format == "heif" ? turnedClockwise(kStored, 1) : turnedClockwise(oriented(kStored, 6), 1);
    EXPECT_EQ(testkit::readQuadrants(rendered), expected);
    EXPECT_EQ(testkit::readQuadrantsAsShown(rendered), expected);

    // The record describes the rendered bytes, with the camera of the original (whose encoding
    // may have kept it: a TIFF written here keeps only the orientation).
    auto record = PhotoLibraryAccess::loadImportPayload(*harness_.library, id).record;
    EXPECT_TRUE(!record.exifOrientation || *record.exifOrientation == 1) << *record.exifOrientation;
    const auto original = ProvenanceExtractor::extract(*bytes, {}, {}, {}, {});
    if (format == "jpg") {
      ASSERT_EQ(original.cameraMake, "Orvale");
    }
    EXPECT_EQ(record.cameraMake, original.cameraMake);
    EXPECT_EQ(record.cameraModel, original.cameraModel);
  }
}

TEST_F(RotationTest, AnUnreadableRecordCountsAsNoEdit) {
  const auto id = addQuadrantJpeg("folio.jpg");
  auto rotation = service();
  rotation.rotate(id, 1);
  const auto folder = store().edit(id)->renderedFile.parent_path();
  for (const char* damage : {"", "orvale-photo-edit 1\nidentifier=00\n", "not a record\n"}) {
    testkit::writeFile(folder / "edit", std::vector<std::uint8_t>(damage, damage + std::strlen(damage)));
    EXPECT_EQ(store().edit(id), std::nullopt) << damage;
    EXPECT_EQ(harness_.currentBytes(id), fileBytes(harness_.root / id)) << damage;
  }
  rotation.rotate(id, 1);
  EXPECT_EQ(storedTurns(id), 1);
  EXPECT_EQ(storedFiles().size(), 2u);
}

}  // namespace
}  // namespace orvale::photos::test
