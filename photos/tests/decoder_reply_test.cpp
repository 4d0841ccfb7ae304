#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../src/decode_budget.hpp"
#include "../src/decode_process.hpp"
#include "../src/media_probe.hpp"
#include "../src/rotation_render.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::test {
namespace {

// While it lives, decoder processes are the wayward decoder (built beside this test program),
// answering as `how` tells; once it goes, real ones again.
class WaywardDecoders {
 public:
  explicit WaywardDecoders(const std::string& how) {
    const auto wayward = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvale-wayward-decoder";
    std::filesystem::create_symlink(wayward, links_.path() / how);
    detail::useDecoderProgram((links_.path() / how).string());
  }
  ~WaywardDecoders() { detail::useDecoderProgram({}); }
  WaywardDecoders(const WaywardDecoders&) = delete;
  WaywardDecoders& operator=(const WaywardDecoders&) = delete;

 private:
  testkit::TemporaryFolder links_;
};

// A JPEG photograph of 300 x 200 and a PNG of 240 x 160, through the library's own decodes.
class DecoderReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::writeFile(harness_.root / "photo.jpg", testkit::plainJpeg(300, 200));
    testkit::writeFile(harness_.root / "other.png", *testkit::encodedPicture(240, 160, false, ".png"));
    harness_.open().ensureCurrent();
    decoder_ = std::make_unique<LibraryImageDecoder>(*harness_.library);
    rotation_ = std::make_unique<PhotoRotationService>(
        *harness_.library, PhotoRotationService::Options{.applicationIdentifier = "app.orvale.Orvale"});
  }

  std::optional<RGBAImage> thumbnail(const std::string& name) { return decoder_->thumbnail(name, 128, {}); }
  std::optional<RGBAImage> fullImage(const std::string& name) { return decoder_->fullImage(name, {}); }
  bool preview(const std::string& name) {
    return PhotoLibraryAccess::loadImportPayload(*harness_.library, name, {}, {}).record.thumbnailData.has_value();
  }
  // The rendered edit's size, when the rotation left one.
  std::optional<std::pair<std::int64_t, std::int64_t>> rotated(const std::string& name) {
    try {
      rotation_->rotate(name, 1);
    } catch (const PhotoRotationError&) {
    }
    const auto edit = harness_.library->edits().edit(name);
    if (!edit) return std::nullopt;
    base::UniqueFd file(::open(edit->renderedFile.c_str(), O_RDONLY | O_CLOEXEC));
    try {
      return detail::decoderPixelSize(file.get());
    } catch (const detail::UnreadableMedia&) {
      return std::pair<std::int64_t, std::int64_t>{0, 0};
    }
  }
  // The lines of the decode log since the test began that hold `text`.
  long logged(const std::string& text) const {
    const auto lines = harness_.log->linesIn("decode");
    return std::count_if(lines.begin(), lines.end(),
                         [&](const auto& line) { return line.message.find(text) != std::string::npos; });
  }

  LibraryHarness harness_;
  std::unique_ptr<LibraryImageDecoder> decoder_;
  std::unique_ptr<PhotoRotationService> rotation_;
};

