#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "../src/decode_process.hpp"
#include "../src/descriptor_message.hpp"
#include "../src/picture_header.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Set in a child forked from this program, whose other threads it lacks: its exit's leak check
// would take what their stacks hold for leaks.
static std::atomic<bool> leakCheckOff = false;
extern "C" __attribute__((used)) int __lsan_is_turned_off() { return leakCheckOff ? 1 : 0; }
#endif

namespace orvale::photos::test {
namespace {

// Decoders run `program` while it lives, then the installed one again.
class UsedDecoderProgram {
 public:
  explicit UsedDecoderProgram(const std::filesystem::path& program) { detail::useDecoderProgram(program.string()); }
  ~UsedDecoderProgram() { detail::useDecoderProgram({}); }
  UsedDecoderProgram(const UsedDecoderProgram&) = delete;
  UsedDecoderProgram& operator=(const UsedDecoderProgram&) = delete;
};

std::vector<std::string> linesTelling(const base::RecordingLogSink& log, std::string_view text) {
  std::vector<std::string> found;
  for (const auto& line : log.lines()) {
    if (line.category == "decode" && line.message.find(text) != std::string::npos) found.push_back(line.message);
  }
  return found;
}

// An executable shell script of `text` at `path`.
void writeScript(const std::filesystem::path& path, const std::string& text) {
  testkit::writeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// A decoder program that writes its process id to `pidFile` and never says that it is ready.
// Started again once it has been ended, it ends at once: a failed test ends instead of hanging.
std::string neverReady(const std::filesystem::path& pidFile) {
  return "#!/bin/sh\n[ -e '" + pidFile.string() + "' ] && exit 1\necho $$ > '" + pidFile.string() +
         "'\nexec sleep 100000\n";
}

// A decoder program that is never ready, used while it lives.
struct NeverReadyProgram {
  NeverReadyProgram() { writeScript(program, neverReady(pidFile)); }
  testkit::TemporaryFolder folder;
  std::filesystem::path program = folder.path() / "orvale-decoder";
  std::filesystem::path pidFile = folder.path() / "pid";
  UsedDecoderProgram used{program};
};

// A decoder program, used while it lives, that runs the shell command `first` the first `times`
// times it is started, and is the real decoder program afterwards.
struct FirstThenReal {
  FirstThenReal(int times, const std::string& first) {
    const auto count = folder.path() / "count";
    writeScript(path, "#!/bin/sh\nn=$(cat '" + count.string() + "' 2>/dev/null || echo 0)\necho $((n + 1)) > '" +
                          count.string() + "'\nif [ \"$n\" -lt " + std::to_string(times) + " ]; then " + first +
                          "; fi\nexec '" + detail::decoderProgram() + "'\n");
  }
  testkit::TemporaryFolder folder;
  std::filesystem::path path = folder.path() / "orvale-decoder";
  UsedDecoderProgram used{path};
};

// Should the test fail, the program in `pidFile` is ended, so that the test ends instead of hanging.
struct EndTheProgramOnFailure {
  std::filesystem::path pidFile;
  ~EndTheProgramOnFailure() {
    std::ifstream read(pidFile);
    pid_t pid = 0;
    if (::testing::Test::HasFailure() && read >> pid && pid > 0) ::kill(pid, SIGKILL);
  }
};

// A decoder program or decoder may take `seconds` to be ready while it lives.
class ReadyWait {
 public:
  explicit ReadyWait(int seconds) { detail::limitDecoderReadyWait(seconds); }
  ~ReadyWait() { detail::limitDecoderReadyWait(0); }
  ReadyWait(const ReadyWait&) = delete;
  ReadyWait& operator=(const ReadyWait&) = delete;
};

// Whether a decode of a small picture in the harness's folder, as the program's decodes do, gives it.
bool decoded(LibraryHarness& harness, const std::string& name, std::stop_token stop = {}) {
  base::UniqueFd picture(::open((harness.root / name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!picture.valid()) return false;
  detail::DecodeOrder order;
  order.width = order.height = 32;
  order.pixels = 64 * 48;
  std::optional<detail::DecodeLease> none;
  return detail::decodeInDecoder(picture.get(), order, name, harness.log, std::move(stop), none).has_value();
}

// Starts the decoder program with a decode of a.png that is stopped once the program has started:
// the program is kept, starting, for the next decode.
void startWithAStoppedDecode(LibraryHarness& harness) {
  const auto starts = detail::decoderProgramStarts();
  std::jthread decoding([&](std::stop_token stop) { EXPECT_FALSE(decoded(harness, "a.png", stop)); });
  ASSERT_TRUE(eventually([&] { return detail::decoderProgramStarts() > starts; })) << "the program never started";
}

// The process id a decoder program wrote to `pidFile`, once it has; 0 when it never did.
pid_t programIn(const std::filesystem::path& pidFile) {
  pid_t pid = 0;
  eventually([&] {
    std::ifstream read(pidFile);
    return read >> pid && pid > 0;
  });
  return pid;
}

base::UniqueFd pidfdOf(pid_t pid) { return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// A decoder program, used while it lives, that is slow to start, as a loaded machine makes it: it
// spends processor time until `quiet` exists, then is the real decoder program.
struct SlowToStart {
  testkit::TemporaryFolder machine;
  std::filesystem::path quiet = machine.path() / "quiet";
  std::filesystem::path pidFile = machine.path() / "pid";
  FirstThenReal program{
      1, "echo $$ > '" + pidFile.string() + "'; while [ ! -e '" + quiet.string() + "' ]; do sleep 0.01; done"};
};

// A decoder program that cannot run here (one that cannot load its libraries exits at once, with
// status 127 from the dynamic loader; one that is missing cannot be started at all) is the
// installation's fault, not the pictures': it is told once, and no picture starts another process.
TEST(DecoderStartTest, ADecoderProgramThatCannotRunIsToldOnceAndNotStartedAgainByItsPictures) {
  LibraryHarness harness;
  const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png"};
  for (const auto& name : names)
    testkit::writeFile(harness.root / name, *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  testkit::TemporaryFolder programs;
  const auto exitsAtOnce = programs.path() / "orvale-decoder";
  ASSERT_NO_FATAL_FAILURE(writeScript(exitsAtOnce, "#!/bin/sh\nexit 127\n"));
  struct Case {
    const char* what;
    std::filesystem::path program;
    const char* told;
    std::uint64_t starts;
  };
  const Case cases[] = {
      {"exits at once", exitsAtOnce, "it exited with status 127", 1},
      {"missing", programs.path() / "missing", "No such file or directory", 0},
  };
  for (const auto& [what, program, told, starts] : cases) {
    SCOPED_TRACE(what);
    base::RecordingLogSink& log = *harness.log;
    const auto logged = linesTelling(log, "cannot be started").size();
    // A decoder starts its program ahead of the first decode, whose start is counted too.
    const auto before = detail::decoderProgramStarts();
    {
      UsedDecoderProgram used(program);
      LibraryImageDecoder decoder(*harness.library);
      for (const auto& name : names) {
        EXPECT_FALSE(decoder.thumbnail(name, 32, {})) << name;
        EXPECT_FALSE(decoder.fullImage(name, {})) << name;
      }
      EXPECT_EQ(detail::decoderProgramStarts() - before, starts);
      const auto lines = linesTelling(log, "cannot be started");
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_EQ(lines.back(), "No pictures: the decoder " + program.string() + " cannot be started: " + told);
      // None of the pictures is blamed.
      EXPECT_TRUE(linesTelling(log, "No picture of").empty());
    }
    LibraryImageDecoder decoder(*harness.library);
    EXPECT_TRUE(decoder.thumbnail(names.front(), 32, {}));
  }
}

// A decode that waits for the decoder program to start, or waits behind another decode that
// does, ends as soon as it is stopped, however long the program takes to be ready.
TEST(DecoderStartTest, AStopEndsADecodeThatWaitsForTheDecoderProgramToStart) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  const NeverReadyProgram never;
  // Only the stops end the waits.
  const ReadyWait patient(24 * 3600);
  const auto before = detail::decoderProgramStarts();
  std::stop_source first, second;
  std::atomic<bool> firstEnded = false, secondEnded = false;
  std::optional<std::jthread> starting, behind;
  // Before the threads are joined, on every way out of the test, both stops are requested and,
  // should they not end the decodes, the program is ended: a failure ends the test instead of
  // hanging it, whether a stop failed or an assertion before the stops.
  const EndTheProgramOnFailure ending{never.pidFile};
  const std::shared_ptr<void> stopping(nullptr, [&](void*) {
    first.request_stop();
    second.request_stop();
  });
  starting.emplace([&] {
    EXPECT_FALSE(decoded(harness, "a.png", first.get_token()));
    firstEnded = true;
  });
  ASSERT_TRUE(eventually([&] { return detail::decoderProgramStarts() > before; })) << "the program never started";
  behind.emplace([&] {
    EXPECT_FALSE(decoded(harness, "a.png", second.get_token()));
    secondEnded = true;
  });
  ASSERT_TRUE(eventually([] { return detail::decodesWaitingForADecoder() == 1; }));
  second.request_stop();
  EXPECT_TRUE(eventually([&] { return secondEnded.load(); })) << "a stop did not end the decode waiting behind";
  EXPECT_FALSE(firstEnded);
  first.request_stop();
  EXPECT_TRUE(eventually([&] { return firstEnded.load(); })) << "a stop did not end the decode starting the program";
  // A stop says nothing of the program: it is neither blamed nor given up on.
  EXPECT_TRUE(linesTelling(*harness.log, "cannot be started").empty());
}

// The reply to the first order of a fresh decoder process, and how the process ended when it
// sent none.
struct FirstReply {
  std::optional<detail::DecodeResult> result;
  std::string ended;
};

FirstReply firstOrderOfAFreshDecoder(const std::filesystem::path& file, detail::DecodeKind kind) {
  base::UniqueFd picture(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  auto decoder = detail::startDecoderProcess(nullptr);
  if (!picture.valid() || !decoder) return {std::nullopt, "never started"};
  detail::DecodeOrder order;
  order.kind = kind;
  order.width = order.height = 64;
  order.headersWarned = detail::pictureFileOf(picture.get()).headersWarned() ? 1 : 0;
  FirstReply first;
  if (detail::sendDecodeOrder(decoder->socket.get(), order, picture.get(), -1)) {
    detail::OrderTaken taken;
    detail::DecodeResult result;
    base::UniqueFd fds[1];
    if (detail::receiveWithDescriptors(decoder->socket.get(), &taken, sizeof taken, {}) ==
            static_cast<ssize_t>(sizeof taken) &&
        detail::receiveWithDescriptors(decoder->socket.get(), &result.reply, sizeof result.reply, fds) ==
            static_cast<ssize_t>(sizeof result.reply)) {
      result.bytes = std::move(fds[0]);
      first.result = std::move(result);
    }
  }
  decoder->socket.close();
  // A decoder that answered ends as its socket closes; one that crashed has ended already.
  int status = 0;
  detail::reap(decoder->pid, &status);
  first.ended = detail::howItEnded(status);
  return first;
}

// The threads of a process now.
std::size_t threadsOf(pid_t pid) {
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  std::error_code error;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tasks, error), {}));
}

// A new decoder process gets its first order after every start and after every stop: whatever
// that order's picture, its libraries are ready for it, even for the JPEGs libjpeg warns about,
// whose decode skips straight to the attempt that passes the warnings. The decoder program
// readies what a decode sets up on its first run before it forks its first decoder, and it forks
// from its only thread all along: a decoder gets only the thread that forked it, and another
// thread's state copied with it half-done (a lock it held, a worker libvips counts as idle) would
// hang the decoder.
TEST(DecoderStartTest, EveryPictureDecodesAsTheFirstOrderOfAFreshDecoder) {
  detail::useDecoderProgram({});
  detail::prepareDecoders();
  pid_t program = -1;
  ASSERT_TRUE(eventually([&] { return (program = detail::decoderProgramProcess()) > 0; }));
  // Before any decoder has to start: one that inherited a half-done thread would never be ready.
  ASSERT_EQ(threadsOf(program), 1u) << "the decoder program readied its decoders on more than one thread";
  testkit::TemporaryFolder folder;
  std::vector<testkit::NamedBytes> pictures = testkit::quirkyJpegs(testkit::plainJpeg(64, 48));
  pictures.push_back({"plain.jpg", testkit::plainJpeg(300, 200)});
  pictures.push_back({"progressive.jpg", testkit::progressiveJpeg(300, 200, true)});
  pictures.push_back({"plain.png", *testkit::encodedPicture(300, 200, false, ".png")});
  pictures.push_back({"interlaced.png", *testkit::reencoded(testkit::plainJpeg(300, 200), "png[interlace]")});
  pictures.push_back({"flat.gif", *testkit::encodedPicture(300, 200, true, ".gif")});
  pictures.push_back({"tiled.tif", *testkit::encodedPicture(300, 200, false, ".tif[tile]")});
  pictures.push_back({"lossless.webp", *testkit::encodedPicture(300, 200, false, ".webp[lossless]")});
  pictures.push_back({"photo.heic", *testkit::heicBytes(300, 200)});
  for (const auto& [name, bytes] : pictures) {
    const auto file = testkit::writeFile(folder.path() / name, bytes);
    for (const auto kind : {detail::DecodeKind::shrunk, detail::DecodeKind::preview}) {
      SCOPED_TRACE(name + (kind == detail::DecodeKind::shrunk ? ", shrunk" : ", preview"));
      const auto first = firstOrderOfAFreshDecoder(file, kind);
      if (!first.result) {
        ADD_FAILURE() << "the decoder sent nothing: " << first.ended;
        continue;
      }
      EXPECT_TRUE(first.result->reply.decoded);
      EXPECT_GT(detail::resultSize(first.result->bytes.get()), 0);
      EXPECT_EQ(detail::decoderProgramProcess(), program);
      ASSERT_EQ(threadsOf(program), 1u) << "the decoder program started a thread";
    }
  }
}

// The decoder program's process killed (by the out-of-memory killer, say) costs no picture: the
// next decoder starts it again, once, and the decoders forked before go with the program.
TEST(DecoderStartTest, AKilledDecoderProgramIsStartedAgainOnceForTheNextDecoders) {
  detail::useDecoderProgram({});
  auto first = detail::startDecoderProcess(nullptr);
  ASSERT_TRUE(first);
  const pid_t killed = detail::decoderProgramProcess();
  ASSERT_GT(killed, 0);
  const auto starts = detail::decoderProgramStarts();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  std::vector<detail::DecoderProcess> decoders;
  for (int i = 0; i < 5; ++i) {
    auto decoder = detail::startDecoderProcess(nullptr);
    ASSERT_TRUE(decoder) << "decoder " << i;
    decoders.push_back(std::move(*decoder));
  }
  EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
  EXPECT_NE(detail::decoderProgramProcess(), killed);
  // The killed one is reaped: its id is no longer this process's child.
  ASSERT_TRUE(endedProcessesReaped()) << "the killed decoder program was never reaped";
  EXPECT_EQ(::waitpid(killed, nullptr, WNOHANG), -1);
  decoders.push_back(std::move(*first));
  for (auto& decoder : decoders) {
    ::kill(decoder.pid, SIGKILL);
    decoder.socket.close();
    detail::reap(decoder.pid);
  }
}

// Descriptors the program leaves open by mistake (with no close-on-exec, as a library may open
// them) would stay open in the decoder program and in every decoder it forks, as long as they
// live: a pipe's write end held there keeps its reader from ever seeing its end.
TEST(DecoderStartTest, ADecoderHoldsNoDescriptorItsProgramLeftOpen) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  const base::UniqueFd reading(leaked[0]);
  const base::UniqueFd writing(leaked[1]);
  struct stat pipe {};
  ASSERT_EQ(::fstat(writing.get(), &pipe), 0);
  // A decoder program started while the pipe is open, and a decoder it forked.
  detail::useDecoderProgram({});
  auto decoder = detail::startDecoderProcess(nullptr);
  ASSERT_TRUE(decoder);
  const auto descriptors = std::filesystem::path("/proc") / std::to_string(decoder->pid) / "fd";
  std::vector<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
    struct stat open {};
    if (::stat(entry.path().c_str(), &open) == 0 && open.st_dev == pipe.st_dev && open.st_ino == pipe.st_ino) {
      held.push_back(entry.path().filename().string());
    }
  }
  EXPECT_TRUE(held.empty()) << "the decoder holds the program's pipe as descriptor " << held.front();
  ::kill(decoder->pid, SIGKILL);
  decoder->socket.close();
  detail::reap(decoder->pid);
}

// A decoder program that is never ready (a wrapper script that waits, a library's constructor that
// blocks, a loop) costs each decode that waited for it no more than its time, with a line of its
// own, and later decodes nothing of a wait: they end at once, without a picture or a line, its
// lateness told once. At the look a minute after it was found late, one that spent no processor
// time since then, or more than its decodes waited for it, is ended though no picture is asked (one
// that spins would run a whole core meanwhile), and the next decode starts the program again and
// tells why: the pictures come back.
TEST(DecoderStartTest, ADecoderProgramThatIsNeverReadyCostsEachDecodeAtMostItsTimeAndIsEndedAtItsLook) {
  struct Case {
    const char* what;
    const char* command;
    bool spins;
  };
  const Case cases[] = {{"waits", "exec sleep 100000", false}, {"spins", "while :; do :; done", true}};
  for (const auto& [what, command, spins] : cases) {
    SCOPED_TRACE(what);
    LibraryHarness harness;
    testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
    testkit::TemporaryFolder folder;
    const auto pidFile = folder.path() / "pid";
    const FirstThenReal program(1, "echo $$ > '" + pidFile.string() + "'; " + command);
    const auto starts = detail::decoderProgramStarts();
    std::optional<std::jthread> decoding;
    // Should a decode wait on, the program is ended, so that the test fails instead of hanging.
    const EndTheProgramOnFailure ending{pidFile};
    {
      const ReadyWait short_(1);
      EXPECT_FALSE(decoded(harness, "a.png"));
    }
    const auto told = "The decoder " + program.path.string() +
                      " is late: it was not ready within 1 s; pictures asked until it is ready have none";
    EXPECT_EQ(linesTelling(*harness.log, "is late"), std::vector<std::string>{told});
    EXPECT_EQ(linesTelling(*harness.log, "No picture of"),
              std::vector<std::string>{"No picture of a.png: the decoder program was not ready within 1 s"});

    // A decode that waited anew would wait a day.
    const ReadyWait aDay(24 * 3600);
    std::atomic<bool> ended = false;
    bool picture = true;
    decoding.emplace([&] {
      picture = decoded(harness, "a.png");
      ended = true;
    });
    ASSERT_TRUE(eventually([&] { return ended.load(); })) << "a later decode waited for the late program";
    decoding.reset();
    EXPECT_FALSE(picture);
    EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
    EXPECT_EQ(linesTelling(*harness.log, "No picture of").size(), 1u);
    EXPECT_EQ(linesTelling(*harness.log, "is late").size(), 1u);

    const pid_t pid = programIn(pidFile);
    const base::UniqueFd process = pidfdOf(pid);
    ASSERT_TRUE(process.valid());
    if (spins) {
      ASSERT_TRUE(eventually([&] { return detail::processorTime(pid) > std::chrono::seconds(1); }));
    }
    detail::advanceDecoderClock(detail::kDecoderProgramLook);
    EXPECT_TRUE(endsInTime(process)) << "the program was not ended at its look";
    EXPECT_TRUE(decoded(harness, "a.png"));
    EXPECT_EQ(detail::decoderProgramStarts(), starts + 2);
    EXPECT_EQ(linesTelling(*harness.log, "was ended"),
              std::vector<std::string>{
                  "The decoder " + program.path.string() + " was ended: it was not ready, and " +
                  (spins ? "spent more processor time than a start takes" : "spent no processor time for a minute") +
                  "; it is started again"});
    EXPECT_TRUE(linesTelling(*harness.log, "cannot be started").empty());
  }
}

// A decoder program that is slow to start (a loaded machine gives it its half second of processor
// time over tens of seconds) is not the installation's fault: the picture asked while it starts is
// lost with its line; at its look it is still spending processor time, and is kept; once it is
// ready the same window's pictures are drawn, by the program started that once.
TEST(DecoderStartTest, ADecoderProgramSlowToStartCostsOnlyThePicturesAskedWhileItStarts) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  testkit::writeFile(harness.root / "b.png", *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  const SlowToStart slow;
  // The window's preparation starts the program, and the thumbnail asks for it a moment later.
  const ReadyWait short_(2);
  const auto starts = detail::decoderProgramStarts();
  LibraryImageDecoder window(*harness.library);
  EXPECT_FALSE(window.thumbnail("a.png", 32, {}));
  const pid_t pid = programIn(slow.pidFile);
  const auto spent = detail::processorTime(pid);
  ASSERT_TRUE(spent);
  ASSERT_TRUE(eventually([&] { return detail::processorTime(pid) > *spent + std::chrono::milliseconds(20); }));
  detail::advanceDecoderClock(detail::kDecoderProgramLook);
  EXPECT_FALSE(window.thumbnail("b.png", 32, {}));
  EXPECT_TRUE(linesTelling(*harness.log, "was ended").empty());
  testkit::writeFile(slow.quiet, {});
  ASSERT_TRUE(eventually([&] { return window.thumbnail("b.png", 32, {}).has_value(); }))
      << "the program was not used once it was ready";
  EXPECT_TRUE(window.thumbnail("a.png", 32, {}));
  EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
  EXPECT_EQ(linesTelling(*harness.log, "No picture of"),
            std::vector<std::string>{"No picture of a.png: the decoder program was not ready within 2 s"});
  EXPECT_EQ(linesTelling(*harness.log, "is late").size(), 1u);
  EXPECT_TRUE(linesTelling(*harness.log, "cannot be started").empty());
}

// The state of a process as /proc shows it: 'T' once it has stopped.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(") ");
  return close == std::string::npos ? 0 : line[close + 2];
}

// A slow decoder program may get no processor time for a moment on a loaded machine. Its look
// judges it over a whole minute after it was measured, when it was found late, however close to a
// minute after its start that was (the decodes that waited for it were stopped before it was late):
// one that spends processor time within that minute is kept, and drawn from once it is ready.
TEST(DecoderStartTest, ADecoderProgramFoundLateIsJudgedOverAWholeMinuteFromThen) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  const SlowToStart slow;
  constexpr std::chrono::seconds kBound{30};
  const ReadyWait bound(static_cast<int>(kBound.count()));
  const auto starts = detail::decoderProgramStarts();
  ASSERT_NO_FATAL_FAILURE(startWithAStoppedDecode(harness));
  const pid_t pid = programIn(slow.pidFile);
  ASSERT_GT(pid, 0);
  const EndTheProgramOnFailure ending{slow.pidFile};
  // No processor time from before it is found late until it is resumed.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return stateOf(pid) == 'T'; }));
  const auto stopped = detail::processorTime(pid);
  ASSERT_TRUE(stopped);
  detail::advanceDecoderClock(kBound);
  EXPECT_FALSE(decoded(harness, "a.png"));
  EXPECT_EQ(linesTelling(*harness.log, "is late").size(), 1u);
  // A minute after its start.
  detail::advanceDecoderClock(detail::kDecoderProgramLook - kBound);
  EXPECT_FALSE(decoded(harness, "a.png"));
  EXPECT_TRUE(linesTelling(*harness.log, "was ended").empty()) << "judged over less than a minute";
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return detail::processorTime(pid) > *stopped + std::chrono::milliseconds(20); }));
  // A minute after it was found late.
  detail::advanceDecoderClock(kBound);
  EXPECT_FALSE(decoded(harness, "a.png"));
  EXPECT_TRUE(linesTelling(*harness.log, "was ended").empty());
  testkit::writeFile(slow.quiet, {});
  ASSERT_TRUE(eventually([&] { return decoded(harness, "a.png"); })) << "the program was not used once it was ready";
  EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
  EXPECT_TRUE(linesTelling(*harness.log, "No picture of").empty());
}

