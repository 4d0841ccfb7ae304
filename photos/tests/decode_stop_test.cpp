#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "../src/decode_process.hpp"
#include "../src/descriptor_message.hpp"
#include "../src/index_pass.hpp"
#include "../src/source_read_watch.hpp"
#include "held_decode.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"

extern char** environ;

namespace orvale::photos::test {
namespace {

std::filesystem::path pathOf(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

// Holds the reads of one file in this process at the first at or past an offset until let go,
// and notes how far they got.
class HeldRead {
 public:
  HeldRead(std::filesystem::path file, std::int64_t holdAt) : file_(std::move(file)), holdAt_(holdAt) {
    detail::watchSourceReads([this](int fd, std::int64_t offset) { onRead(fd, offset); });
  }
  ~HeldRead() {
    letGo();
    detail::watchSourceReads({});
  }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  // Whether a decode came to the offset; false when none did in the time a hang is given.
  bool reached() {
    return eventually([this] {
      std::lock_guard lock(mutex_);
      return held_;
    });
  }
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      letGo_ = true;
    }
    changed_.notify_all();
  }
  std::int64_t furthest() {
    std::lock_guard lock(mutex_);
    return furthest_;
  }

 private:
  void onRead(int fd, std::int64_t offset) {
    if (fd >= 0 && pathOf(fd) != file_) return;
    std::unique_lock lock(mutex_);
    furthest_ = std::max(furthest_, offset);
    if (held_ || offset < holdAt_) return;
    held_ = true;
    changed_.wait(lock, [this] { return letGo_; });
  }

