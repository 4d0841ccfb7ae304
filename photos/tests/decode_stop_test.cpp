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
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "../src/decode_process.hpp"
#include "../src/descriptor_message.hpp"
#include "../src/index_pass.hpp"
#include "../src/source_read_watch.hpp"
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

// Holds every decode, inside its loader in its decoder process, at its first read at or past an
// offset of one file (or of a copy of it in memory, which only an export preview decodes) until let
// go, and tells which process it holds. With `spin` it spends processor time while it is held, as a
// loader in an endless loop does.
class HeldDecode {
 public:
  HeldDecode(const std::filesystem::path& file, std::int64_t holdAt, bool spin = false) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::system_error(errno, std::generic_category());
    ours_ = base::UniqueFd(ends[0]);
    base::UniqueFd theirs(ends[1]);
    detail::holdDecodesAt(file.string(), holdAt, theirs.get(), spin);
  }
  ~HeldDecode() {
    detail::holdDecodesAt({}, 0, -1);
    letGo();
  }
  HeldDecode(const HeldDecode&) = delete;
  HeldDecode& operator=(const HeldDecode&) = delete;

  // The process holding a decode; none when no decode came there in the time a hang is given.
  std::optional<pid_t> reached() {
    pollfd ready{ours_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 150'000) != 1) return std::nullopt;
    pid_t pid = -1;
    if (::read(ours_.get(), &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return std::nullopt;
    return pid;
  }
  void letGo() {
    const char go = 1;
    (void)!::send(ours_.get(), &go, 1, MSG_NOSIGNAL);
  }

 private:
  base::UniqueFd ours_;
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
         }
         return harness.library->edits().edit(name).has_value();
       }},
  };
}

// Runs `decode` of `picture` with it held inside its loader and never let go, then stops it:
// only the stop can end it, with no picture and no decoder process left.
void expectTheStopEndsItsHeldDecode(const std::filesystem::path& root, const Picture& picture, const Decode& decode) {
  std::stop_source stop;
  HeldDecode hold(root / picture.name, picture.holdAt);
  bool result = true;
  std::atomic<bool> ended = false;
  std::jthread running([&] {
    result = decode(picture.name, stop.get_token());
    ended = true;
  });
  const auto process = hold.reached();
  ASSERT_TRUE(process) << "no decode reached its hold";
  stop.request_stop();
  const bool endedByStop = eventually([&] { return ended.load(); });
  hold.letGo();
  running.join();
  ASSERT_TRUE(endedByStop) << "the stop did not end the decode";
  EXPECT_FALSE(result);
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
      HeldDecode hold(harness.root / "lost.jpg", 1000);
      bool lost = true;
      std::jthread running([&] { lost = decode("lost.jpg", {}); });
      const auto process = hold.reached();
      ASSERT_TRUE(process);
      // Another picture decodes meanwhile, in a process of its own.
      EXPECT_TRUE(decode("kept.png", {}));
      ASSERT_EQ(::kill(*process, SIGKILL), 0);
      running.join();
      EXPECT_FALSE(lost);
    }
    const auto lines = harness.log->lines();
    const auto told =
        std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(), [](const auto& line) {
          return line.category == "decode" &&
                 line.message.find("its decoder ended before it was done") != std::string::npos;
        });
    // An export preview has no log to tell.
    EXPECT_EQ(told, kind == std::string_view("export preview") ? 0 : 1);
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
      HeldDecode hold(harness.root / "s01.jpg", 0);
      std::jthread running([&] { EXPECT_TRUE(decode("s01.jpg", {})); });
      const auto process = hold.reached();
      ASSERT_TRUE(process) << "no decode reached its hold";
      idle = base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, *process, 0)));
      ASSERT_TRUE(idle.valid());
      hold.letGo();
      running.join();
      ASSERT_EQ(::kill(*process, SIGKILL), 0);
    }
    pollfd ended{idle.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 150'000), 1) << "the idle decoder did not end";
    const auto logged = harness.log->linesIn("decode").size();
    EXPECT_TRUE(decode("s02.jpg", {}));
    EXPECT_EQ(loggedSince(harness, logged, "No picture"), 0);
    // An export preview has no log to tell.
    EXPECT_EQ(loggedSince(harness, logged, "A decoder ended while it waited for pictures (it was ended by Killed)"),
              kind == std::string_view("export preview") ? 0 : 1);
  }
}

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
  struct Limit {
    Limit() { detail::limitDecodeProcessorTime(1); }
    ~Limit() { detail::limitDecodeProcessorTime(0); }
  };
  for (const auto& [kind, decode] : decodes) {
    SCOPED_TRACE(kind);
    const auto logged = harness.log->linesIn("decode").size();
    {
      Limit oneSecond;
      HeldDecode spinning(harness.root / "endless.jpg", 0, true);
      std::atomic<bool> ended = false;
      bool decoded = true;
      std::jthread running([&] {
        decoded = decode("endless.jpg", {});
        ended = true;
      });
      ASSERT_TRUE(spinning.reached()) << "no decode reached its hold";
      const bool endedByItself = eventually([&] { return ended.load(); });
      spinning.letGo();
      running.join();
      ASSERT_TRUE(endedByItself) << "the decode went on past its processor time";
      EXPECT_FALSE(decoded);
    }
    EXPECT_EQ(loggedSince(harness, logged,
                          "No picture of endless.jpg: it cannot be read (its decode took more than 1 s of processor "
                          "time)"),
              kind == std::string_view("export preview") ? 0 : 1);
    EXPECT_EQ(harness.log->linesIn("decode").size() - logged, kind == std::string_view("export preview") ? 0u : 1u);
    // Within what their pictures allow: the same file, and the heavy one.
    EXPECT_TRUE(decode("endless.jpg", {}));
    EXPECT_TRUE(decode("noise.heic", {}));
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
  LibraryImageDecoder decoder(*harness.library);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<pid_t> before;
    std::uint64_t starts = 0;
    {
      std::stop_source stop;
      HeldDecode hold(harness.root / "stopped.jpg", 1000);
      std::jthread running([&] { EXPECT_FALSE(decoder.thumbnail("stopped.jpg", 256, stop.get_token())); });
      const auto stopped = hold.reached();
      ASSERT_TRUE(stopped) << "no decode reached its hold";
      // The decoder program's process, the stopped decoder and at least one spare.
      ASSERT_TRUE(eventually([&] { return decoderChildren().size() >= 3; })) << "no decoder was forked ahead of need";
      before = decoderChildren();
      starts = detail::decoderProgramStarts();
      stop.request_stop();
      running.join();
      EXPECT_TRUE(processGone(*stopped));
    }
    HeldDecode hold(harness.root / "next.jpg", 1000);
    bool decoded = false;
    std::jthread running([&] { decoded = decoder.thumbnail("next.jpg", 256, {}).has_value(); });
    const auto next = hold.reached();
    ASSERT_TRUE(next) << "no decode reached its hold";
    hold.letGo();
    running.join();
    EXPECT_TRUE(decoded);
    EXPECT_TRUE(before.contains(*next)) << "decoder " << *next << " was forked after the stop";
    EXPECT_EQ(detail::decoderProgramStarts(), starts);
  }
}

