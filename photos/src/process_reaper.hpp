#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>

#include "decode_budget.hpp"

// Decoder processes this program ended are waited for without holding whoever ended them: a dying
// process waits for the processor like any other, and on a loaded machine its end takes a minute.
namespace orvale::photos::detail {

// What waits for a process's reap: what is told of how it ended (from its wait status), and the
// lease of the decode budget that covered its work, given back only then, when its memory is.
struct AfterReap {
  std::function<void(int status)> tell;
  std::optional<DecodeLease> lease;
};

// Waits for a child process to end; its wait status in *status when given.
void reap(pid_t pid, int* status = nullptr);

// Reaps the child process `pid`, which this program killed or found gone, then does `after`: on
// this thread at once when the process has ended already, else on the one thread that waits for
// every such process (which never holds the program's exit), or on this one when that thread
// cannot be had. Nothing may signal `pid` once it is handed over: once reaped, the id may name
// another process. `after` must not wait for another reap.
void reapInBackground(pid_t pid, AfterReap after = {});

// For tests: while held, no process handed over is reaped, not even one that has ended already.
void holdReaps(bool held);
// For tests: the processes handed over whose reap, or what follows it, is not done yet.
std::size_t reapsUnderWay();

}  // namespace orvale::photos::detail
