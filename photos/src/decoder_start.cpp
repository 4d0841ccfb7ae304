// Starting decoder processes: the decoder program runs once (the spawner), as a parent that forks
// decoders on request, and keeps a few forked ahead of need, so that the decode after a stop (which kills its
// decoder) takes a ready one. It tells once when the installation cannot run it, and keeps one that is
// only slow to start (a loaded machine) until it is ready, while a look at it in time finds it makes
// headway. A program starting dies with this process.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "decode_budget.hpp"
#include "decode_process.hpp"
#include "decoder_program_launch.hpp"
#include "descriptor_message.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {
namespace {

// Where the decoder program lies relative to the folder of the running program, as installed; the
// build tree has the same layout, with test and benchmark programs one folder below its top.
#ifndef ORVALE_DECODER_FROM_BINDIR
#define ORVALE_DECODER_FROM_BINDIR "../libexec/orvale/orvale-decoder"
#endif

// The descriptor the decoder program reads its requests from, and each decoder its orders.
constexpr int kProgramSocket = 3;
// How long a decode waits for the decoder program to say that it is ready, and for it to fork a
// decoder that says so: it loads some 170 libraries and starts libvips, in half a second of
// processor time, which a quiet machine gives it at once and a busy one reading them from a cold
// disk over tens of seconds. The wait counts wall time, as the user waits.
constexpr int kReadySeconds = 30;

std::atomic<int> readySecondsForTests = 0;

int readySeconds() {
  const int seconds = readySecondsForTests;
  return seconds > 0 ? seconds : kReadySeconds;
}

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> clockAheadForTests = 0;

// The time the waits and looks go by: the machine's, or later for tests.
Clock::time_point now() { return Clock::now() + std::chrono::seconds(clockAheadForTests.load()); }

// A decoder program started that has not said yet that it is ready.
struct Starting {
  pid_t pid = -1;
  base::UniqueFd socket;
  int readySeconds = 0;    // the time it was given to be ready
  Clock::time_point late;  // decodes wait for it until then
  // Its processor time when it was found late, then at each look; the most a start may spend.
  std::optional<std::chrono::nanoseconds> spent;
  std::chrono::nanoseconds allowed{0};
};

constexpr auto kNever = Clock::time_point::max();

struct Supply {
  std::mutex mutex;
  // Whose turn it is to use what follows. The turn is held while a process is started and waited
  // for, the mutex only to take or leave it, so that a decode that waits for the turn ends at once
  // when it is stopped.
  std::condition_variable_any turnLeft;
  bool turnTaken = false;
  int turnsAwaited = 0;  // for tests: the decodes that wait for the turn
  std::string program;   // empty: the installed one
  // The program cannot run here (it is missing, exits before it is ready, or is of another
  // version than this program): every decode would start a process only to lose its
  // picture, so none is started again until the next preparation asks to try again (a window
  // opens), since a shortage of memory makes a program exit too.
  bool failed = false;
  std::atomic<bool> tryAgain = false;
  // The failure to start the program, for the log, told once until the program starts again.
  std::string failure;
  bool told = false;
  // A program started and not ready yet, kept past the decodes' wait: a loaded machine is slow to
  // start it, and a program started again would be as slow. Its lateness is told once, until a
  // program is ready.
  std::optional<Starting> starting;
  bool toldLate = false;
  // Why it was ended at its look, until a decode with a log tells it.
  std::string ended;
  // Under the mutex, for the exit and for the thread that looks at the program in time, which do
  // not wait for the turn: its process, and when it is next looked at.
  pid_t startingProcess = -1;
  Clock::time_point look = kNever;
  bool looking = false;  // that thread runs
  // The process that started it: a child forked from that process runs its exit handlers too.
  std::atomic<pid_t> startedBy = -1;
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
  // The turn, which `held` (a lock of the mutex) found free, for the look in time: not a decode's.
  Turn(Supply& state, std::unique_lock<std::mutex>& held) : state_(state), taken_(held.owns_lock()) {
    if (taken_) state_.turnTaken = true;
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  Supply& state_;
  bool taken_ = false;
};

enum class Wait { readable, stopped, late };

// The time a process has from now to be ready.
Clock::time_point readyBy() { return now() + std::chrono::seconds(readySeconds()); }

// Whether the socket has something to read (or its other end has gone) before `stop` comes and
// by the deadline; one already past is looked at once, without a wait.
Wait awaitReadable(int socket, std::stop_token stop, Clock::time_point deadline) {
  const base::UniqueFd stopped(stop.stop_possible() ? ::eventfd(0, EFD_CLOEXEC) : -1);
  std::stop_callback tell(stop, [fd = stopped.get()] {
    if (fd >= 0) ::eventfd_write(fd, 1);
  });
  pollfd both[] = {{socket, POLLIN, 0}, {stopped.get(), POLLIN, 0}};
  for (;;) {
    if (stop.stop_requested()) return Wait::stopped;
    const auto left = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count());
    const int ready = ::poll(both, 2, static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)));
    // Only a signal fails it here; the read that follows tells anything else.
    if (ready < 0 && errno != EINTR) return Wait::readable;
    if (ready > 0 && both[0].revents != 0 && !stop.stop_requested()) return Wait::readable;
    if (ready == 0 && left == 0) return Wait::late;
  }
}