// A process of this test, killed and waited for at the latest as the test ends.
struct ChildProcess {
  pid_t pid = -1;
  ~ChildProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// A decoder program never ready would wait or spin for good once the program that started it has
// gone: it is killed with that program, however that ends (the out-of-memory killer, a kill -9).
// While that program lives, the program starting is kept, though the thread that asked for it (a
// decode's, which ends) has ended.
TEST(DecoderStartTest, ADecoderProgramStartingEndsWithTheProgramThatStartedIt) {
  testkit::TemporaryFolder folder;
  const auto program = folder.path() / "orvale-decoder";
  const auto pidFile = folder.path() / "pid";
  const auto resume = folder.path() / "resume";
  const auto alive = folder.path() / "alive";
  ASSERT_NO_FATAL_FAILURE(writeScript(program, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nwhile [ ! -e '" +
                                                   resume.string() + "' ]; do sleep 0.01; done\necho > '" +
                                                   alive.string() + "'\nexec sleep 100000\n"));
  const EndTheProgramOnFailure ending{pidFile};
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const base::UniqueFd told(ends[0]);
  base::UniqueFd telling(ends[1]);
  const auto parentProgram =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvale-decoder-program-parent";
  base::UniqueFd starting;
  {
    // It tells on its standard output when the thread that asked for the decoder program has ended.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, telling.get(), STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(parentProgram.c_str()), const_cast<char*>(program.c_str()), nullptr};
    ChildProcess parent;
    const int error = ::posix_spawn(&parent.pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(error, 0) << std::strerror(error);
    telling.close();
    pollfd asked{told.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&asked, 1, 150'000), 1);
    char byte = 0;
    ASSERT_EQ(::read(told.get(), &byte, 1), 1) << "the program ended before it started the decoder program";
    const pid_t pid = programIn(pidFile);
    ASSERT_GT(pid, 0);
    starting = pidfdOf(pid);
    ASSERT_TRUE(starting.valid());
    testkit::writeFile(resume, {});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(alive); }))
        << "the decoder program ended with the thread that asked for it";
  }
  EXPECT_TRUE(endsInTime(starting)) << "the decoder program outlived the program that started it";
}

// A child forked from this program (a library's helper, say) runs the exit's handlers too as it
// exits: the decoder program this program is starting is not the child's to end.
TEST(DecoderStartTest, AForkedChildThatExitsLeavesTheDecoderProgramStarting) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  const NeverReadyProgram never;
  const ReadyWait patient(24 * 3600);
  ASSERT_NO_FATAL_FAILURE(startWithAStoppedDecode(harness));
  const pid_t program = programIn(never.pidFile);
  ASSERT_GT(program, 0);
  const EndTheProgramOnFailure ending{never.pidFile};
  const base::UniqueFd process = pidfdOf(program);
  ASSERT_TRUE(process.valid());
  const pid_t child = ::fork();
  if (child == 0) {
#if defined(__SANITIZE_ADDRESS__)
    leakCheckOff = true;
#endif
    std::exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // Had the child killed the program, it would die of that kill whatever came after.
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(endsInTime(process));
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, program, &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_code, CLD_KILLED);
  EXPECT_EQ(ended.si_status, SIGTERM) << "the child's exit killed the decoder program";
}

