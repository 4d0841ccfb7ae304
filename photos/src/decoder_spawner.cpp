// The decoder program's parent process: it loads the libraries, starts libvips and readies what a
// decode sets up on its first run once, then forks decoder processes on request, so that a decoder
// costs the program a fork rather than a start, and finds that work done.
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "decode_process.hpp"
#include "decoder_warm_up.hpp"
#include "descriptor_message.hpp"

namespace orvale::photos::detail {
namespace {

// The decoder becomes the program's child, not this process's: the program waits for it and
// learns how it ended, kills it by an id no one else can reuse before then, and this process
// never holds a zombie. Only the raw system call offers this; the process is single-threaded here
// (what it readied started none: libvips starts its workers only where a sink computes pixels), so
// nothing else is copied half-done.
// Unlike fork(), it leaves the C library's note of the thread's id as this process's: the C
// library asks the kernel for the id where it signals the thread (raise, abort), and no other
// thread of the decoder has that id while this process lives.
pid_t forkForTheProgram() {
  return static_cast<pid_t>(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

int serveSpawnRequests(int socket) {
  readyBeforeForking();
  if (!sayReady(socket)) return -1;
  return forkDecodersOnRequest(socket);
}

int forkDecodersOnRequest(int socket) {
  for (;;) {
    SpawnRequest request;
    base::UniqueFd fds[1];
    // The program's end closed: it has gone, and so does this process.
    if (receiveWithDescriptors(socket, &request, sizeof request, fds) <= 0) return -1;
    SpawnReply reply;
    if (fds[0].valid()) {
      const pid_t pid = forkForTheProgram();
      if (pid == 0) {
        // The decoder takes its orders where this process took its requests, which it must
        // not see.
        if (::dup2(fds[0].get(), socket) != socket) ::_exit(1);
        return socket;
      }
      reply.pid = pid;
      reply.error = pid < 0 ? errno : 0;
    } else {
      reply.error = EBADF;
    }
    if (!sendWithDescriptors(socket, &reply, sizeof reply, {})) return -1;
  }
}

}  // namespace orvale::photos::detail