enum class Readiness { ready, ended, stopped, late, otherVersion };

// Whether the process at the socket's other end sent that it is ready, as a process of this
// program's version; what came instead.
Readiness awaitReady(int socket, std::stop_token stop, Clock::time_point deadline, std::string* version = nullptr) {
  switch (awaitReadable(socket, stop, deadline)) {
    case Wait::stopped: return Readiness::stopped;
    case Wait::late: return Readiness::late;
    case Wait::readable: break;
  }
  DecoderReady ready;
  ssize_t got = 0;
  do {
    got = ::recv(socket, &ready, sizeof ready, MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Readiness::ended;
  // A decoder program of another version may send a message of another size.
  const std::string_view theirs(
      ready.version, got == static_cast<ssize_t>(sizeof ready) ? strnlen(ready.version, sizeof ready.version) : 0);
  if (version) *version = theirs.empty() ? "unknown" : std::string(theirs);
  return got == static_cast<ssize_t>(sizeof ready) && theirs == decoderVersion() ? Readiness::ready
                                                                                 : Readiness::otherVersion;
}

// Whether the process at the socket's other end has gone (or closed its end).
bool hungUp(int socket) {
  pollfd gone{socket, POLLRDHUP, 0};
  return ::poll(&gone, 1, 0) > 0;
}

// Called with the supply's turn held, as is every function below that takes the supply. Told
// once, by the first decode with a log: the one that failed may have had none.
void tellOnce(Supply& state, base::LogSink* log) {
  if (state.told || !log || state.failure.empty()) return;
  state.told = true;
  log->write(base::LogLevel::error, kDecodeLogCategory, state.failure);
}

// The installation cannot run the program.
void fail(Supply& state, base::LogSink* log, const std::string& program, const std::string& why) {
  state.failed = true;
  if (state.failure.empty()) state.failure = "No pictures: the decoder " + program + " cannot be started: " + why;
  tellOnce(state, log);
}

// The spawner's answer to the oldest request; false once it has gone.
bool receiveSpawnReply(Supply& state, SpawnReply& reply) {
  base::UniqueFd none[1];
  return receiveWithDescriptors(state.requests.get(), &reply, sizeof reply, none) == static_cast<ssize_t>(sizeof reply);
}

// The decoder program that was starting, which is no longer: ready, or to be ended.
Starting forgetStarting(Supply& state) {
  Starting starting = std::move(*state.starting);
  state.starting.reset();
  std::lock_guard lock(state.mutex);
  state.startingProcess = -1;
  state.look = kNever;
  return starting;
}

// When the program starting is next looked at; it is not again (kNever) once its news have come.
void lookAt(Supply& state, Clock::time_point time) {
  std::lock_guard lock(state.mutex);
  state.look = time;
}

Clock::time_point nextLook(Supply& state) {
  std::lock_guard lock(state.mutex);
  return state.look;
}

// Its processor time, measured when it is found late, then at each look; the look after a
// measure comes a whole interval later, so that it judges the program over that interval.
void measureStarting(Supply& state, Clock::time_point time) {
  state.starting->spent = processorTime(state.starting->pid);
  lookAt(state, time + kDecoderProgramLook);
}

// Ends the decoder program that was starting. One that ended by itself is waited for (`ended`):
// its wait status tells whether it can run here. One killed here is reaped in the background, and
// the status is 0.
int endStarting(Supply& state, bool ended = false) {
  int status = 0;
  if (!state.starting) return status;
  const Starting starting = forgetStarting(state);
  ::kill(starting.pid, SIGKILL);
  if (ended) {
    reap(starting.pid, &status);
  } else {
    reapInBackground(starting.pid);
  }
  return status;
}

// As the process exits: a decoder program still starting is killed, at once rather than as the
// process ends. It is not waited for. A child forked from the process that started it (which runs
// this as it exits) leaves it alone, and the mutex too, which another thread may have held as it
// forked.
void killStartingProgram() {
  Supply& state = supply();
  if (state.startedBy != ::getpid()) return;
  std::lock_guard lock(state.mutex);
  if (state.startingProcess > 0) ::kill(state.startingProcess, SIGKILL);
}

// Ends the spawner, and the spares it forked (this program's children), so that the next decoder
// starts a new one. Told that no more requests come, it answers the ones it has and ends.
void endSpawner(Supply& state) {
  endStarting(state);
  if (state.spawner < 0) return;
  ::shutdown(state.requests.get(), SHUT_WR);
  for (; !state.spares.empty(); state.spares.pop_front()) {
    SpawnReply reply;
    if (!receiveSpawnReply(state, reply)) break;
    if (reply.pid > 0) {
      ::kill(reply.pid, SIGKILL);
      reapInBackground(reply.pid);
    }
  }
  state.spares.clear();
  state.requests.close();
  ::kill(state.spawner, SIGKILL);
  reapInBackground(state.spawner);
  state.spawner = -1;
}

std::string programOf(const Supply& state) { return state.program.empty() ? decoderProgram() : state.program; }

// Why a decode has no decoder when the system is short of processes, memory or descriptors for now.
std::string noneStartedNow(int error) { return std::string("no decoder can be started now: ") + std::strerror(error); }

// What came of a try to have a decoder program ready.
enum class Started {
  yes,
  // Not now: the decode's stop came first, the installation's failure was told, the program is
  // late, or `why` tells.
  no,
  // Killed as it started (the out-of-memory killer, a user): one may start next time.
  again,
};

void lookInTime();

// Starts the thread that looks at the program starting in time, unless it runs; without it (a
// system short of threads) only decodes look.
void startLooking(Supply& state) {
  std::lock_guard lock(state.mutex);
  if (state.looking) return;
  try {
    // Detached: it waits for the look, and holds nothing the exit needs.
    std::thread(lookInTime).detach();
    state.looking = true;
  } catch (const std::system_error&) {
  }
}

// Starts the decoder program, which becomes the one starting; false when it could not be (the
// installation's failure was told, or `why` tells).
bool launchSpawner(Supply& state, base::LogSink* log, std::string& why) {
  const std::string program = programOf(state);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    why = noneStartedNow(errno);
    return false;
  }
  base::UniqueFd ours(ends[0]);
  const base::UniqueFd theirs(ends[1]);
  const ProgramLaunch launch = launchDecoderProgram(program, theirs.get(), kProgramSocket);
  if (launch.error == EAGAIN || launch.error == ENOMEM) {
    why = noneStartedNow(launch.error);
    return false;
  }
  if (launch.error != 0) {
    // Anything but a shortage of processes or memory is the installation's.
    fail(state, log, program, std::strerror(launch.error));
    return false;
  }
  static const bool endedAtExit = std::atexit(killStartingProgram) == 0;
  (void)endedAtExit;
  ++programStarts;
  const int seconds = readySeconds();
  const auto late = now() + std::chrono::seconds(seconds);
  state.starting = Starting{
      .pid = launch.pid,
      .socket = std::move(ours),
      .readySeconds = seconds,
      .late = late,
      .spent = std::nullopt,
      .allowed = std::chrono::seconds(seconds),
  };
  state.startedBy = ::getpid();
  {
    std::lock_guard lock(state.mutex);
    state.startingProcess = launch.pid;
    // Measured then, unless a decode that finds it late does first.
    state.look = late;
  }
  startLooking(state);
  return true;
}

// What a decode that waited for the program starting is told.
std::string notReadyWithin(const Starting& starting) {
  return "not ready within " + std::to_string(starting.readySeconds) + " s";
}

// Told once while no program is ready: the pictures asked meanwhile have none.
void tellLate(Supply& state, base::LogSink* log) {
  if (state.toldLate || !log) return;
  state.toldLate = true;
  log->write(base::LogLevel::warning, kDecodeLogCategory,
             "The decoder " + programOf(state) + " is late: it was " + notReadyWithin(*state.starting) +
                 "; pictures asked until it is ready have none");
}

// Tells why the program starting was ended at its look, once, by the first decode with a log:
// the look may have had none.
void tellEnded(Supply& state, base::LogSink* log) {
  if (!log || state.ended.empty()) return;
  log->write(base::LogLevel::warning, kDecodeLogCategory, state.ended);
  state.ended.clear();
}

// A late decoder program, looked at once its time comes: kept while it is still starting, ended
// when it no longer is, so that the next decode starts it again.
void lookAtLate(Supply& state, base::LogSink* log) {
  Starting& starting = *state.starting;
  const auto time = now();
  if (time < nextLook(state)) return;
  // One that said it is ready, or ended, meanwhile is taken or told as such by the next decode.
  pollfd news{starting.socket.get(), POLLIN, 0};
  if (::poll(&news, 1, 0) > 0) {
    lookAt(state, kNever);
    return;
  }
  const auto before = starting.spent;
  measureStarting(state, time);
  const auto spent = starting.spent;
  // Not measured when it was found late: judged at the next look.
  if (!before) return;
  if (spent && *spent > *before && *spent <= starting.allowed) return;
  const std::string why = spent && *spent > starting.allowed ? "spent more processor time than a start takes"
                                                             : "spent no processor time for a minute";
  state.ended =
      "The decoder " + programOf(state) + " was ended: it was not ready, and " + why + "; it is started again";
  endStarting(state);
  tellEnded(state, log);
}

// Looks at the program starting at its time, whether or not a decode asks for a decoder then: one
// that spins would run a whole core meanwhile. It lives as long as the process, and takes the
// supply's turn when the look is due and the turn is free. The look's time changes under the turn,
// whose leaving wakes it, as the tests' clock does.
void lookInTime() {
  Supply& state = supply();
  for (;;) {
    std::unique_lock lock(state.mutex);
    while (state.turnTaken || now() < state.look) {
      if (state.turnTaken || state.look == kNever) {
        state.turnLeft.wait(lock);
      } else {
        state.turnLeft.wait_for(lock, state.look - now());
      }
    }
    const Turn turn(state, lock);
    lock.unlock();
    if (state.starting) lookAtLate(state, nullptr);
  }
}

// Waits for the decoder program starting to be ready, until the time it has to be, and takes it
// as the spawner once it is. A decode asked before that time that is not given one (`asked`) loses
// its picture with a line of its own (`why`); later ones, once the lateness was told, lose theirs
// without one.
Started awaitStarting(Supply& state, base::LogSink* log, std::stop_token stop, std::string& why,
                      Clock::time_point asked) {
  Starting& starting = *state.starting;
  std::string version;
  switch (awaitReady(starting.socket.get(), stop, starting.late, &version)) {
    case Readiness::ready: {
      Starting ready = forgetStarting(state);
      state.spawner = ready.pid;
      state.requests = std::move(ready.socket);
      state.failure.clear();
      state.told = false;
      state.toldLate = false;
      return Started::yes;
    }
    case Readiness::stopped:
      // Nothing is known of the program yet: it goes on starting for the next decode.
      return Started::no;
    case Readiness::late:
      if (!starting.spent) measureStarting(state, now());
      tellLate(state, log);
      if (asked < starting.late) why = "the decoder program was " + notReadyWithin(starting);
      return Started::no;
    case Readiness::otherVersion:
      endStarting(state);
      // Installed under this program, by an upgrade: its orders and replies may differ.
      fail(state, log, programOf(state),
           "it is of version " + version + ", this program of " + std::string(decoderVersion()) +
               " (restart Orvale after an upgrade)");
      return Started::no;
    case Readiness::ended: break;
  }
  // One that exits by itself before it is ready cannot run here (its libraries are missing, say);
  // one that was killed may run next time.
  const int status = endStarting(state, true);
  if (WIFEXITED(status)) {
    fail(state, log, programOf(state), howItEnded(status));
    return Started::no;
  }
  why = "the decoder program ended before it was ready (" + howItEnded(status) + ")";
  return Started::again;
}

// A decoder program ready to fork decoders: the one running, unless it has gone (killed with its
// decoders by the out-of-memory killer or a user: its spares went with it), else the one starting,
// else a new one.
Started readySpawner(Supply& state, base::LogSink* log, std::stop_token stop, std::string& why,
                     Clock::time_point asked) {
  tellEnded(state, log);
  if (state.tryAgain.exchange(false)) state.failed = false;
  if (state.failed) {
    tellOnce(state, log);
    return Started::no;
  }
  if (state.spawner >= 0 && hungUp(state.requests.get())) endSpawner(state);
  if (state.spawner >= 0) return Started::yes;
  if (state.starting) lookAtLate(state, log);
  if (!state.starting && !launchSpawner(state, log, why)) return Started::no;
  return awaitStarting(state, log, stop, why, asked);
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
  while (state.spawner >= 0 && state.spares.size() < kDecoderSpares && askForSpare(state)) {
  }
}

// The spare the spawner forked first, ready for its first order; none when it is not (`why` then
// tells, and `again` whether another try may give one), or when the stop came first.
std::optional<DecoderProcess> takeSpare(Supply& state, base::LogSink* log, std::stop_token stop, std::string& why,
                                        bool& again) {
  if (state.spares.empty() && !askForSpare(state)) {
    const int error = errno;
    why = noneStartedNow(error);
    // The spawner has gone; a new one is started next.
    again = error == EPIPE || error == ECONNRESET;
    endSpawner(state);
    return std::nullopt;
  }
  // Its fork stays the next one's, when the decode is stopped before the spawner answers.
  switch (awaitReadable(state.requests.get(), stop, readyBy())) {
    case Wait::stopped: return std::nullopt;
    case Wait::late:
      why = "the decoder program forked no decoder within " + std::to_string(readySeconds()) + " s";
      // It may answer nothing more: it ends before its answers are read.
      ::kill(state.spawner, SIGKILL);
      endSpawner(state);
      return std::nullopt;
    case Wait::readable: break;
  }
  base::UniqueFd socket = std::move(state.spares.front());
  state.spares.pop_front();
  SpawnReply reply;
  if (!receiveSpawnReply(state, reply)) {
    why = "the decoder program ended before it forked a decoder";
    endSpawner(state);
    return std::nullopt;
  }
  if (reply.pid <= 0) {
    why = noneStartedNow(reply.error);
    again = false;
    return std::nullopt;
  }
  DecoderProcess decoder{reply.pid, std::move(socket)};
  // The next spare is forked while this one is checked and used.
  topUpSpares(state);
  // A spare said it was ready long ago, and may have died since (the out-of-memory killer, a
  // user's kill): its message is still there to read.
  const Readiness readiness = awaitReady(decoder.socket.get(), stop, readyBy());
  pollfd idle{decoder.socket.get(), POLLRDHUP, 0};
  if (readiness == Readiness::ready && ::poll(&idle, 1, 0) == 0) return decoder;
  // One killed here is reaped in the background; how one that ended by itself ended is this
  // decode's answer.
  const bool killed = readiness == Readiness::stopped || readiness == Readiness::late || stop.stop_requested();
  int status = 0;
  if (killed) {
    endDecoder(decoder);
  } else {
    status = endDecoderAndWait(decoder);
  }
  if (readiness == Readiness::stopped || stop.stop_requested()) return std::nullopt;
  const std::string what =
      readiness == Readiness::ready  ? "ended while it waited for pictures (" + howItEnded(status) + ")"
      : readiness == Readiness::late ? "was not ready within " + std::to_string(readySeconds()) + " s"
                                     : "ended before it was ready (" + howItEnded(status) + ")";
  why = "its decoder " + what;
  if (log) log->write(base::LogLevel::warning, kDecodeLogCategory, "A decoder " + what);
  return std::nullopt;
}

// The background preparation, one at a time. It is joined rather than detached: it loads
// libvips' libraries, which must not load while the program's exit runs their destructors.
struct Preparation {
  std::mutex mutex;
  std::jthread thread;
  std::atomic<bool> running = false;
  bool ended = false;  // the program exits
};

Preparation& preparation() {
  static auto* state = new Preparation;
  return *state;
}

void prepare(std::stop_token stop) {
  // This program reads the pictures' headers with libvips before their decodes.
  startVips();
  Supply& state = supply();
  const Turn turn(state, stop);
  if (!turn) return;
  std::string why;
  if (readySpawner(state, nullptr, stop, why, now()) == Started::yes) topUpSpares(state);
  // Stopped as the program exits, or as a test changes the program: the one starting goes.
  if (stop.stop_requested()) endStarting(state);
}

// Stops the preparation under way and waits for it; with `ended`, none starts afterwards.
void stopPreparation(bool ended) {
  Preparation& state = preparation();
  std::jthread stopping;
  {
    std::lock_guard lock(state.mutex);
    state.ended = ended;
    stopping = std::move(state.thread);
  }
}

}  // namespace

