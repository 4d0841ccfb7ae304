// Starting decoder processes, and telling once when the installation cannot run them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "decode_budget.hpp"
#include "decode_process.hpp"

extern char** environ;

namespace orvale::photos::detail {
namespace {

// Where the decoder program lies relative to the folder of the running program, as installed; the
// build tree has the same layout, with test and benchmark programs one folder below its top.
#ifndef ORVALE_DECODER_FROM_BINDIR
#define ORVALE_DECODER_FROM_BINDIR "../libexec/orvale/orvale-decoder"
#endif

// The descriptor a decoder process reads its orders from.
constexpr int kOrderSocket = 3;

struct Starts {
  std::mutex mutex;
  std::string program;  // empty: the installed one
  // The program cannot run here (it is missing, or ends before it is ready): every decode would
  // start a process only to lose its picture, so none is started again.
  bool failed = false;
  bool told = false;
};

Starts& starts() {
  static auto* state = new Starts;
  return *state;
}

std::atomic<std::uint64_t> programStarts = 0;

void tellOnce(base::LogSink* log, const std::string& program, const std::string& why) {
  Starts& state = starts();
  std::lock_guard lock(state.mutex);
  if (state.told || !log) return;
  state.told = true;
  log->write(base::LogLevel::error, kDecodeLogCategory,
             "No pictures: the decoder " + program + " cannot be started: " + why);
}

void failFromNowOn() {
  Starts& state = starts();
  std::lock_guard lock(state.mutex);
  state.failed = true;
}

// Whether the decoder sent that it is ready; false when it ended first.
bool awaitReady(int socket) {
  DecoderReady ready;
  ssize_t got = 0;
  do {
    got = ::recv(socket, &ready, sizeof ready, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof ready);
}

}  // namespace

std::optional<DecoderProcess> startDecoderProcess(base::LogSink* log) {
  std::string program;
  {
    Starts& state = starts();
    std::lock_guard lock(state.mutex);
    if (state.failed) return std::nullopt;
    program = state.program.empty() ? decoderProgram() : state.program;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  base::UniqueFd ours(ends[0]);
  base::UniqueFd theirs(ends[1]);
  if (theirs.get() == kOrderSocket) theirs = base::UniqueFd(::fcntl(ends[1], F_DUPFD_CLOEXEC, kOrderSocket + 1));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kOrderSocket);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // Out of processes or memory for now; anything else will not change while the program runs.
    if (error != EAGAIN && error != ENOMEM) failFromNowOn();
    tellOnce(log, program, std::strerror(error));
    return std::nullopt;
  }
  ++programStarts;
  theirs.close();
  if (!awaitReady(ours.get())) {
    int status = 0;
    ::kill(pid, SIGKILL);
    reap(pid, &status);
    // One that exits by itself before its first order cannot run here (its libraries are missing,
    // say); one that was killed may run next time.
    if (WIFEXITED(status)) failFromNowOn();
    tellOnce(log, program, howItEnded(status));
    return std::nullopt;
  }
  return DecoderProcess{pid, std::move(ours)};
}

std::string decoderProgram() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/libexec/orvale/orvale-decoder";
  return (executable.parent_path() / ORVALE_DECODER_FROM_BINDIR).lexically_normal().string();
}

void useDecoderProgram(const std::string& program) {
  {
    Starts& state = starts();
    std::lock_guard lock(state.mutex);
    state.program = program;
    state.failed = false;
    state.told = false;
  }
  endIdleDecoders();
}

std::uint64_t decoderProgramStarts() { return programStarts; }

}  // namespace orvale::photos::detail