// Quit does not wait for decodes, and a program killed outright waits for nothing: once the
// program's ends of their sockets close, as they do however it ends, the decoder program's process
// and the decoders it forked end at once, a decoder held inside its loader too, instead of decoding
// for no one. The test speaks to them as the program does.
TEST(DecodeStopTest, TheDecoderProgramAndItsDecodersEndWhenTheirProgramGoesEvenInsideALoader) {
  LibraryHarness harness;
  const auto file = harness.root / "held.gif";
  testkit::writeFile(file, *testkit::encodedPicture(2000, 2000, true, ".gif"));
  base::UniqueFd picture(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(picture.valid());
  struct stat info {};
  ASSERT_EQ(::fstat(picture.get(), &info), 0);
  const auto socketPair = [](int type) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0);
    return std::pair{base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
  };
  const auto ready = [](int socket) {
    detail::DecoderReady message;
    return ::recv(socket, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message);
  };

  // The decoder program, as the program starts it.
  auto [requests, programEnd] = socketPair(SOCK_SEQPACKET);
  const std::string program = detail::decoderProgram();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, programEnd.get(), 3);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t spawner = -1;
  const int spawned = ::posix_spawn(&spawner, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << program;
  programEnd.close();
  base::UniqueFd spawnerExited(static_cast<int>(::syscall(SYS_pidfd_open, spawner, 0)));
  ASSERT_TRUE(spawnerExited.valid());
  ASSERT_TRUE(ready(requests.get())) << "the decoder program never became ready";

  // One decoder, forked on request as the program's child, held inside its loader.
  auto [orders, decoderEnd] = socketPair(SOCK_SEQPACKET);
  const detail::SpawnRequest request;
  const int given[] = {decoderEnd.get()};
  ASSERT_TRUE(detail::sendWithDescriptors(requests.get(), &request, sizeof request, given));
  decoderEnd.close();
  detail::SpawnReply reply;
  base::UniqueFd none[1];
  ASSERT_EQ(detail::receiveWithDescriptors(requests.get(), &reply, sizeof reply, none),
            static_cast<ssize_t>(sizeof reply));
  ASSERT_GT(reply.pid, 0) << std::strerror(reply.error);
  const pid_t decoder = reply.pid;
  base::UniqueFd decoderExited(static_cast<int>(::syscall(SYS_pidfd_open, decoder, 0)));
  ASSERT_TRUE(decoderExited.valid());
  ASSERT_TRUE(ready(orders.get())) << "the decoder never became ready";
  auto [hold, held] = socketPair(SOCK_STREAM);
  detail::DecodeOrder order;
  order.width = order.height = 256;
  order.hold = 1;
  order.holdDevice = info.st_dev;
  order.holdInode = info.st_ino;
  ASSERT_TRUE(detail::sendDecodeOrder(orders.get(), order, picture.get(), held.get()));
  held.close();
  pollfd reached{hold.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&reached, 1, 150'000), 1) << "the decode never reached its loader";

  // What the program's end does when it ends: its sockets close, and nothing lets the hold go.
  requests.close();
  orders.close();
  // Both within the time a hang is given, together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  const auto endsInTime = [&](int exited) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd gone{exited, POLLIN, 0};
    return ::poll(&gone, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 1;
  };
  EXPECT_TRUE(endsInTime(spawnerExited.get())) << "the decoder program outlived its program";
  EXPECT_TRUE(endsInTime(decoderExited.get())) << "the decoder outlived its program";
  // Whatever outlived it ends here, so that the test ends with its reason instead of hanging. Both
  // are this process's children until they are waited for: their ids name no other process.
  ::kill(spawner, SIGKILL);
  ::kill(decoder, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(spawner, &status, 0), spawner);
  EXPECT_EQ(::waitpid(decoder, &status, 0), decoder) << "the decoder is not the program's child";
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
    HeldRead hold(harness.root / "editor data.png", size / 8);
    bool result = true;
    std::jthread running([&] { result = indexed(stop.get_token()); });
    ASSERT_TRUE(hold.reached()) << "the index never read an eighth of the file";
    stop.request_stop();
    hold.letGo();
    running.join();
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
  EXPECT_EQ(loggedSince(harness, from, "its decoder ended before it was done"), 0);
}

}  // namespace
}  // namespace orvale::photos::test
