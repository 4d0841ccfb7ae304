#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvale::bench {

// The memory a process and its child processes (the decoders) hold now: their resident memory,
// and the memory files any of them has open, each counted once. A memory file that crosses
// between processes is in no process's resident memory unless it is mapped.
struct TreeMemory {
  long residentKiB = 0;
  long memoryFileKiB = 0;
  long totalKiB() const { return residentKiB + memoryFileKiB; }
};

namespace tree_memory_detail {

inline long statusFieldKiB(const std::string& pid, const char* field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(line.find(':') + 1));
  return 0;
}

// The children of every thread of this process: a process started by a thread is that thread's
// child.
inline std::vector<std::string> childProcesses() {
  std::vector<std::string> pids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    std::string pid;
    while (children >> pid) pids.push_back(pid);
  }
  return pids;
}

}  // namespace tree_memory_detail

inline TreeMemory treeMemory() {
  using namespace tree_memory_detail;
  std::vector<std::string> pids = childProcesses();
  pids.push_back(std::to_string(::getpid()));
  TreeMemory memory;
  std::set<std::pair<dev_t, ino_t>> files;
  for (const auto& pid : pids) {
    memory.residentKiB += statusFieldKiB(pid, "VmRSS");
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
      std::error_code unreadable;
      const auto target = std::filesystem::read_symlink(fd.path(), unreadable);
      if (unreadable || !target.string().starts_with("/memfd:")) continue;
      struct stat info {};
      if (::stat(fd.path().c_str(), &info) != 0 || !files.insert({info.st_dev, info.st_ino}).second) continue;
      memory.memoryFileKiB += static_cast<long>(info.st_blocks / 2);
    }
  }
  return memory;
}

}  // namespace orvale::bench