  const std::filesystem::path file_;
  const std::int64_t holdAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool letGo_ = false;
  std::int64_t furthest_ = 0;
};

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct Picture {
  const char* name;
  testkit::Bytes bytes;
  // Where its decode is held: far from done for a file read as it is decoded, the first read for
  // one the loader reads whole.
  std::int64_t holdAt;
  // Whether the index reads far into the file to list it.
  bool longHeader = false;
};

// The hold, not the picture's size, keeps a decode inside its loader. Each row also decodes its
// picture whole, so the pictures are small: a file read as it is decoded is half a megabyte, whose
// eighth lies many of its loader's reads in, and the others are larger than a thumbnail.
std::vector<Picture> picturesOfEveryFormat() {
  const auto progressive = testkit::progressiveJpeg(1000, 1000, false);
  const auto baseline = testkit::plainJpeg(1000, 1000);
  const auto interlaced = *testkit::reencoded(testkit::plainJpeg(600, 600), "png[interlace]");
  const auto eighth = [](const testkit::Bytes& bytes) { return static_cast<std::int64_t>(bytes.size() / 8); };
  return {
      {"progressive.jpg", progressive, eighth(progressive)},
      {"baseline.jpg", baseline, eighth(baseline)},
      {"interlaced.png", interlaced, eighth(interlaced)},
      {"flat.gif", *testkit::encodedPicture(400, 400, true, ".gif"), 0},
      {"tiled.tif", *testkit::encodedPicture(400, 400, false, ".tif[tile]"), 0},
      {"lossless.webp", *testkit::encodedPicture(400, 400, false, ".webp[lossless]"), 0},
      {"photo.heic", *testkit::heicBytes(320, 240), 0},
      // Read whole at its first read.
      {"small.png", *testkit::encodedPicture(48, 48, false, ".png"), 0},
  };
}

// Whether a decode gave its picture.
using Decode = std::function<bool(const std::string&, std::stop_token)>;

std::vector<std::pair<const char*, Decode>> decodesOf(LibraryHarness& harness, LibraryImageDecoder& decoder,
                                                      PhotoRotationService& rotation) {
  return {
      {"thumbnail",
       [&](const std::string& name, std::stop_token stop) { return decoder.thumbnail(name, 256, stop).has_value(); }},
      {"full image",
       [&](const std::string& name, std::stop_token stop) { return decoder.fullImage(name, stop).has_value(); }},
      {"export preview",
       [&](const std::string& name, std::stop_token stop) {
         return PhotoLibraryAccess::loadImportPayload(*harness.library, name, {}, stop)
             .record.thumbnailData.has_value();
       }},
      // Its picture is the edit it leaves: a stopped rotation leaves none.
      {"rotation",
       [&](const std::string& name, std::stop_token stop) {
         try {
           rotation.rotate(name, 1, stop);
         } catch (const PhotoRotationError&) {
         } catch (const std::exception& error) {
           // Decodes run on threads of their own: out of one, it would end every test of the program.
           ADD_FAILURE() << error.what();
         }
         return harness.library->edits().edit(name).has_value();
       }},
  };
}

// Runs `decode` of `picture` with it held inside its loader and never let go, then stops it:
// only the stop can end it, with no picture and no decoder process left.
void expectTheStopEndsItsHeldDecode(const std::filesystem::path& root, const Picture& picture, const Decode& decode) {
  std::stop_source stop;
  bool result = true;
  std::atomic<bool> ended = false;
  // Declared before the hold, so that the hold is let go before the thread is joined: a failed
  // assertion then ends the test instead of waiting for a decode held for ever.
  std::optional<std::jthread> running;
  HeldDecode hold(root / picture.name, picture.holdAt);
  running.emplace([&] {
    result = decode(picture.name, stop.get_token());
    ended = true;
  });
  const auto process = hold.reached();
  ASSERT_TRUE(process) << "no decode reached its hold";
  stop.request_stop();
  const bool endedByStop = eventually([&] { return ended.load(); });
  hold.letGo();
  running->join();
  ASSERT_TRUE(endedByStop) << "the stop did not end the decode";
  EXPECT_FALSE(result);
  EXPECT_TRUE(endedProcessesReaped()) << "a decoder ended was never reaped";
  EXPECT_TRUE(processGone(*process));
}

// A loader can spend minutes in one call that reads nothing more (a GIF, HEIF or WebP is read
// whole and decoded at once, a small file is read at its first read): each decode runs in a
// decoder process, which a stop ends wherever its loader is.
TEST(DecodeStopTest, AStopEndsADecodeHeldInsideItsLoaderWithNoPictureNoProcessAndNothingLogged) {
  LibraryHarness harness;
  const auto pictures = picturesOfEveryFormat();
  for (const auto& picture : pictures) testkit::writeFile(harness.root / picture.name, picture.bytes);
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto decodes = decodesOf(harness, decoder, rotation);

  for (const auto& picture : pictures) {
    for (const auto& [kind, decode] : decodes) {
      SCOPED_TRACE(std::string(picture.name) + ", " + kind);
      const auto logged = harness.log->lines().size();
      ASSERT_NO_FATAL_FAILURE(expectTheStopEndsItsHeldDecode(harness.root, picture, decode));
      EXPECT_EQ(harness.log->lines().size(), logged);
      // Without the stop the same decode goes on to its picture.
      EXPECT_TRUE(decode(picture.name, {}));
    }
  }
}

// Through the loader's own queue and workers, as the window asks for thumbnails and full
// images: a stopped request gets none and caches nothing, and its decoder process is gone.
TEST(DecodeStopTest, AStoppedRequestOfTheThumbnailLoaderEndsItsHeldDecodeAndCachesNothing) {
  LibraryHarness harness;
  const auto pictures = picturesOfEveryFormat();
  for (const auto& picture : pictures) testkit::writeFile(harness.root / picture.name, picture.bytes);
  harness.open().ensureCurrent();
  ThumbnailLoader loader(std::make_shared<LibraryImageDecoder>(*harness.library));
  const std::pair<const char*, Decode> loads[] = {
      {"thumbnail",
       [&](const std::string& name, std::stop_token stop) { return loader.loadThumbnail(name, 64, stop) != nullptr; }},
      {"full image",
       [&](const std::string& name, std::stop_token stop) { return loader.loadFullImage(name, stop) != nullptr; }},
  };
  for (const auto& picture : pictures) {
    for (const auto& [kind, load] : loads) {
      SCOPED_TRACE(std::string(picture.name) + ", " + kind);
      ASSERT_NO_FATAL_FAILURE(expectTheStopEndsItsHeldDecode(harness.root, picture, load));
      EXPECT_TRUE(load(picture.name, {}));
    }
  }
}

// A decoder that crashes or is killed (out of memory, say) costs the picture it was decoding and
// nothing else: the next decodes, of that file too, run in a new process.
TEST(DecodeStopTest, ADecoderThatDiesCostsOnlyItsPictureAndIsLoggedOnce) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "lost.jpg", testkit::progressiveJpeg(1000, 1000, false));
  testkit::writeFile(harness.root / "kept.png", *testkit::encodedPicture(300, 200, false, ".png"));
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto decodes = decodesOf(harness, decoder, rotation);
  for (const auto& [kind, decode] : decodes) {
    SCOPED_TRACE(kind);
    const auto logged = harness.log->lines().size();
    {
      bool lost = true;
      std::optional<std::jthread> running;
      HeldDecode hold(harness.root / "lost.jpg", 1000);
      running.emplace([&](std::stop_token stop) { lost = decode("lost.jpg", stop); });
      const auto process = hold.reached();
      ASSERT_TRUE(process);
      // Another picture decodes meanwhile, in a process of its own.
      EXPECT_TRUE(decode("kept.png", {}));
      ASSERT_EQ(::kill(*process, SIGKILL), 0);
      running->join();
      EXPECT_FALSE(lost);
    }
    // Its line comes once the process is reaped.
    ASSERT_TRUE(endedProcessesReaped()) << "the killed decoder was never reaped";
    const auto lines = harness.log->lines();
    const auto told =
        std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(), [](const auto& line) {
          return line.category == "decode" &&
                 line.message.find("its decoder ended before it was done") != std::string::npos;
        });
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(decode("lost.jpg", {}));
    EXPECT_TRUE(decode("kept.png", {}));
  }
}

// The decode lines of the log from `from` on that hold `text`.
long loggedSince(const LibraryHarness& harness, std::size_t from, std::string_view text) {
  const auto lines = harness.log->linesIn("decode");
  return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                       [&](const auto& line) { return line.message.find(text) != std::string::npos; });
}

