#include "orvale/base/fd_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "orvale/base/unique_fd.hpp"

namespace orvale::base {
namespace {

// A write to a pipe whose reader is gone fails with EPIPE instead of ending the test program.
struct SigpipeIgnored {
  struct sigaction previous {};
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
};

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
  }
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
  return bytes;
}

// Interrupts one thread with a signal whose handler does not restart system calls, again and
// again while it lives, so that reads and writes on that thread end early or fail with EINTR.
class Interrupter {
 public:
  explicit Interrupter(pthread_t target) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &action, &previous_);
    thread_ = std::thread([this, target] {
      while (!stop_) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~Interrupter() {
    stop_ = true;
    thread_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Slowly drains or fills the other end of a pipe, so the thread under test blocks in the
// middle of its transfer and is interrupted there.
void trickle(std::chrono::milliseconds pause, int times, const std::function<void()>& step) {
  for (int i = 0; i < times; ++i) {
    std::this_thread::sleep_for(pause);
    step();
  }
}

TEST(FdIO, WriteAllDeliversEveryByteThroughShortWritesAndInterruptions) {
  Pipe pipe;
  const std::string sent = pattern(3 << 20);  // far more than a pipe holds
  std::string received;
  std::thread reader([&] {
    char buffer[256 << 10];
    trickle(std::chrono::milliseconds(2), 5, [&] {
      const ssize_t got = ::read(pipe.read.get(), buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
    });
    EXPECT_EQ(readAll(pipe.read.get(), received), 0);
  });
  {
    Interrupter interrupter(pthread_self());
    EXPECT_EQ(writeAll(pipe.write.get(), sent), 0);
  }
  pipe.write.close();
  reader.join();
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

TEST(FdIO, ReadAllGathersEverythingUntilTheEndThroughInterruptions) {
  SigpipeIgnored sigpipe;
  Pipe pipe;
  const std::string sent = pattern((1 << 20) + 17);
  std::thread writer([&] {
    std::size_t done = 0;
    trickle(std::chrono::milliseconds(2), 20, [&] {
      const std::size_t piece = std::min<std::size_t>(4099, sent.size() - done);
      EXPECT_EQ(writeAll(pipe.write.get(), sent.data() + done, piece), 0);
      done += piece;
    });
    EXPECT_EQ(writeAll(pipe.write.get(), std::string_view(sent).substr(done)), 0);
    pipe.write.close();
  });
  std::vector<std::uint8_t> received;
  {
    Interrupter interrupter(pthread_self());
    EXPECT_EQ(readAll(pipe.read.get(), received), 0);
  }
  pipe.read.close();  // a reader that gave up early must not leave the writer blocked
  writer.join();
  EXPECT_TRUE(std::string(received.begin(), received.end()) == sent) << received.size() << " bytes";
}

TEST(FdIO, FailuresReportTheirErrno) {
  {
    SigpipeIgnored sigpipe;
    Pipe pipe;
    pipe.read.close();
    EXPECT_EQ(writeAll(pipe.write.get(), "lost"), EPIPE);
  }
  {
    Pipe pipe;
    ASSERT_EQ(writeAll(pipe.write.get(), "0123456789"), 0);
    pipe.write.close();
    std::string out;
    EXPECT_EQ(readAll(pipe.read.get(), out, 4), EFBIG);
    std::string whole;
    EXPECT_EQ(readAll(pipe.read.get(), whole), 0);  // the end: nothing more
  }
  std::string out;
  EXPECT_EQ(readAll(-1, out), EBADF);
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
}

TEST(FdIO, ReadPiecesStopsWhenTheConsumerHasEnough) {
  Pipe pipe;
  ASSERT_EQ(writeAll(pipe.write.get(), pattern(100)), 0);
  pipe.write.close();
  std::uint8_t buffer[10];
  int pieces = 0;
  EXPECT_EQ(readPieces(pipe.read.get(), buffer,
                       [&](std::span<const std::uint8_t> piece) {
                         EXPECT_LE(piece.size(), 10u);
                         return ++pieces < 3;
                       }),
            0);
  EXPECT_EQ(pieces, 3);
}

TEST(UniqueFd, ClosesOnceAndHandsOver) {
  Pipe pipe;
  const int fd = pipe.read.get();
  UniqueFd moved(std::move(pipe.read));
  EXPECT_FALSE(pipe.read.valid());
  EXPECT_EQ(moved.get(), fd);
  UniqueFd assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.get(), fd);
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);

  const int released = assigned.release();
  EXPECT_FALSE(assigned.valid());
  EXPECT_EQ(assigned.close(), 0);
  EXPECT_NE(::fcntl(released, F_GETFD), -1) << "a released descriptor stays open";
  { UniqueFd owner(released); }
  EXPECT_EQ(::fcntl(released, F_GETFD), -1) << "the owner closes it";
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace orvale::base
