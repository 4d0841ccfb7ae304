#pragma once

#include <sys/types.h>

#include <string>

// Starting the decoder program so that it cannot outlive this process: one that is never ready
// (a library's constructor that blocks, a loop) would otherwise wait or spin for good once this
// process has gone, however it went (the out-of-memory killer, a kill -9).
namespace orvale::photos::detail {

// The decoder program started, or the errno that kept it from starting (EAGAIN too when this
// process could not start the thread that starts it).
struct ProgramLaunch {
  pid_t pid = -1;
  int error = 0;
};

// Starts `program`, without arguments and with this process's environment, as this process's child
// with `socket` as its descriptor `descriptor`, no signal blocked and SIGXCPU at its default. It is
// killed as this process ends. Blocks until it has started, or failed to.
ProgramLaunch launchDecoderProgram(const std::string& program, int socket, int descriptor);

}  // namespace orvale::photos::detail