// While it lives, no process the program ended is reaped; once it goes, every one is.
class HeldReaps {
 public:
  HeldReaps() { detail::holdReaps(true); }
  ~HeldReaps() { letGo(); }
  HeldReaps(const HeldReaps&) = delete;
  HeldReaps& operator=(const HeldReaps&) = delete;
  void letGo() { detail::holdReaps(false); }
};

// A decoder killed (a crash, the out-of-memory killer, a stop) ends its decode at once: the
// process's end, which a loaded machine can take a minute over, holds neither the decode nor its
// caller. What needs that end waits for it: the lease of the budget that covered the decode, given
// back only once the process is reaped (its memory is given back only then), and the line that
// tells how it ended, written once.
TEST(DecodeStopTest, ADecodeEndsWithItsKilledDecoderBeforeItsReapWhichGivesBackItsLeaseAndTellsItsEnd) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "lost.jpg", testkit::progressiveJpeg(1000, 1000, false));
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  ThumbnailLoader loader(std::make_shared<LibraryImageDecoder>(*harness.library));
  auto decodes = decodesOf(harness, decoder, rotation);
  // The loader holds the lease of a request that waited for memory, and hands it to the decode.
  decodes.emplace_back("loader's thumbnail", [&](const std::string& name, std::stop_token stop) {
    return loader.loadThumbnail(name, 64, stop) != nullptr;
  });
  struct Ending {
    const char* how;
    bool stopped;
    const char* told;  // none for a stop
  };
  const Ending endings[] = {
      {"killed", false, "No picture of lost.jpg: its decoder ended before it was done (it was ended by Killed)"},
      {"stopped", true, nullptr},
  };
  const auto& budget = detail::sharedDecodeBudget();
  for (const auto& [kind, decode] : decodes) {
    for (const auto& [how, stopped, told] : endings) {
      SCOPED_TRACE(std::string(kind) + ", " + how);
      ASSERT_TRUE(endedProcessesReaped());
      ASSERT_EQ(budget.inUse(), 0);
      const auto logged = harness.log->linesIn("decode").size();
      std::stop_source stop;
      std::atomic<bool> ended = false;
      bool decoded = true;
      // Declared before the holds, so that they are let go before the thread is joined: a failed
      // assertion then ends the test instead of waiting for a decode held for ever.
      std::optional<std::jthread> running;
      HeldReaps reaps;
      HeldDecode hold(harness.root / "lost.jpg", 1000);
      running.emplace([&] {
        decoded = decode("lost.jpg", stop.get_token());
        ended = true;
      });
      const auto process = hold.reached();
      ASSERT_TRUE(process) << "no decode reached its hold";
      if (stopped) {
        stop.request_stop();
      } else {
        ASSERT_EQ(::kill(*process, SIGKILL), 0);
      }
      ASSERT_TRUE(eventually([&] { return ended.load(); })) << "the decode waited for its decoder's reap";
      EXPECT_FALSE(decoded);
      EXPECT_FALSE(processGone(*process)) << "the decoder was reaped while reaps were held";
      EXPECT_GT(budget.inUse(), 0) << "the lease was given back before its decoder was reaped";
      EXPECT_EQ(harness.log->linesIn("decode").size(), logged) << "its end was told before it was known";

      reaps.letGo();
      ASSERT_TRUE(endedProcessesReaped()) << "the decoder was never reaped";
      EXPECT_TRUE(processGone(*process));
      EXPECT_EQ(budget.inUse(), 0);
      if (told) {
        EXPECT_EQ(loggedSince(harness, logged, told), 1);
      }
      EXPECT_EQ(harness.log->linesIn("decode").size() - logged, told ? 1u : 0u);
    }
  }
}

// A decoder that died while it waited for work (the out-of-memory killer, a user's kill) costs no
// picture: it is found dead before it is given an order, its death is logged as its own, and the
// order goes to a new decoder.
TEST(DecodeStopTest, ADecoderThatDiedWhileIdleCostsNoPictureAndItsDeathIsLoggedAsItsOwn) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "s01.jpg", testkit::plainJpeg(640, 480));
  testkit::writeFile(harness.root / "s02.jpg", testkit::plainJpeg(480, 640));
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  for (const auto& [kind, decode] : decodesOf(harness, decoder, rotation)) {
    SCOPED_TRACE(kind);
    // The decoder of a decode of s01.jpg, idle in the pool once the decode is done.
    base::UniqueFd idle;
    {
      std::optional<std::jthread> running;
      HeldDecode hold(harness.root / "s01.jpg", 0);
      running.emplace([&](std::stop_token stop) { EXPECT_TRUE(decode("s01.jpg", stop)); });
      const auto process = hold.reached();
      ASSERT_TRUE(process) << "no decode reached its hold";
      idle = base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, *process, 0)));
      ASSERT_TRUE(idle.valid());
      hold.letGo();
      running->join();
      ASSERT_EQ(::kill(*process, SIGKILL), 0);
    }
    pollfd ended{idle.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 150'000), 1) << "the idle decoder did not end";
    const auto logged = harness.log->linesIn("decode").size();
    EXPECT_TRUE(decode("s02.jpg", {}));
    ASSERT_TRUE(endedProcessesReaped()) << "the dead decoder was never reaped";
    EXPECT_EQ(loggedSince(harness, logged, "No picture"), 0);
    EXPECT_EQ(loggedSince(harness, logged, "A decoder ended while it waited for pictures (it was ended by Killed)"), 1);
  }
}

