#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvale::bench {

struct ChildResult {
  int status = -1;
  // The child's peak resident memory as the kernel keeps it, which starts from the parent's own
  // at the spawn: a child that must be measured below that reads its VmHWM itself.
  long maxResidentKiB = 0;
};

// Runs a program (searched on PATH) with args and waits for it.
inline ChildResult runAndWait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {status, usage.ru_maxrss};
}

}  // namespace orvale::bench
