// Starting decoder processes: the decoder program runs once (the spawner), as a parent that forks
// decoders on request, and keeps a few forked ahead of need, so that the decode after a stop (which kills its
// decoder) takes a ready one. It tells once when the installation cannot run it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include "decode_budget.hpp"
#include "decode_process.hpp"
#include "descriptor_message.hpp"
#include "vips_support.hpp"

extern char** environ;

namespace orvale::photos::detail {
namespace {

// Where the decoder program lies relative to the folder of the running program, as installed; the
// build tree has the same layout, with test and benchmark programs one folder below its top.
#ifndef ORVALE_DECODER_FROM_BINDIR
#define ORVALE_DECODER_FROM_BINDIR "../libexec/orvale/orvale-decoder"
#endif

// The descriptor the decoder program reads its requests from, and each decoder its orders.
constexpr int kProgramSocket = 3;
// Decoders forked ahead of need: stops come one after another while a user scrolls, and the
// spawner forks the next spare while a decode runs. A screenful scrolled away stops every shared
// worker's load at once: each of the four takes a ready decoder next. An idle spare shares nearly
// all its pages with the spawner (about 0.4 MiB of its own).
constexpr std::size_t kSpares = 4;

struct Supply {
  std::mutex mutex;
  // Whose turn it is to use what follows. The turn is held while a process is started and waited
  // for, the mutex only to take or leave it, so that a decode that waits for the turn ends at once
  // when it is stopped.
  std::condition_variable_any turnLeft;
  bool turnTaken = false;
  int turnsAwaited = 0;  // for tests: the decodes that wait for the turn
  std::string program;   // empty: the installed one
  // The program cannot run here (it is missing, or ends before it is ready): every decode would
  // start a process only to lose its picture, so none is started again.
  bool failed = false;
  std::string failure;  // the first failure to start a decoder, for the log
  bool told = false;
  pid_t spawner = -1;
  base::UniqueFd requests;
  // This program's ends of the spares asked for, in the order the spawner answers.
  std::deque<base::UniqueFd> spares;
};

Supply& supply() {
  static auto* state = new Supply;
  return *state;
}

std::atomic<std::uint64_t> programStarts = 0;

// The supply's turn, for as long as it lives; not taken when `stop` came first.
class Turn {
 public:
  Turn(Supply& state, std::stop_token stop) : state_(state) {
    std::unique_lock lock(state_.mutex);
    ++state_.turnsAwaited;
    taken_ = state_.turnLeft.wait(lock, stop, [this] { return !state_.turnTaken; });
    --state_.turnsAwaited;
    if (taken_) state_.turnTaken = true;
  }
  ~Turn() {
    if (!taken_) return;
    {
      std::lock_guard lock(state_.mutex);
      state_.turnTaken = false;
    }
    state_.turnLeft.notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  Supply& state_;
  bool taken_ = false;
};

// Whether the socket has something to read (or its other end has gone), before `stop` comes.
bool readableBeforeStop(int socket, std::stop_token stop) {
  if (!stop.stop_possible()) return true;
  const base::UniqueFd stopped(::eventfd(0, EFD_CLOEXEC));
  if (!stopped.valid()) return true;
  std::stop_callback tell(stop, [fd = stopped.get()] { ::eventfd_write(fd, 1); });
  pollfd both[] = {{socket, POLLIN, 0}, {stopped.get(), POLLIN, 0}};
  while (::poll(both, 2, -1) < 0 && errno == EINTR) {
  }
  return both[0].revents != 0 && !stop.stop_requested();
}

// Called with the supply's turn held, as is every function below that takes the supply. Told
// once, by the first decode with a log: the one that failed may have had none.
void tellOnce(Supply& state, base::LogSink* log) {
  if (state.told || !log || state.failure.empty()) return;
  state.told = true;
  log->write(base::LogLevel::error, kDecodeLogCategory, state.failure);
}

void fail(Supply& state, base::LogSink* log, const std::string& program, const std::string& why) {
  if (state.failure.empty()) state.failure = "No pictures: the decoder " + program + " cannot be started: " + why;
  tellOnce(state, log);
}

// Whether the process at the socket's other end sent that it is ready; false when it ended first
// or `stop` came first.
bool awaitReady(int socket, std::stop_token stop = {}) {
  if (!readableBeforeStop(socket, stop)) return false;
  DecoderReady ready;
  ssize_t got = 0;
  do {
    got = ::recv(socket, &ready, sizeof ready, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof ready);
}

// The spawner's answer to the oldest request; false once it has gone.
bool receiveSpawnReply(Supply& state, SpawnReply& reply) {
  base::UniqueFd none[1];
  return receiveWithDescriptors(state.requests.get(), &reply, sizeof reply, none) == static_cast<ssize_t>(sizeof reply);
}

// Ends the spawner, and the spares it forked (this program's children), so that the next decoder
// starts a new one. Told that no more requests come, it answers the ones it has and ends.
void endSpawner(Supply& state) {
  if (state.spawner < 0) return;
  ::shutdown(state.requests.get(), SHUT_WR);
  for (; !state.spares.empty(); state.spares.pop_front()) {
    SpawnReply reply;
    if (!receiveSpawnReply(state, reply)) break;
    if (reply.pid > 0) {
      ::kill(reply.pid, SIGKILL);
      reap(reply.pid);
    }
  }
  state.spares.clear();
  state.requests.close();
  ::kill(state.spawner, SIGKILL);
  reap(state.spawner);
  state.spawner = -1;
}

std::string programOf(const Supply& state) { return state.program.empty() ? decoderProgram() : state.program; }

// The system is short of processes, memory or descriptors for now: each picture that costs is told.
void tellNoneStarted(base::LogSink* log, int error) {
  if (log) {
    log->write(base::LogLevel::error, kDecodeLogCategory,
               std::string("No picture: no decoder can be started now: ") + std::strerror(error));
  }
}

bool startSpawner(Supply& state, base::LogSink* log, std::stop_token stop = {}) {
  const std::string program = programOf(state);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    tellNoneStarted(log, errno);
    return false;
  }
  base::UniqueFd ours(ends[0]);
  base::UniqueFd theirs(ends[1]);
  if (theirs.get() == kProgramSocket) {
    theirs = base::UniqueFd(::fcntl(ends[1], F_DUPFD_CLOEXEC, kProgramSocket + 1));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kProgramSocket);
  // A blocked or ignored signal survives exec, and every decoder the program forks would keep it:
  // the one that ends a decode past its processor time must reach them, whatever this thread blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t limit;
  sigemptyset(&none);
  sigemptyset(&limit);
  sigaddset(&limit, SIGXCPU);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &limit);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == EAGAIN || error == ENOMEM) {
    tellNoneStarted(log, error);
    return false;
  }
  if (error != 0) {
    // Anything but a shortage of processes or memory will not change while the program runs.
    state.failed = true;
    fail(state, log, program, std::strerror(error));
    return false;
  }
  ++programStarts;
  theirs.close();
  if (!awaitReady(ours.get(), stop)) {
    int status = 0;
    ::kill(pid, SIGKILL);
    reap(pid, &status);
    // The decode that waited for it was stopped: nothing is known of the program yet.
    if (stop.stop_requested()) return false;
    // One that exits by itself before it is ready cannot run here (its libraries are missing,
    // say); one that was killed may run next time.
    if (WIFEXITED(status)) state.failed = true;
    fail(state, log, program, howItEnded(status));
    return false;
  }
  state.spawner = pid;
  state.requests = std::move(ours);
  return true;
}

// Asks the spawner for one more decoder, whose end of its socket goes with the request.
bool askForSpare(Supply& state) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  base::UniqueFd ours(ends[0]);
  base::UniqueFd theirs(ends[1]);
  const SpawnRequest request;
  const int fds[] = {theirs.get()};
  if (!sendWithDescriptors(state.requests.get(), &request, sizeof request, fds)) return false;
  state.spares.push_back(std::move(ours));
  return true;
}

