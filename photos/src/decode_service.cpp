// The decoder process's side of decodeInDecoder.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "decode_here.hpp"
#include "decoder_warm_up.hpp"
#include "descriptor_message.hpp"
#include "source_read_watch.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {
namespace {

// The order and the descriptors that came with it; none once the socket is closed.
struct Received {
  DecodeOrder order;
  base::UniqueFd file;
  base::UniqueFd channel;
  base::UniqueFd output;
};

std::optional<Received> receiveOrder(int socket) {
  Received received;
  base::UniqueFd fds[3];
  const ssize_t got = receiveWithDescriptors(socket, &received.order, sizeof received.order, fds);
  if (got <= 0) return std::nullopt;
  received.file = std::move(fds[0]);
  if (got != static_cast<ssize_t>(sizeof received.order)) {
    received.file.close();
    return received;
  }
  // Those that follow the file, in the order the order names them.
  std::size_t next = 1;
  if (received.order.hold) received.channel = std::move(fds[next++]);
  if (received.order.kind == DecodeKind::rotation) received.output = std::move(fds[next]);
  return received;
}

bool sendReply(int socket, const DecodeReply& reply, int bytes) {
  const int fds[] = {bytes};
  return sendWithDescriptors(socket, &reply, sizeof reply, fds);
}

base::UniqueFd memoryFileOf(const std::uint8_t* data, std::size_t size) {
  base::UniqueFd memory(::memfd_create("orvale-decoded", MFD_CLOEXEC));
  if (!memory.valid()) return {};
  std::size_t written = 0;
  while (written < size) {
    const ssize_t now = ::write(memory.get(), data + written, size - written);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) return {};
    written += static_cast<std::size_t>(now);
  }
  return memory;
}

