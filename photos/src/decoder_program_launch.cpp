// The decoder program is forked by one thread that lives as long as this process, and asks the
// kernel to kill it as that thread ends: the kernel tells a child of its parent's death when the
// thread that forked it ends, not the process, and the decodes that start the program run on
// threads that end (the preparation's, a call's).
#include "decoder_program_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "decode_process.hpp"
#include "orvale/base/unique_fd.hpp"

extern char** environ;

namespace orvale::photos::detail {
namespace {

struct LaunchRequest {
  const std::string& program;
  int socket = -1;
  int descriptor = -1;
  ProgramLaunch launch;
  bool done = false;
};

struct Launcher {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<LaunchRequest*> requests;
  bool started = false;  // its thread
};

Launcher& launcher() {
  static auto* state = new Launcher;
  return *state;
}

// Tells the parent why the child could not become the program, over `report`, and ends it.
[[noreturn]] void failToBecome(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t told = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// The child, between its fork and its exec: only calls that are safe there after a fork of a
// process with threads.
[[noreturn]] void becomeProgram(const LaunchRequest& request, char* const argv[], pid_t parent, int report) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failToBecome(report);
  // The parent died before that was asked, and its death will not be told: no one waits for it.
  if (::getppid() != parent) ::_exit(127);
  // The descriptor it is handed may be the one it needs, whose close-on-exec is then cleared.
  if (request.socket == request.descriptor ? ::fcntl(request.descriptor, F_SETFD, 0) != 0
                                           : ::dup2(request.socket, request.descriptor) < 0) {
    failToBecome(report);
  }
  // A blocked or ignored signal survives exec, and every decoder the program forks would keep it:
  // the one that ends a decode past its processor time must reach them. This process's handlers,
  // copied with the fork, must not run before the exec.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (signal == SIGXCPU || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      ::sigaction(signal, &standard, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, environ);
  failToBecome(report);
}

ProgramLaunch forkProgram(const LaunchRequest& request) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
  const base::UniqueFd reading(report[0]);
  base::UniqueFd writing(report[1]);
  char* argv[] = {const_cast<char*>(request.program.c_str()), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) becomeProgram(request, argv, parent, writing.get());
  if (pid < 0) return {-1, errno};
  writing.close();
  // Nothing comes once the exec has closed the child's end.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reading.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof error)) return {pid, 0};
  reap(pid);
  return {-1, error};
}

// The thread that forks the program, for as long as this process lives. Every signal is blocked
// on it, so that none is handled in a child before its exec, where it unblocks them; the
// process's signals go to its other threads.
void serveLaunches() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Launcher& state = launcher();
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&state] { return !state.requests.empty(); });
    LaunchRequest& request = *state.requests.front();
    state.requests.pop_front();
    lock.unlock();
    const ProgramLaunch launch = forkProgram(request);
    lock.lock();
    request.launch = launch;
    request.done = true;
    state.changed.notify_all();
  }
}

}  // namespace

ProgramLaunch launchDecoderProgram(const std::string& program, int socket, int descriptor) {
  Launcher& state = launcher();
  LaunchRequest request{program, socket, descriptor, {}, false};
  std::unique_lock lock(state.mutex);
  if (!state.started) {
    try {
      // Detached: it waits for requests, and holds nothing the exit needs.
      std::thread(serveLaunches).detach();
      state.started = true;
    } catch (const std::system_error&) {
      // A system short of threads, for now.
      return {-1, EAGAIN};
    }
  }
  state.requests.push_back(&request);
  state.changed.notify_all();
  state.changed.wait(lock, [&request] { return request.done; });
  return request.launch;
}

}  // namespace orvale::photos::detail