// What a decoder sends back is checked against its order before the program reads or commits it:
// a reply that does not fit costs its picture, logged once by what was wrong, and the same decode
// in an honest decoder gives the picture.
TEST_F(DecoderReplyTest, AReplyThatDoesNotFitItsOrderGivesNoPictureAndIsLoggedOnceByWhatWasWrong) {
  struct Case {
    const char* how;
    const char* decode;
    std::function<bool()> decodes;
    // In the log, once.
    const char* told;
  };
  const std::vector<Case> cases = {
      {"negative-size", "thumbnail", [&] { return thumbnail("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back a picture of -1 x -1 pixels for one of at most 128 x 128 "
       "pixels"},
      {"twice-the-box", "thumbnail", [&] { return thumbnail("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back a picture of 256 x 256 pixels for one of at most 128 x 128 "
       "pixels"},
      {"half-width", "full image", [&] { return fullImage("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back 240000 bytes for a picture of 150 x 200 pixels (120000 "
       "bytes)"},
      // Not read: it would not fit the room the test leaves.
      {"huge-file", "full image",
       [&] {
         AddressSpaceLimit room(std::int64_t{128} << 20);
         return fullImage("photo.jpg").has_value();
       },
       "No picture of photo.jpg: its decoder sent back 268435456 bytes for a picture of 300 x 200 pixels"},
      {"huge-file", "rotation", [&] { return rotated("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back 1073741824 bytes for an encoded picture of 200 x 300 "
       "pixels"},
      {"small-edit", "rotation", [&] { return rotated("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back a rotated picture of 100 x 150 pixels for one of 300 x 200 "
       "pixels"},
      {"text", "rotation", [&] { return rotated("photo.jpg").has_value(); },
       "No picture of photo.jpg: its decoder sent back 19 bytes that are no JPEG picture of 200 x 300 pixels"},
      {"text", "export preview", [&] { return preview("photo.jpg"); },
       "No picture of photo.jpg: its decoder sent back 19 bytes that are no JPEG picture of at most 512 x 512 "
       "pixels"},
  };
  // Each wayward decoder program starts once for the cases in a row that name it: a start costs
  // more than the decodes.
  std::optional<WaywardDecoders> wayward;
  std::string answering;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", " + c.decode);
    if (answering != c.how) {
      wayward.reset();
      wayward.emplace(c.how);
      answering = c.how;
    }
    const auto before = harness_.log->linesIn("decode").size();
    EXPECT_FALSE(c.decodes());
    EXPECT_EQ(logged(c.told), 1);
    EXPECT_EQ(harness_.log->linesIn("decode").size(), before + 1);
  }
  wayward.reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("honest, ") + c.decode);
    EXPECT_TRUE(c.decodes());
    auto& edits = harness_.library->edits();
    if (edits.edit("photo.jpg")) edits.remove(edits.lockForEditing("photo.jpg"));
  }
}

// A reply sent twice is never taken as the answer to the next order (another picture's
// thumbnail, or a thumbnail's pixels as a rendered edit): that decoder is ended, and the order
// goes to another.
TEST_F(DecoderReplyTest, AReplySentTwiceIsNeverTakenForTheNextOrdersAnswer) {
  WaywardDecoders wayward("second-reply");
  const auto photo = fullImage("photo.jpg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width, 300);
  const auto other = fullImage("other.png");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->width, 240);
  EXPECT_EQ(other->height, 160);
  EXPECT_EQ(thumbnail("photo.jpg").value_or(RGBAImage{}).width, 128);
  EXPECT_EQ(rotated("photo.jpg"), std::make_pair(std::int64_t{200}, std::int64_t{300}));
  EXPECT_EQ(logged("No picture"), 0);
  EXPECT_GE(logged("A decoder was ended: it sent back an answer"), 1);
}

// A decoder that answers another order, or says it took another, is ended, and the order goes to
// a new decoder once: when that one fails the same way, the picture is lost, and the log tells each
// decoder and the picture.
TEST_F(DecoderReplyTest, AnOrderAnsweredAsAnotherByTwoDecodersInARowGivesNoPicture) {
  for (const char* how : {"other-number", "other-taken"}) {
    SCOPED_TRACE(how);
    const auto before = harness_.log->linesIn("decode").size();
    const auto endedBefore = logged("A decoder was ended: it sent back an answer to another order");
    const auto lostBefore = logged("No picture of photo.jpg: two decoders in a row failed before they began it");
    {
      WaywardDecoders wayward(how);
      EXPECT_FALSE(thumbnail("photo.jpg"));
      EXPECT_FALSE(rotated("photo.jpg"));
    }
    EXPECT_EQ(logged("A decoder was ended: it sent back an answer to another order") - endedBefore, 4);
    EXPECT_EQ(logged("No picture of photo.jpg: two decoders in a row failed before they began it") - lostBefore, 2);
    EXPECT_EQ(harness_.log->linesIn("decode").size() - before, 6u);
    EXPECT_TRUE(thumbnail("photo.jpg"));
  }
}

// A rendered edit whose header libvips refuses is checked once more, after a check of its data,
// whose memory the rotation's own lease covers: a rotation that holds the rest of the budget is
// checked without asking for more, and ends with its picture refused, however full the budget is.
TEST_F(DecoderReplyTest, ARenderedEditCheckedPastItsHeaderAsksNoLeaseBesideItsRotations) {
  auto& budget = detail::sharedDecodeBudget();
  std::int64_t rotationBytes = 0;
  {
    base::UniqueFd photo(::open((harness_.root / "photo.jpg").c_str(), O_RDONLY | O_CLOEXEC));
    const auto admitted = detail::admitImage(photo.get(), "photo.jpg", nullptr);
    ASSERT_TRUE(admitted);
    rotationBytes = admitted->lease->bytes();
  }
  WaywardDecoders wayward("warned-header");
  std::atomic<bool> ended = false;
  std::optional<std::pair<std::int64_t, std::int64_t>> edit{{0, 0}};
  // Declared before the rest of the budget is held, so that it is given back before the thread is
  // joined: a failed assertion then ends the test instead of waiting for a rotation that waits
  // for it.
  std::optional<std::jthread> rotating;
  // The rotation's lease is all that is left of the budget.
  auto rest = budget.admit(budget.total() - rotationBytes, {});
  ASSERT_TRUE(rest);
  rotating.emplace([&] {
    edit = rotated("photo.jpg");
    ended = true;
  });
  // Either it ends, or it waits in the budget behind its own lease and the rest.
  ASSERT_TRUE(eventually([&] { return ended || budget.waiting() > 0; }));
  EXPECT_EQ(budget.waiting(), 0u) << "the check of the rendered edit waits for a second lease";
  rest.reset();
  rotating->join();
  EXPECT_FALSE(edit);
  EXPECT_EQ(logged("that are no JPEG picture of 200 x 300 pixels"), 1);
  EXPECT_EQ(harness_.log->linesIn("decode").size(), 1u);
}

// A decoder can die while its socket stays open for a moment (its other threads still ending, an
// out-of-memory victim slow to go), so that an order reaches it after the check that it lives. It
// never read the order: that is the decoder's death, logged as its own, and the order goes to a
// new decoder once, as for a decoder found dead before the order.
TEST_F(DecoderReplyTest, AnOrderSentToADecoderThatDiedBeforeReadingItIsTheDecodersFailure) {
  {
    WaywardDecoders wayward("dies-idle");
    EXPECT_FALSE(thumbnail("photo.jpg"));
  }
  // Their lines come once they are reaped.
  ASSERT_TRUE(endedProcessesReaped()) << "a dead decoder was never reaped";
  EXPECT_EQ(logged("A decoder ended before it took an order (it was ended by Killed)"), 2);
  EXPECT_EQ(logged("No picture of photo.jpg: two decoders in a row failed before they began it"), 1);
  EXPECT_EQ(logged("its decoder ended before it was done"), 0);
  EXPECT_TRUE(thumbnail("photo.jpg"));
}

}  // namespace
}  // namespace orvale::photos::test