// Holds the order's decode at the first read the order names, until the channel brings a byte.
void watchForHold(const Received& received) {
  if (!received.order.hold || !received.channel.valid()) {
    watchSourceReads({});
    return;
  }
  const DecodeOrder order = received.order;
  const int channel = received.channel.get();
  // Each read calls a copy of the watch: whether it held is kept apart from the copies.
  auto held = std::make_shared<bool>(false);
  watchSourceReads([order, channel, held](int fd, std::int64_t offset) {
    if (*held || offset < order.holdAt) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    const bool named = (info.st_dev == order.holdDevice && info.st_ino == order.holdInode) ||
                       (order.kind == DecodeKind::preview && info.st_size == order.holdSize);
    if (!named) return;
    *held = true;
    const pid_t pid = ::getpid();
    if (::write(channel, &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return;
    if (order.holdSpins) {
      if (order.holdSpins == 2) ::signal(SIGXCPU, SIG_IGN);
      pollfd letGo{channel, POLLIN, 0};
      while (::poll(&letGo, 1, 0) == 0) {
      }
    }
    char go = 0;
    while (::read(channel, &go, 1) < 0 && errno == EINTR) {
    }
  });
}

// Should SIGXCPU not reach its handler (a loader that blocks it or sets it aside), SIGKILL follows
// this much processor time later. It comes from a timer on the process's processor time, armed for
// each order: a hard limit, once lowered, could never be raised again for the decoder's next order.
constexpr time_t kKillPastTheLimitSeconds = 2;
timer_t killTimer{};
bool killTimerMade = false;

void makeKillTimer() {
  sigevent kill{};
  kill.sigev_notify = SIGEV_SIGNAL;
  kill.sigev_signo = SIGKILL;
  killTimerMade = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &kill, &killTimer) == 0;
}

// A loader that never ends (an endless loop over a crafted file) must not hold its order, and
// the program's request, worker and place at the gate, for ever: the process ends once the order
// has spent the processor time it allows (none: no limit).
void limitProcessorTime(std::int32_t seconds) {
  rlimit limit{};
  timespec used{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0 || ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return;
  const rlim_t most = seconds > 0 ? static_cast<rlim_t>(used.tv_sec) + 1 + static_cast<rlim_t>(seconds) : RLIM_INFINITY;
  limit.rlim_cur = std::min(most, limit.rlim_max);
  ::setrlimit(RLIMIT_CPU, &limit);
  if (!killTimerMade) return;
  itimerspec kill{};  // none: disarmed
  if (seconds > 0) kill.it_value.tv_sec = static_cast<time_t>(limit.rlim_cur) + kKillPastTheLimitSeconds;
  ::timer_settime(killTimer, TIMER_ABSTIME, &kill, nullptr);
}

void outOfTime(int) { ::_exit(kDecoderOutOfTimeStatus); }

// A decode that failed while the process cannot start a thread (a limit on processes, which
// counts threads) failed for want of them, not for anything in its picture: the reply says so.
void noteWhenNoThread(DecodeReply& reply) {
  pthread_t thread;
  const int error = ::pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (error == 0) {
    ::pthread_join(thread, nullptr);
    return;
  }
  std::snprintf(reply.failure, sizeof reply.failure, "cannot start a thread: %s", std::strerror(error));
}

void answer(int socket, const Received& received) {
  const DecodeOrder& order = received.order;
  const OrderTaken taken{order.number};
  if (!sendWithDescriptors(socket, &taken, sizeof taken, {})) ::_exit(1);
  DecodeReply reply;
  reply.number = order.number;
  base::UniqueFd bytes;
  bool rendered = false;  // into the order's output
  if (received.file.valid()) {
    limitProcessorTime(order.processorSeconds);
    watchForHold(received);
    const int fd = received.file.get();
    const bool warned = order.headersWarned != 0;
    switch (order.kind) {
      case DecodeKind::shrunk:
        if (auto image = decodeShrunkHere(fd, order.width, order.height, order.crop != 0, warned)) {
          reply.width = static_cast<std::int32_t>(image->width);
          reply.height = static_cast<std::int32_t>(image->height);
          bytes = memoryFileOf(image->pixels.data(), image->pixels.size());
        }
        break;
      case DecodeKind::preview:
        if (auto jpeg = previewHere(fd, warned)) bytes = memoryFileOf(jpeg->data(), jpeg->size());
        break;
      case DecodeKind::rotation:
        rendered = received.output.valid() &&
                   renderRotationHere(fd, received.output.get(), order.turning, order.renderFormat, warned, reply);
        break;
    }
    watchSourceReads({});
  }
  limitProcessorTime(0);
  reply.decoded = bytes.valid() || rendered ? 1 : 0;
  if (!reply.decoded) noteWhenNoThread(reply);
  if (!sendReply(socket, reply, bytes.get())) ::_exit(1);
}

}  // namespace

std::string_view decoderVersion() { return ORVALE_VERSION; }

bool sayReady(int socket) {
  DecoderReady ready{static_cast<std::int32_t>(::getpid())};
  decoderVersion().copy(ready.version, sizeof ready.version - 1);
  return ::send(socket, &ready, sizeof ready, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ready);
}

int serveDecodeOrders(int socket) {
  struct sigaction onLimit {};
  onLimit.sa_handler = outOfTime;
  ::sigaction(SIGXCPU, &onLimit, nullptr);
  // A mask survives exec and fork: a program that started this one with SIGXCPU blocked would
  // leave its decodes unbounded. Every thread started below inherits the mask.
  sigset_t limit;
  sigemptyset(&limit);
  sigaddset(&limit, SIGXCPU);
  ::pthread_sigmask(SIG_UNBLOCK, &limit, nullptr);
  makeKillTimer();
  // Every order may call into libvips first thing (a JPEG libjpeg warned about clears libvips'
  // errors before anything else): it is started before the process says it is ready. The warm-up
  // writes to many pages this process shares with the decoder program, each of them copied as it
  // is first written: with no other thread yet, no other processor has to be told of the copy.
  startVips();
  warmUpDecoder();
  // The program does not wait for its decodes when it quits, and a decode left with no one to
  // answer could run for minutes: the process ends as soon as the program's end of the socket
  // closes, whatever its loader is doing.
  try {
    std::thread([socket] {
      pollfd closed{socket, POLLRDHUP, 0};
      while (::poll(&closed, 1, -1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    return kDecoderWithoutThreadStatus;
  }
  if (!sayReady(socket)) return 1;
  while (auto received = receiveOrder(socket)) answer(socket, *received);
  return 0;
}

}  // namespace orvale::photos::detail