// The time a hang is given while a decode spends the second of processor time it is allowed (a
// loader that sets the signal of its allowance aside spends one more before it is killed): at a
// load of 60 on two cores, each second takes about 30 s of wall time.
constexpr std::chrono::seconds kSpendingItsAllowance{300};

// While it lives, every decode may spend one second of processor time.
struct OneSecondOfProcessorTime {
  OneSecondOfProcessorTime() { detail::limitDecodeProcessorTime(1); }
  ~OneSecondOfProcessorTime() { detail::limitDecodeProcessorTime(0); }
  OneSecondOfProcessorTime(const OneSecondOfProcessorTime&) = delete;
  OneSecondOfProcessorTime& operator=(const OneSecondOfProcessorTime&) = delete;
};

// A loader that never ends (an endless loop over a crafted file) holds its request, its worker
// and its place at the gate only until the decode has spent the processor time its picture
// allows: then the picture cannot be read, logged once, and the next decodes go on.
TEST(DecodeStopTest, ADecodeThatNeverEndsEndsOnceItHasSpentTheProcessorTimeItsPictureAllows) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "endless.jpg", testkit::plainJpeg(640, 480));
  // The heaviest work a decoder does for each pixel: a HEIF photograph of noise, encoded again.
  testkit::writeFile(harness.root / "noise.heic", *testkit::encodedPicture(800, 600, false, ".heic"));
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto decodes = decodesOf(harness, decoder, rotation);
  for (const auto& [kind, decode] : decodes) {
    SCOPED_TRACE(kind);
    const auto logged = harness.log->linesIn("decode").size();
    {
      OneSecondOfProcessorTime oneSecond;
      std::atomic<bool> ended = false;
      bool decoded = true;
      std::optional<std::jthread> running;
      HeldDecode spinning(harness.root / "endless.jpg", 0, true);
      running.emplace([&](std::stop_token stop) {
        decoded = decode("endless.jpg", stop);
        ended = true;
      });
      ASSERT_TRUE(spinning.reached()) << "no decode reached its hold";
      const bool endedByItself = eventually([&] { return ended.load(); }, kSpendingItsAllowance);
      spinning.letGo();
      running->join();
      ASSERT_TRUE(endedByItself) << "the decode went on past its processor time";
      EXPECT_FALSE(decoded);
    }
    // Its line comes once the process is reaped.
    ASSERT_TRUE(endedProcessesReaped()) << "the decoder out of processor time was never reaped";
    EXPECT_EQ(loggedSince(harness, logged,
                          "No picture of endless.jpg: it cannot be read (its decode took more than 1 s of processor "
                          "time)"),
              1);
    EXPECT_EQ(harness.log->linesIn("decode").size() - logged, 1u);
    // Within what their pictures allow: the same file, and the heavy one.
    EXPECT_TRUE(decode("endless.jpg", {}));
    EXPECT_TRUE(decode("noise.heic", {}));
  }
}

// Whether the signal is in the set of a /proc/<pid>/status line ("SigBlk:", "SigIgn:").
bool signalIn(pid_t process, std::string_view field, int signal) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signal - 1)) & 1;
  }
  ADD_FAILURE() << "no " << field << " for process " << process;
  return true;
}

// A spinning decode of endless.jpg as a thumbnail, held and never let go until it ends by itself
// or the time a hang is given has passed; whether it ended by itself without a picture.
bool spinningThumbnailEndsByItself(LibraryHarness& harness, bool pastTheLimitSignal) {
  LibraryImageDecoder decoder(*harness.library);
  OneSecondOfProcessorTime oneSecond;
  std::atomic<bool> ended = false;
  bool decoded = true;
  std::optional<std::jthread> running;
  HeldDecode spinning(harness.root / "endless.jpg", 0, true, pastTheLimitSignal);
  running.emplace([&](std::stop_token stop) {
    decoded = decoder.thumbnail("endless.jpg", 128, stop).has_value();
    ended = true;
  });
  if (!spinning.reached()) {
    ADD_FAILURE() << "no decode reached its hold";
    return false;
  }
  const bool endedByItself = eventually([&] { return ended.load(); }, kSpendingItsAllowance);
  spinning.letGo();
  running->join();
  return endedByItself && !decoded;
}

