#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "../src/decode_budget.hpp"
#include "../src/jpeg_data_check.hpp"
#include "library_test_support.hpp"
#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::photos::test {
namespace {

using detail::DecodeBudget;
using detail::DecodeLease;
using detail::JpegFrame;

JpegFrame jpegFrame(std::int64_t width, std::int64_t height, std::vector<JpegFrame::Sampling> components,
                    bool wholeImage) {
  JpegFrame f;
  f.width = width;
  f.height = height;
  f.components = std::move(components);
  f.wholeImageCoefficients = wholeImage;
  return f;
}

const std::vector<JpegFrame::Sampling> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<JpegFrame::Sampling> k422 = {{2, 1}, {1, 1}, {1, 1}};
const std::vector<JpegFrame::Sampling> k444 = {{1, 1}, {1, 1}, {1, 1}};

TEST(DecodeEstimateTest, FrameHeadersGiveTheDecodersMemoryAndTheBudgetAdmitsEveryPhoneCameraPicture) {
  struct Case {
    const char* name;
    JpegFrame frame;
    std::int64_t bytes;  // worked out by hand: coefficient blocks x 128 + width x components x 256
    bool admitted;
  };
  const Case cases[] = {
      // Rows only: decoded scan by scan.
      {"baseline 4:2:0, 48 MP", jpegFrame(8000, 6000, k420, false), 6'144'000, true},
      {"baseline claiming 22360 x 22360", jpegFrame(22360, 22360, k444, false), 17'172'480, true},
      // 1000 x 750 luma blocks and 500 x 375 of each chroma.
      {"progressive 4:2:0, 48 MP", jpegFrame(8000, 6000, k420, true), 144'000'000 + 6'144'000, true},
      {"progressive 4:4:4, 48 MP", jpegFrame(8000, 6000, k444, true), 288'000'000 + 6'144'000, true},
      {"sequential in several scans, grey", jpegFrame(10000, 10000, {{1, 1}}, true), 200'000'000 + 2'560'000, true},
      // Luma 501 blocks across rounded up to 502 for its two-block units, 376 down; chroma 251 x 376.
      {"progressive 4:2:2, odd size", jpegFrame(4001, 3001, k422, true), 48'320'512 + 3'072'768, true},
      // 3125 luma blocks across rounded up to 3126, 2500 down, 1563 x 1250 of each chroma: every
      // progressive 4:2:0 picture up to the pixel cap.
      {"progressive 4:2:0 at the pixel cap", jpegFrame(25000, 20000, k420, true), 1'500'480'000 + 19'200'000, true},
      {"progressive 4:4:4 claiming 22360 x 22360", jpegFrame(22360, 22360, k444, true), 2'999'817'600 + 17'172'480,
       false},
  };
  const DecodeBudget budget(detail::kDecodeBudgetBytes);
  for (const auto& c : cases) {
    const auto bands = static_cast<std::int64_t>(c.frame.components.size());
    const std::int64_t bytes = detail::decoderBytes(c.frame, c.frame.width, bands);
    EXPECT_EQ(bytes, c.bytes) << c.name;
    EXPECT_EQ(budget.withinTotal(bytes), c.admitted) << c.name;
  }
  // Pictures that are no JPEG count rows of their own width and bands.
  EXPECT_EQ(detail::decoderBytes(std::nullopt, 30000, 4), 30'000 * 4 * 256);
}

TEST(DecodeEstimateTest, FramesAreReadFromTheFilesHeaders) {
  struct Case {
    const char* name;
    testkit::Bytes bytes;
    bool wholeImage;
    int lumaSampling;  // horizontal and vertical
    std::int64_t width;
  };
  const auto quirky = testkit::quirkyJpegs(testkit::plainJpeg(64, 48));
  const Case cases[] = {
      {"baseline", testkit::plainJpeg(640, 480), false, 2, 640},
      {"progressive 4:4:4", testkit::progressiveJpeg(640, 480, false), true, 1, 640},
      {"progressive 4:2:0", testkit::progressiveJpeg(640, 480, true), true, 2, 640},
      {"progressive claiming 22360 x 22360", testkit::progressiveJpegClaimingSize(22360, 22360), true, 1, 22360},
  };
  testkit::TemporaryFolder temp;
  for (const auto& c : cases) {
    const auto path = testkit::writeFile(temp.path() / "picture.jpg", c.bytes);
    const auto fromBytes = detail::jpegFrameOf(c.bytes);
    ASSERT_TRUE(fromBytes) << c.name;
    EXPECT_EQ(fromBytes->width, c.width) << c.name;
    EXPECT_EQ(fromBytes->wholeImageCoefficients, c.wholeImage) << c.name;
    ASSERT_EQ(fromBytes->components.size(), 3u) << c.name;
    EXPECT_EQ(fromBytes->components[0].horizontal, c.lumaSampling) << c.name;
    EXPECT_EQ(fromBytes->components[0].vertical, c.lumaSampling) << c.name;
    EXPECT_EQ(fromBytes->components[1].horizontal, 1) << c.name;
    EXPECT_FALSE(fromBytes->warned) << c.name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto fromFile = detail::jpegFrameOf(fd);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << c.name;
    ::close(fd);
    ASSERT_TRUE(fromFile) << c.name;
    EXPECT_EQ(detail::decoderBytes(fromFile, 0, 0), detail::decoderBytes(fromBytes, 0, 0)) << c.name;
  }
  EXPECT_EQ(detail::decoderBytes(detail::jpegFrameOf(testkit::progressiveJpegClaimingSize(22360, 22360)), 0, 0),
            2'999'817'600 + 17'172'480);
  // Quirks libjpeg warns about while it reads the headers are noted (odd spectral fields come up
  // only once the scan starts); files that are no JPEG have no frame.
  for (const auto& [name, bytes] : quirky) {
    const auto read = detail::jpegFrameOf(bytes);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->warned, name != "zeroed spectral fields.jpg") << name;
  }
  EXPECT_EQ(detail::jpegFrameOf(testkit::pngBytes(64, 48)), std::nullopt);
  EXPECT_EQ(detail::jpegFrameOf(testkit::Bytes{}), std::nullopt);
}

// Asks for bytes and holds the lease until released: through admit() on a thread of its own, or
// parked through admitLater() with no thread.
class Admission {
 public:
  Admission(DecodeBudget& budget, std::int64_t bytes, bool parked = false) : bytes_(bytes) {
    if (parked) {
      budget.admitLater(bytes, stopParked_.get_token(),
                        [this](std::optional<DecodeLease> lease) { land(std::move(lease)); });
      return;
    }
    thread_ = std::jthread([this, &budget, bytes](std::stop_token stop) {
      land(budget.admit(bytes, stop));
      release_.wait(false);
      std::lock_guard lock(mutex_);
      lease_.reset();
    });
  }
  ~Admission() {
    release();
    stop();
  }  // then the thread is joined
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Whether it was admitted, once the admission has an outcome; false too when it has none in
  // the time a broken wait is given.
  bool admitted() {
    if (!eventually([this] { return done_.load(); })) {
      ADD_FAILURE() << "the admission of " << bytes_ << " bytes never ended";
      return false;
    }
    std::lock_guard lock(mutex_);
    return everAdmitted_;
  }
  bool decided() const { return done_; }
  void release() {
    std::optional<DecodeLease> lease;
    {
      std::lock_guard lock(mutex_);
      release_ = true;
      if (!thread_.joinable()) lease = std::move(lease_);
    }
    release_.notify_all();
  }
  void stop() {
    thread_.request_stop();
    stopParked_.request_stop();
  }

 private:
  void land(std::optional<DecodeLease> lease) {
    {
      std::lock_guard lock(mutex_);
      everAdmitted_ = lease.has_value();
      // A parked one released before its turn gives its lease back at once.
      if (!release_ || thread_.joinable()) lease_ = std::move(lease);
    }
    done_ = true;
  }

  const std::int64_t bytes_;
  std::mutex mutex_;
  std::optional<DecodeLease> lease_;
  bool everAdmitted_ = false;
  std::atomic<bool> done_ = false;
  std::atomic<bool> release_ = false;
  std::stop_source stopParked_;
  std::jthread thread_;
};

#define EXPECT_USE(budget, bytes)                                      \
  EXPECT_TRUE(eventually([&] { return (budget).inUse() == (bytes); })) \
      << "the budget's use stayed at " << (budget).inUse() << ", never " << (bytes)
#define EXPECT_WAITING(budget, count)                                    \
  EXPECT_TRUE(eventually([&] { return (budget).waiting() == (count); })) \
      << (budget).waiting() << " decodes stayed waiting, never " << (count)

TEST(DecodeBudgetTest, DecodesShareTheBudgetAndALargeOneRunsAloneAtWorst) {
  DecodeBudget budget(1000);
  // Larger than the whole budget: refused at once, nothing waits.
  EXPECT_EQ(budget.admit(1001, {}), std::nullopt);
  EXPECT_EQ(budget.waiting(), 0u);

  Admission first(budget, 400), second(budget, 500);
  EXPECT_TRUE(first.admitted());
  EXPECT_TRUE(second.admitted());
  EXPECT_EQ(budget.inUse(), 900);
  // As large as the whole budget: waits until it runs alone.
  Admission whole(budget, 1000);
  EXPECT_WAITING(budget, 1u);
  first.release();
  EXPECT_USE(budget, 500);
  EXPECT_FALSE(whole.decided());
  second.release();
  EXPECT_TRUE(whole.admitted());
  EXPECT_EQ(budget.inUse(), 1000);
  // Nothing fits beside it.
  Admission small(budget, 50);
  EXPECT_WAITING(budget, 1u);
  whole.release();
  EXPECT_TRUE(small.admitted());
  small.release();
  EXPECT_USE(budget, 0);
}

TEST(DecodeBudgetTest, AUseLargerThanTheBudgetOfAPictureItsLoaderFitsLeavesTheSmallDecodesTheirShare) {
  constexpr std::int64_t kTotal = detail::kDecodeBudgetBytes;
  // A quarter of the budget is kept for small decodes.
  constexpr std::int64_t kLargest = kTotal - kTotal / 4;
  EXPECT_EQ(detail::sharedDecodeBudget().largestLease(), kLargest);
  struct Case {
    std::int64_t working;
    std::int64_t bytes;
    std::optional<std::int64_t> asked;
  };
  const Case cases[] = {
      {1000, 5000, 5000},
      {kTotal / 2, kLargest, kLargest},
      // What it holds besides its loader's work takes it past the largest lease: it asks for that.
      {kTotal / 2, kLargest + 1, kLargest},
      {kTotal / 2, kTotal + 1, kLargest},
      // So does a loader that needs more than that alone: it is never refused, and it leaves the
      // small decodes their share.
      {kLargest + 1, kLargest + 1, kLargest},
      {kTotal, 3 * kTotal, kLargest},
      // Its loader alone needs more than the budget: no use of it gets a picture.
      {kTotal + 1, kTotal + 1, std::nullopt},
  };
  for (const auto& c : cases) {
    base::RecordingLogSink log;
    EXPECT_EQ(detail::decodeRequest(c.working, c.bytes, "photo.heic", &log), c.asked) << c.working << " " << c.bytes;
    EXPECT_EQ(log.lines().size(), c.asked ? 0u : 1u) << c.working << " " << c.bytes;
  }
}

// In a budget of 1000, a decode of 800 waits for an older one of 600; one of 300 that came after
// it has gone past it, since the large one waits for the older decode anyway. The same rules hold
// whether each request waits on a thread of its own or parks without one, and for both mixed.
class DecodeBudgetPassingTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    older.emplace(budget, 600);
    ASSERT_TRUE(older->admitted());
    large.emplace(budget, 800, GetParam());
    EXPECT_WAITING(budget, 1u);
    passer.emplace(budget, 300, GetParam());
    ASSERT_TRUE(passer->admitted());
  }
  bool parks() const { return GetParam(); }

  DecodeBudget budget{1000};
  std::optional<Admission> older, large, passer;
};

TEST_P(DecodeBudgetPassingTest, SmallDecodesPassALargeWaitingOneOnlyWhileOlderDecodesStillRun) {
  // One that does not fit waits; one after it that fits still passes both.
  Admission medium(budget, 200, parks());
  EXPECT_WAITING(budget, 2u);
  Admission tiny(budget, 100, parks());
  EXPECT_TRUE(tiny.admitted());
  EXPECT_EQ(budget.inUse(), 1000);
  EXPECT_FALSE(medium.decided());

  // Once the older decode ends, nothing more passes: the large one waits only for those that
  // passed it, and a stream of small ones that would fit waits behind it.
  older->release();
  EXPECT_USE(budget, 400);
  std::vector<std::unique_ptr<Admission>> stream;
  for (int i = 0; i < 4; ++i) stream.push_back(std::make_unique<Admission>(budget, 10, parks() && i % 2 == 0));
  EXPECT_WAITING(budget, 6u);
  EXPECT_FALSE(medium.decided());
  passer->release();
  EXPECT_TRUE(large->admitted());
  // Those that passed it are older work for the next in line: the stream, which fits beside the
  // large one, runs, and the medium one waits.
  EXPECT_WAITING(budget, 1u);
  for (auto& admission : stream) EXPECT_TRUE(admission->admitted());
  EXPECT_EQ(budget.inUse(), 940);
  tiny.release();
  EXPECT_USE(budget, 840);
  EXPECT_FALSE(medium.decided());
  large->release();
  EXPECT_TRUE(medium.admitted());
  medium.release();
  stream.clear();
  EXPECT_USE(budget, 0);
}

TEST_P(DecodeBudgetPassingTest, AStoppedWaiterLeavesAndThoseHeldBehindItGoOn) {
  older->release();
  EXPECT_USE(budget, 300);
  // Fits, but no decode older than the large one runs any more: it waits behind it.
  Admission held(budget, 300, parks());
  EXPECT_WAITING(budget, 2u);
  large->stop();
  // One that parks leaves the queue within the call that requests its stop.
  if (parks()) {
    EXPECT_TRUE(large->decided());
  }
  EXPECT_FALSE(large->admitted());
  EXPECT_TRUE(held.admitted());
  EXPECT_EQ(budget.inUse(), 600);
  EXPECT_EQ(budget.waiting(), 0u);
  passer->release();
  held.release();
  EXPECT_USE(budget, 0);
}

// A parked request can be seen waiting before the call that parks it returns, and a stop
// requested from then on takes it out of the queue within the call that requests it, however late
// the thread that parks it is scheduled: a grid cell that hides as soon as its load waits for
// memory leaves nothing in the queue. The stop is requested at the first moment the request can be
// seen waiting, on the parking thread.
TEST(DecodeBudgetTest, AStopRequestedAsSoonAsAParkedRequestCanBeSeenWaitingEndsItWithinTheStop) {
  DecodeBudget budget(1000);
  const auto full = budget.admit(1000, {});
  ASSERT_TRUE(full);
  std::stop_source stop;
  bool answered = false, seenWaiting = false, answeredWithinStop = false;
  std::size_t waitingAfterStop = 1;
  budget.watchParking([&] {
    seenWaiting = budget.waiting() == 1;
    stop.request_stop();
    waitingAfterStop = budget.waiting();
    answeredWithinStop = answered;
  });
  budget.admitLater(500, stop.get_token(), [&](std::optional<DecodeLease> lease) {
    EXPECT_FALSE(lease);
    answered = true;
  });
  budget.watchParking({});
  EXPECT_TRUE(seenWaiting);
  EXPECT_EQ(waitingAfterStop, 0u) << "the request still waited once its stop had returned";
  EXPECT_TRUE(answeredWithinStop);
  EXPECT_TRUE(answered);
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.inUse(), 1000);

  // A stop requested before the request is made keeps it out of the queue; one that fits at once
  // is admitted all the same, as admit() admits it.
  DecodeBudget roomy(1000);
  std::optional<std::optional<DecodeLease>> late, fits;
  budget.admitLater(500, stop.get_token(), [&](std::optional<DecodeLease> lease) { late = std::move(lease); });
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
  EXPECT_EQ(budget.waiting(), 0u);
  roomy.admitLater(500, stop.get_token(), [&](std::optional<DecodeLease> lease) { fits = std::move(lease); });
  ASSERT_TRUE(fits);
  EXPECT_TRUE(*fits);
}

INSTANTIATE_TEST_SUITE_P(Waits, DecodeBudgetPassingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Parked" : "OnAThread"; });

}  // namespace
}  // namespace orvale::photos::test