// A decoder program killed as it starts (the out-of-memory killer, a user) is not the
// installation's fault: each decode tries again, and one whose tries are all spent that way loses
// its picture with a line of its own; the next decode gets a decoder.
TEST(DecoderStartTest, ADecoderProgramKilledAsItStartsIsStartedAgainAndEachLostPictureIsTold) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  testkit::writeFile(harness.root / "b.png", *testkit::encodedPicture(64, 48, false, ".png"));
  const FirstThenReal program(detail::kDecoderTries, "kill -9 $$");
  const auto starts = detail::decoderProgramStarts();
  EXPECT_FALSE(decoded(harness, "a.png"));
  EXPECT_EQ(linesTelling(*harness.log, "No picture of"),
            std::vector<std::string>{
                "No picture of a.png: the decoder program ended before it was ready (it was ended by Killed)"});
  EXPECT_TRUE(decoded(harness, "b.png"));
  EXPECT_EQ(detail::decoderProgramStarts(), starts + detail::kDecoderTries + 1);
  EXPECT_TRUE(linesTelling(*harness.log, "cannot be started").empty());
  EXPECT_EQ(linesTelling(*harness.log, "No picture of").size(), 1u);
}

// A decoder program that exits before it is ready (the loader cannot map a library while memory
// is short) is tried again when the next window opens, whose decoder prepares the decoder
// processes: the pictures come back, and the failure was told once.
TEST(DecoderStartTest, ADecoderProgramThatExitedIsTriedAgainWhenTheNextWindowOpens) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  const FirstThenReal program(1, "exit 127");
  const auto starts = detail::decoderProgramStarts();
  {
    LibraryImageDecoder window(*harness.library);
    EXPECT_FALSE(window.thumbnail("a.png", 32, {}));
    EXPECT_FALSE(window.thumbnail("a.png", 32, {}));
  }
  EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
  LibraryImageDecoder next(*harness.library);
  EXPECT_TRUE(next.thumbnail("a.png", 32, {}));
  EXPECT_EQ(linesTelling(*harness.log, "cannot be started"),
            std::vector<std::string>{"No pictures: the decoder " + program.path.string() +
                                     " cannot be started: it exited with status 127"});
}