// A mask survives exec, and a program may be started with SIGXCPU blocked: the decoder program
// starts with none blocked and the signal at its default, and a decode that never ends still ends
// once it has spent its processor time, with its line.
TEST(DecodeStopTest, ADecodeThatNeverEndsEndsAtItsAllowanceThoughItsProgramStartedWithTheSignalBlocked) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "endless.jpg", testkit::plainJpeg(640, 480));
  harness.open().ensureCurrent();
  struct Blocked {
    sigset_t limit{};
    Blocked() {
      sigemptyset(&limit);
      sigaddset(&limit, SIGXCPU);
      ::pthread_sigmask(SIG_BLOCK, &limit, nullptr);
      ::signal(SIGXCPU, SIG_IGN);
      // Started again from this thread, and the threads it starts, all with the signal blocked.
      detail::useDecoderProgram({});
    }
    ~Blocked() {
      ::signal(SIGXCPU, SIG_DFL);
      ::pthread_sigmask(SIG_UNBLOCK, &limit, nullptr);
      detail::useDecoderProgram({});
    }
  } blocked;
  ASSERT_TRUE(spinningThumbnailEndsByItself(harness, false)) << "the decode went on past its processor time";
  ASSERT_TRUE(endedProcessesReaped()) << "the decoder out of processor time was never reaped";
  EXPECT_EQ(loggedSince(harness, 0,
                        "No picture of endless.jpg: it cannot be read (its decode took more than 1 s of processor "
                        "time)"),
            1);
  EXPECT_EQ(harness.log->linesIn("decode").size(), 1u);
  const pid_t program = detail::decoderProgramProcess();
  ASSERT_GT(program, 0);
  EXPECT_FALSE(signalIn(program, "SigBlk:", SIGXCPU));
  EXPECT_FALSE(signalIn(program, "SigIgn:", SIGXCPU));
}

// A loader that sets SIGXCPU aside still ends: SIGKILL follows its allowance, and the picture's loss
// is told by that end.
TEST(DecodeStopTest, ADecodeThatIgnoresTheSignalOfItsAllowanceIsKilledSoonAfter) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "endless.jpg", testkit::plainJpeg(640, 480));
  harness.open().ensureCurrent();
  ASSERT_TRUE(spinningThumbnailEndsByItself(harness, true)) << "the decode went on past its processor time";
  ASSERT_TRUE(endedProcessesReaped()) << "the killed decoder was never reaped";
  EXPECT_EQ(loggedSince(harness, 0,
                        "No picture of endless.jpg: its decoder ended before it was done (it was ended by Killed)"),
            1);
  EXPECT_EQ(harness.log->linesIn("decode").size(), 1u);
}

// The allowance is what the slowest honest work needs many times over: never less than 30 s,
// whatever the picture, and a HEIF render, whose encoder spent 6 s on each megapixel of noise,
// 30 s for each megapixel begun besides.
TEST(DecodeStopTest, TheProcessorTimeAllowanceHasAFloorAndAHeifRenderPaysForItsEncoder) {
  using detail::DecodeKind;
  using Format = PhotoRotationService::RenderFormat;
  struct Case {
    const char* what;
    DecodeKind kind;
    Format format;
    std::int64_t pixels;
  };
  const Case cases[] = {
      {"a thumbnail of a header that claims nothing", DecodeKind::shrunk, Format::jpeg, 0},
      {"a thumbnail of 12 MP", DecodeKind::shrunk, Format::jpeg, 4000 * 3000},
      {"an export preview of 0.48 MP", DecodeKind::preview, Format::jpeg, 800 * 600},
      {"a JPEG render of 0.48 MP", DecodeKind::rotation, Format::jpeg, 800 * 600},
      {"a HEIF render of 0.48 MP", DecodeKind::rotation, Format::heif, 800 * 600},
      {"a HEIF render of 48 MP", DecodeKind::rotation, Format::heif, std::int64_t{8064} * 6048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    detail::DecodeOrder order;
    order.kind = c.kind;
    order.renderFormat = static_cast<std::int32_t>(c.format);
    order.pixels = c.pixels;
    const std::int64_t seconds = detail::processorSecondsFor(order);
    EXPECT_GE(seconds, 30);
    if (c.kind == DecodeKind::rotation && c.format == Format::heif) {
      const std::int64_t begun = (c.pixels + 999'999) / 1'000'000;
      EXPECT_GE(seconds, 30 + 30 * begun);
    }
  }
}

// A stop kills its decoder, and a user scrolling stops one load after another: the decode after
// each stop takes a decoder forked before it, and no process of the decoder program starts on its
// path.
TEST(DecodeStopTest, TheDecodeAfterAStopTakesADecoderForkedBeforeTheStop) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "stopped.jpg", testkit::progressiveJpeg(2000, 2000, false));
  testkit::writeFile(harness.root / "next.jpg", testkit::progressiveJpeg(2000, 2000, false));
  harness.open().ensureCurrent();
  // No idle decoder is left over from earlier decodes: every decode takes a new one.
  detail::useDecoderProgram({});
  ASSERT_TRUE(endedProcessesReaped()) << "an idle decoder was never reaped";
  LibraryImageDecoder decoder(*harness.library);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<pid_t> before;
    std::uint64_t starts = 0;
    // Each decode's thread is joined only after its hold is let go and its decode stopped (the
    // jthread asks its own stop before it joins), so that a failure below ends the test instead of
    // leaving it joined to a decode held for ever.
    {
      std::atomic<bool> ended = false;
      std::optional<std::jthread> running;
      HeldDecode hold(harness.root / "stopped.jpg", 1000);
      running.emplace([&](std::stop_token stop) {
        EXPECT_FALSE(decoder.thumbnail("stopped.jpg", 256, stop));
        ended = true;
      });
      const auto stopped = hold.reached();
      ASSERT_TRUE(stopped) << "no decode reached its hold";
      // The decoder program's process, the stopped decoder and at least one spare.
      ASSERT_TRUE(eventually([&] { return decoderChildren().size() >= 3; })) << "no decoder was forked ahead of need";
      before = decoderChildren();
      starts = detail::decoderProgramStarts();
      running->request_stop();
      ASSERT_TRUE(eventually([&] { return ended.load(); })) << "the stop did not end the decode";
      EXPECT_TRUE(endedProcessesReaped()) << "the stopped decoder was never reaped";
      EXPECT_TRUE(processGone(*stopped));
    }
    std::atomic<bool> decoded = false;
    std::optional<std::jthread> running;
    HeldDecode hold(harness.root / "next.jpg", 1000);
    running.emplace([&](std::stop_token stop) { decoded = decoder.thumbnail("next.jpg", 256, stop).has_value(); });
    const auto next = hold.reached();
    ASSERT_TRUE(next) << "no decode reached its hold";
    hold.letGo();
    running->join();
    EXPECT_TRUE(decoded);
    EXPECT_TRUE(before.contains(*next)) << "decoder " << *next << " was forked after the stop";
    EXPECT_EQ(detail::decoderProgramStarts(), starts);
  }
}

