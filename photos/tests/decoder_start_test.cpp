#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../src/decode_process.hpp"
#include "../src/descriptor_message.hpp"
#include "../src/picture_header.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"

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

// A decoder program that cannot run here (one that cannot load its libraries exits at once, with
// status 127 from the dynamic loader; one that is missing cannot be started at all) is the
// installation's fault, not the pictures': it is told once, and no picture starts another process.
TEST(DecoderStartTest, ADecoderProgramThatCannotRunIsToldOnceAndNeverStartedAgain) {
  LibraryHarness harness;
  const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png"};
  for (const auto& name : names)
    testkit::writeFile(harness.root / name, *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  testkit::TemporaryFolder programs;
  const auto exitsAtOnce = programs.path() / "orvale-decoder";
  const std::string_view script = "#!/bin/sh\nexit 127\n";
  testkit::writeFile(exitsAtOnce, {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  ASSERT_EQ(::chmod(exitsAtOnce.c_str(), 0755), 0);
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
  testkit::TemporaryFolder programs;
  const auto neverReady = programs.path() / "orvale-decoder";
  const auto pidFile = programs.path() / "pid";
  // Started again once it has been ended, it ends at once: a failed test ends instead of hanging.
  const std::string script = "#!/bin/sh\n[ -e '" + pidFile.string() + "' ] && exit 1\necho $$ > '" + pidFile.string() +
                             "'\nexec sleep 100000\n";
  testkit::writeFile(neverReady, {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  ASSERT_EQ(::chmod(neverReady.c_str(), 0755), 0);
  UsedDecoderProgram used(neverReady);
  base::UniqueFd picture(::open((harness.root / "a.png").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(picture.valid());
  detail::DecodeOrder order;
  order.width = order.height = 32;
  order.pixels = 64 * 48;
  const auto before = detail::decoderProgramStarts();
  std::stop_source first, second;
  std::atomic<bool> firstEnded = false, secondEnded = false;
  std::jthread starting([&] {
    EXPECT_FALSE(detail::decodeInDecoder(picture.get(), order, "a.png", harness.log.get(), first.get_token()));
    firstEnded = true;
  });
  ASSERT_TRUE(eventually([&] { return detail::decoderProgramStarts() > before; })) << "the program never started";
  std::jthread behind([&] {
    EXPECT_FALSE(detail::decodeInDecoder(picture.get(), order, "a.png", harness.log.get(), second.get_token()));
    secondEnded = true;
  });
  // Should a stop not end them, the program is ended, so that the test fails instead of hanging.
  struct EndTheProgramOnFailure {
    std::filesystem::path pidFile;
    ~EndTheProgramOnFailure() {
      std::ifstream read(pidFile);
      pid_t pid = 0;
      if (::testing::Test::HasFailure() && read >> pid && pid > 0) ::kill(pid, SIGKILL);
    }
  } ending{pidFile};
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
// decoders it forked go on, and once they are used up the next decoder starts it again, once.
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
  // The killed one was waited for: its id is no longer this process's child.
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

}  // namespace
}  // namespace orvale::photos::test