// The decoder program killed together with every decoder it forked (the out-of-memory killer,
// pkill) costs no picture: the next decode finds them dead and starts the program again.
TEST(DecoderStartTest, TheDecoderProgramKilledWithAllItsDecodersIsStartedAgainForTheNextPicture) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  testkit::writeFile(harness.root / "b.png", *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  detail::useDecoderProgram({});
  LibraryImageDecoder decoder(*harness.library);
  ASSERT_TRUE(decoder.thumbnail("a.png", 32, {}));
  // The program, the decoder idle in the pool and the spares.
  ASSERT_TRUE(eventually([] { return decoderChildren().size() >= 4; })) << "no spare was forked";
  // As the out-of-memory killer or pkill may.
  ASSERT_TRUE(killedAndEnded(childProcesses())) << "the decoder program or a decoder did not end";
  const auto starts = detail::decoderProgramStarts();
  EXPECT_TRUE(decoder.thumbnail("b.png", 32, {}));
  EXPECT_EQ(detail::decoderProgramStarts(), starts + 1);
  EXPECT_TRUE(linesTelling(*harness.log, "No picture").empty());
}

// A package upgraded under the running program replaces the decoder program at its path: once the
// one running has died, the one started next is of another version, whose orders and replies may
// differ. It is not used, and that is told once.
TEST(DecoderStartTest, ADecoderProgramOfAnotherVersionIsNotUsed) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  testkit::writeFile(harness.root / "b.png", *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  testkit::TemporaryFolder installed;
  // The wayward decoder's way of answering is its file's name.
  const auto program = installed.path() / "other-version";
  std::filesystem::create_symlink(detail::decoderProgram(), program);
  UsedDecoderProgram used(program);
  LibraryImageDecoder decoder(*harness.library);
  ASSERT_TRUE(decoder.thumbnail("a.png", 32, {}));
  // The upgrade's new file takes the old one's place, as a package manager's rename does.
  const auto upgrade = installed.path() / "upgrade";
  std::filesystem::create_symlink(
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvale-wayward-decoder", upgrade);
  std::filesystem::rename(upgrade, program);
  // As the out-of-memory killer or pkill may.
  ASSERT_TRUE(killedAndEnded(childProcesses())) << "the decoder program or a decoder did not end";
  EXPECT_FALSE(decoder.thumbnail("b.png", 32, {}));
  EXPECT_FALSE(decoder.thumbnail("a.png", 32, {}));
  EXPECT_EQ(linesTelling(*harness.log, "cannot be started"),
            std::vector<std::string>{"No pictures: the decoder " + program.string() +
                                     " cannot be started: it is of version 0.0.0-other, this program of " +
                                     std::string(detail::decoderVersion()) + " (restart Orvale after an upgrade)"});
  EXPECT_TRUE(linesTelling(*harness.log, "No picture of").empty());
}

// Whether the process waits for an order on its socket: a decoder does so only once it has said
// that it is ready.
bool waitsForAnOrder(pid_t process) {
  std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
  std::string number, socket;
  return syscall >> number >> socket && number == std::to_string(SYS_recvmsg) && socket == "0x3";
}

// A spare forked ahead of need said that it was ready long ago, and may have died since (the
// out-of-memory killer, a user's kill): it is found dead before it is handed an order, and the
// decode gets a live one though every spare died.
TEST(DecoderStartTest, SparesThatDiedAfterTheySaidTheyWereReadyCostNoPicture) {
  LibraryHarness harness;
  testkit::writeFile(harness.root / "a.png", *testkit::encodedPicture(64, 48, false, ".png"));
  detail::useDecoderProgram({});
  auto taken = detail::startDecoderProcess(nullptr);
  ASSERT_TRUE(taken);
  const pid_t program = detail::decoderProgramProcess();
  std::set<pid_t> spares;
  ASSERT_TRUE(eventually([&] {
    spares = decoderChildren();
    spares.erase(program);
    spares.erase(taken->pid);
    return spares.size() == detail::kDecoderSpares && std::ranges::all_of(spares, waitsForAnOrder);
  })) << "not every spare became ready";
  ASSERT_TRUE(killedAndEnded(spares)) << "a spare did not end";
  EXPECT_TRUE(decoded(harness, "a.png"));
  EXPECT_EQ(linesTelling(*harness.log, "A decoder ended while it waited for pictures (it was ended by Killed)").size(),
            spares.size());
  detail::endDecoder(*taken);
}

// Quit in the first moment after the start finds the decoders' preparation under way, loading
// libvips' libraries or waiting for the decoder program: the program's exit, which runs the
// libraries' destructors, comes only once it has ended, its wait for the program ended at once.
TEST(DecoderStartTest, ThePreparationOfDecodersHasEndedWhenItsStopReturns) {
  const NeverReadyProgram never;
  const ReadyWait patient(24 * 3600);
  const auto starts = detail::decoderProgramStarts();
  detail::prepareDecoders();
  pid_t waitedFor = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream read(never.pidFile);
    return detail::decoderProgramStarts() > starts && read >> waitedFor && waitedFor > 0;
  })) << "the preparation started no decoder program";
  const EndTheProgramOnFailure ending{never.pidFile};
  detail::stopPreparingDecoders();
  // The preparation ended the program it waited for, which is reaped without holding the exit.
  ASSERT_TRUE(endedProcessesReaped()) << "the program the preparation ended was never reaped";
  const pid_t waited = ::waitpid(waitedFor, nullptr, WNOHANG);
  const int error = errno;
  EXPECT_EQ(waited, -1);
  EXPECT_EQ(error, ECHILD);
}

}  // namespace
}  // namespace orvale::photos::test