// A user scrolling a screenful away stops the loads of all the workers at once: the decode each
// worker takes up next takes a decoder forked before the stops, as after a single stop.
TEST(DecodeStopTest, TheDecodesAfterEveryWorkersStopTakeDecodersForkedBeforeTheStops) {
  constexpr int kWorkers = 4;  // the app's shared workers
  LibraryHarness harness;
  testkit::writeFile(harness.root / "photo.jpg", testkit::progressiveJpeg(2000, 2000, false));
  harness.open().ensureCurrent();
  // Every decode takes a new decoder: none is left idle by earlier decodes.
  detail::useDecoderProgram({});
  ASSERT_TRUE(endedProcessesReaped()) << "an idle decoder was never reaped";
  LibraryImageDecoder decoder(*harness.library);
  std::set<pid_t> before;
  {
    std::stop_source stops[kWorkers];
    HeldDecode hold(harness.root / "photo.jpg", 1000);
    std::vector<std::jthread> running;
    for (auto& stop : stops) {
      running.emplace_back(
          [&decoder, token = stop.get_token()] { EXPECT_FALSE(decoder.thumbnail("photo.jpg", 256, token)); });
    }
    int held = 0;
    while (held < kWorkers && hold.reached()) ++held;
    // The decoder program's process, the stopped decoders and the spares.
    const bool spared = held == kWorkers && eventually([] { return decoderChildren().size() >= 1 + 2 * kWorkers; });
    before = decoderChildren();
    for (auto& stop : stops) stop.request_stop();
    running.clear();
    ASSERT_EQ(held, kWorkers) << "not every decode reached its hold";
    ASSERT_TRUE(spared) << "fewer decoders were forked ahead of need than workers";
  }
  HeldDecode hold(harness.root / "photo.jpg", 1000);
  std::atomic<int> decoded = 0;
  std::vector<std::jthread> running;
  for (int worker = 0; worker < kWorkers; ++worker) {
    running.emplace_back([&] {
      if (decoder.thumbnail("photo.jpg", 256, {})) ++decoded;
    });
  }
  std::vector<pid_t> next;
  while (next.size() < kWorkers) {
    const auto pid = hold.reached();
    if (!pid) break;
    next.push_back(*pid);
  }
  for (int worker = 0; worker < kWorkers; ++worker) hold.letGo();
  running.clear();
  EXPECT_EQ(decoded, kWorkers);
  ASSERT_EQ(next.size(), std::size_t{kWorkers}) << "not every decode reached its hold";
  for (const pid_t pid : next) EXPECT_TRUE(before.contains(pid)) << "decoder " << pid << " was forked after the stops";
}

std::pair<base::UniqueFd, base::UniqueFd> socketPair(int type) {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0);
  return {base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

bool saidReady(int socket) {
  detail::DecoderReady message;
  return ::recv(socket, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message);
}

// A process this test started, with a descriptor that becomes readable once it has ended.
struct Started {
  pid_t pid = -1;
  base::UniqueFd socket;  // the program's requests, or the decoder's orders
  base::UniqueFd exited;
};

// The decoder program, started by this test as the program starts it, with `blocked` signals
// blocked; its process once it said it is ready (none started: pid -1).
Started startDecoderProgramHere(const sigset_t& blocked) {
  Started started;
  auto [requests, programEnd] = socketPair(SOCK_SEQPACKET);
  const std::string program = detail::decoderProgram();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, programEnd.get(), 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int spawned = ::posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << program << ": " << std::strerror(spawned);
    return {};
  }
  started.socket = std::move(requests);
  started.exited = base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0)));
  EXPECT_TRUE(started.exited.valid());
  EXPECT_TRUE(saidReady(started.socket.get())) << "the decoder program never became ready";
  return started;
}