std::optional<DecoderProcess> startDecoderProcess(base::LogSink* log, std::stop_token stop, std::string* lost) {
  const auto asked = now();
  Supply& state = supply();
  const Turn turn(state, stop);
  if (!turn) return std::nullopt;
  std::string why;
  for (int attempt = 0; attempt < kDecoderTries && !stop.stop_requested(); ++attempt) {
    why.clear();
    const Started spawner = readySpawner(state, log, stop, why, asked);
    if (spawner == Started::no) break;
    if (spawner == Started::again) continue;
    bool again = true;
    if (auto decoder = takeSpare(state, log, stop, why, again)) return decoder;
    // A system short of processes: the next try would be too.
    if (!again) break;
  }
  if (lost && !stop.stop_requested()) *lost = why;
  return std::nullopt;
}

void prepareDecoders() {
  supply().tryAgain = true;
  Preparation& state = preparation();
  std::lock_guard lock(state.mutex);
  if (state.ended || state.running) return;
  if (state.thread.joinable()) state.thread.join();
  state.running = true;
  try {
    state.thread = std::jthread([&state](std::stop_token stop) {
      prepare(stop);
      state.running = false;
    });
  } catch (const std::system_error&) {
    // The first decode starts the decoder program instead.
    state.running = false;
  }
}

void stopPreparingDecoders() {
  stopPreparation(true);
  killStartingProgram();
}

void limitDecoderReadyWait(int seconds) { readySecondsForTests = seconds; }

void advanceDecoderClock(std::chrono::seconds by) {
  Supply& state = supply();
  {
    // Under the mutex: the thread that looks in time reads the clock under it before it waits.
    std::lock_guard lock(state.mutex);
    clockAheadForTests += by.count();
  }
  state.turnLeft.notify_all();
}

std::string decoderProgram() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/libexec/orvale/orvale-decoder";
  return (executable.parent_path() / ORVALE_DECODER_FROM_BINDIR).lexically_normal().string();
}

void useDecoderProgram(const std::string& program) {
  // One under way would start the program used before.
  stopPreparation(false);
  {
    Supply& state = supply();
    const Turn turn(state, {});
    endSpawner(state);
    state.program = program;
    state.failed = false;
    state.failure.clear();
    state.told = false;
    state.toldLate = false;
    state.ended.clear();
  }
  endIdleDecoders();
}

std::optional<std::chrono::nanoseconds> processorTime(pid_t pid) {
  clockid_t clock;
  timespec spent{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return std::nullopt;
  return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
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