void topUpSpares(Supply& state) {
  while (state.spawner >= 0 && state.spares.size() < kSpares && askForSpare(state)) {
  }
}

}  // namespace

std::optional<DecoderProcess> startDecoderProcess(base::LogSink* log, std::stop_token stop) {
  Supply& state = supply();
  const Turn turn(state, stop);
  if (!turn) return std::nullopt;
  if (state.failed) tellOnce(state, log);
  // A spawner that has gone (killed, out of memory) is started again, and a spare that has gone
  // is replaced by the next.
  for (int attempt = 0; attempt < 3 && !stop.stop_requested(); ++attempt) {
    if (state.failed || (state.spawner < 0 && !startSpawner(state, log, stop))) return std::nullopt;
    if (state.spares.empty() && !askForSpare(state)) {
      endSpawner(state);
      continue;
    }
    // Its fork stays the next one's, when the decode is stopped before the spawner answers.
    if (!readableBeforeStop(state.requests.get(), stop)) return std::nullopt;
    base::UniqueFd socket = std::move(state.spares.front());
    state.spares.pop_front();
    SpawnReply reply;
    if (!receiveSpawnReply(state, reply)) {
      endSpawner(state);
      continue;
    }
    if (reply.pid <= 0) {
      tellNoneStarted(log, reply.error);
      return std::nullopt;
    }
    DecoderProcess decoder{reply.pid, std::move(socket)};
    // The next spare is forked while this one is checked and used.
    topUpSpares(state);
    // A spare said it was ready long ago, and may have died since (the out-of-memory killer, a
    // user's kill): its message is still there to read.
    const bool ready = awaitReady(decoder.socket.get(), stop);
    pollfd idle{decoder.socket.get(), POLLRDHUP, 0};
    if (ready && ::poll(&idle, 1, 0) == 0) return decoder;
    const int status = endDecoder(decoder);
    if (stop.stop_requested()) return std::nullopt;
    if (log) {
      log->write(base::LogLevel::warning, kDecodeLogCategory,
                 std::string(ready ? "A decoder ended while it waited for pictures ("
                                   : "A decoder ended before it was ready (") +
                     howItEnded(status) + ")");
    }
  }
  return std::nullopt;
}

void prepareDecoders() {
  std::thread([] {
    // This program reads the pictures' headers with libvips before their decodes.
    startVips();
    Supply& state = supply();
    const Turn turn(state, {});
    if (state.failed || (state.spawner < 0 && !startSpawner(state, nullptr))) return;
    topUpSpares(state);
  }).detach();
}

std::string decoderProgram() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/libexec/orvale/orvale-decoder";
  return (executable.parent_path() / ORVALE_DECODER_FROM_BINDIR).lexically_normal().string();
}

void useDecoderProgram(const std::string& program) {
  {
    Supply& state = supply();
    const Turn turn(state, {});
    endSpawner(state);
    state.program = program;
    state.failed = false;
    state.failure.clear();
    state.told = false;
  }
  endIdleDecoders();
}

std::uint64_t decoderProgramStarts() { return programStarts; }

int decodesWaitingForADecoder() {
  Supply& state = supply();
  std::lock_guard lock(state.mutex);
  return state.turnsAwaited;
}

pid_t decoderProgramProcess() {
  Supply& state = supply();
  const Turn turn(state, {});
  return state.spawner;
}

}  // namespace orvale::photos::detail