// One decoder, forked by the program on request as the program's child, once it said it is ready
// (none forked: pid -1).
Started forkDecoderHere(const Started& program) {
  Started decoder;
  auto [orders, decoderEnd] = socketPair(SOCK_SEQPACKET);
  const detail::SpawnRequest request;
  const int given[] = {decoderEnd.get()};
  EXPECT_TRUE(detail::sendWithDescriptors(program.socket.get(), &request, sizeof request, given));
  decoderEnd.close();
  detail::SpawnReply reply;
  base::UniqueFd none[1];
  if (detail::receiveWithDescriptors(program.socket.get(), &reply, sizeof reply, none) !=
          static_cast<ssize_t>(sizeof reply) ||
      reply.pid <= 0) {
    ADD_FAILURE() << "no decoder was forked: " << std::strerror(reply.error);
    return {};
  }
  decoder.pid = reply.pid;
  decoder.socket = std::move(orders);
  decoder.exited = base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, decoder.pid, 0)));
  EXPECT_TRUE(decoder.exited.valid());
  EXPECT_TRUE(saidReady(decoder.socket.get())) << "the decoder never became ready";
  return decoder;
}

// The decoder program started here with `blocked` signals blocked, and a decoder it forked whose
// thumbnail of the file is held inside its loader (spinning, with `spin`), allowed `processorSeconds`
// of processor time; `reached` once the decode is held. Nothing lets the hold go.
struct HeldHere {
  Started program;
  Started decoder;
  base::UniqueFd hold;
  bool reached = false;
};

HeldHere holdADecodeHere(const std::filesystem::path& file, const sigset_t& blocked, bool spin,
                         std::int32_t processorSeconds) {
  HeldHere here;
  base::UniqueFd picture(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!picture.valid() || ::fstat(picture.get(), &info) != 0) {
    ADD_FAILURE() << "cannot open " << file;
    return here;
  }
  here.program = startDecoderProgramHere(blocked);
  if (here.program.pid <= 0) return here;
  here.decoder = forkDecoderHere(here.program);
  if (here.decoder.pid <= 0) return here;
  auto [hold, held] = socketPair(SOCK_STREAM);
  here.hold = std::move(hold);
  detail::DecodeOrder order;
  order.width = order.height = 256;
  order.hold = 1;
  order.holdSpins = spin ? 1 : 0;
  order.holdDevice = info.st_dev;
  order.holdInode = info.st_ino;
  order.processorSeconds = processorSeconds;
  EXPECT_TRUE(detail::sendDecodeOrder(here.decoder.socket.get(), order, picture.get(), held.get()));
  held.close();
  pollfd reached{here.hold.get(), POLLIN, 0};
  here.reached = ::poll(&reached, 1, 150'000) == 1;
  return here;
}

// Whether the process ended before the deadline.
bool endsBy(const Started& process, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd gone{process.exited.get(), POLLIN, 0};
  return ::poll(&gone, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 1;
}

// Ends the process if it still runs and waits for it (it is this test's child until then, so its id
// names no other process); its wait status, or -1 when it is not this process's child.
int endAndReap(const Started& process) {
  ::kill(process.pid, SIGKILL);
  int status = 0;
  return ::waitpid(process.pid, &status, 0) == process.pid ? status : -1;
}

// Quit does not wait for decodes, and a program killed outright waits for nothing: once the
// program's ends of their sockets close, as they do however it ends, the decoder program's process
// and the decoders it forked end at once, a decoder held inside its loader too, instead of decoding
// for no one. The test speaks to them as the program does.
TEST(DecodeStopTest, TheDecoderProgramAndItsDecodersEndWhenTheirProgramGoesEvenInsideALoader) {
  LibraryHarness harness;
  const auto file = harness.root / "held.gif";
  testkit::writeFile(file, *testkit::encodedPicture(2000, 2000, true, ".gif"));
  sigset_t none;
  sigemptyset(&none);
  // One decoder, forked on request as the program's child, held inside its loader.
  auto [program, decoder, hold, reached] = holdADecodeHere(file, none, false, 0);
  ASSERT_GT(decoder.pid, 0);
  ASSERT_TRUE(reached) << "the decode never reached its loader";

  // What the program's end does when it ends: its sockets close, and nothing lets the hold go.
  program.socket.close();
  decoder.socket.close();
  // Both within the time a hang is given, together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  EXPECT_TRUE(endsBy(program, deadline)) << "the decoder program outlived its program";
  EXPECT_TRUE(endsBy(decoder, deadline)) << "the decoder outlived its program";
  // Whatever outlived it ends here, so that the test ends with its reason instead of hanging.
  EXPECT_NE(endAndReap(program), -1);
  EXPECT_NE(endAndReap(decoder), -1) << "the decoder is not the program's child";
}

// A mask survives exec: a decoder program started with SIGXCPU blocked (by another program than
// this one) unblocks it in its decoders, and a decode that never ends ends at its allowance, with
// the status that tells it.
TEST(DecodeStopTest, ADecoderProgramStartedWithTheSignalOfTheAllowanceBlockedStillEndsAnEndlessDecodeByIt) {
  LibraryHarness harness;
  const auto file = harness.root / "endless.jpg";
  testkit::writeFile(file, testkit::plainJpeg(640, 480));
  sigset_t limit;
  sigemptyset(&limit);
  sigaddset(&limit, SIGXCPU);
  const auto [program, decoder, hold, reached] = holdADecodeHere(file, limit, true, 1);
  ASSERT_GT(decoder.pid, 0);
  ASSERT_TRUE(reached) << "the decode never reached its loader";
  EXPECT_TRUE(endsBy(decoder, std::chrono::steady_clock::now() + kSpendingItsAllowance))
      << "the decode went on past its processor time";
  const int status = endAndReap(decoder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == detail::kDecoderOutOfTimeStatus)
      << detail::howItEnded(status);
  endAndReap(program);
}

// The index reads a picture's header in this process: a PNG's header is every chunk before its
// pixels, which may hold megabytes of an editor's own data, and a stop ends the pass at its next
// read.
TEST(DecodeStopTest, AStopEndsTheIndexAtItsNextReadOfALongHeader) {
  LibraryHarness harness;
  const testkit::Bytes editorData(4 << 20, 'e');
  const auto bytes = testkit::withPngChunk(*testkit::encodedPicture(640, 480, false, ".png"), "orVa", editorData);
  const auto size = static_cast<std::int64_t>(bytes.size());
  testkit::writeFile(harness.root / "editor data.png", bytes);
  const auto indexed = [&](std::stop_token stop) {
    testkit::TemporaryFolder cache;
    MetadataIndex index(cache.path() / "index.sqlite", harness.root);
    base::RecordingLogSink log;
    detail::PassMemory memory;
    detail::runIndexPass(index, harness.root, log, 1, memory, nullptr, stop);
    return !index.lookup(std::vector<std::string>{"editor data.png"}).empty();
  };
  std::stop_source stop;
  {
    bool result = true;
    std::optional<std::jthread> running;
    HeldRead hold(harness.root / "editor data.png", size / 8);
    running.emplace([&] { result = indexed(stop.get_token()); });
    ASSERT_TRUE(hold.reached()) << "the index never read an eighth of the file";
    stop.request_stop();
    hold.letGo();
    running->join();
    EXPECT_FALSE(result);
    // Nothing was read past the point of the stop.
    EXPECT_LT(hold.furthest(), size / 4);
  }
  EXPECT_TRUE(indexed({}));
}

// The address space a process has mapped, in bytes.
std::uint64_t addressSpaceOf(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(std::strlen("VmSize:"))) * 1024;
  }
  return 0;
}

// A decoder that cannot start the thread that ends it with its program (a shortage of memory or
// of processes) ends before it is ready, and the log tells that cause, not a picture's crash.
// Decoders forked after the decoder program's address space is limited to what it maps have no
// room for a thread's stack.
TEST(DecodeStopTest, ADecoderThatCannotStartAThreadIsLoggedByItsCause) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes ahead: no address-space limit can leave a decoder short";
#endif
  LibraryHarness harness;
  testkit::writeFile(harness.root / "s01.jpg", testkit::plainJpeg(640, 480));
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  detail::useDecoderProgram({});
  ASSERT_TRUE(endedProcessesReaped()) << "an idle decoder was never reaped";
  struct EndTheShortProgram {
    ~EndTheShortProgram() { detail::useDecoderProgram({}); }
  } endingIt;
  ASSERT_TRUE(decoder.thumbnail("s01.jpg", 128, {}));
  // The decoder program's process, the decoder idle in the pool and the spares.
  ASSERT_TRUE(eventually([&] { return decoderChildren().size() >= 4; })) << "no spare was forked";
  const pid_t program = detail::decoderProgramProcess();
  ASSERT_GT(program, 0);
  constexpr rlim_t kRoom = 1 << 20;
  rlimit stack{};
  ASSERT_EQ(::prlimit(program, RLIMIT_STACK, nullptr, &stack), 0);
  if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur <= 2 * kRoom) {
    GTEST_SKIP() << "a thread's stack of " << stack.rlim_cur << " bytes fits in the room the decoders are left";
  }
  const rlimit room{addressSpaceOf(program) + kRoom, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(program, RLIMIT_AS, &room, nullptr), 0);
  // The decoders forked before the limit end, each wholly: a process shows as a zombie as soon as
  // its first thread has gone, while its other threads may still hold its socket open, and an
  // order sent meanwhile would reach a decoder that is dying rather than one forked under the limit.
  auto forkedBefore = decoderChildren();
  forkedBefore.erase(program);
  ASSERT_TRUE(killedAndEnded(forkedBefore)) << "a decoder did not end";
  const std::size_t from = harness.log->linesIn("decode").size();
  const auto toldByCause = [&] {
    return loggedSince(harness, from, "A decoder ended before it was ready (it cannot start a thread)");
  };
  // The decoders forked before the limit are found dead first: how many a decode goes through
  // before it gives up is the pool's business.
  for (int decode = 0; decode < 3 && toldByCause() == 0; ++decode) {
    EXPECT_FALSE(decoder.thumbnail("s01.jpg", 128, {}));
  }
  EXPECT_GE(toldByCause(), 1);
  ASSERT_TRUE(endedProcessesReaped()) << "a decoder found dead was never reaped";
  EXPECT_EQ(loggedSince(harness, from, "its decoder ended before it was done"), 0);
}

}  // namespace
}  // namespace orvale::photos::test
