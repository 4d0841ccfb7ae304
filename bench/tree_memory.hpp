#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "process_tree.hpp"

namespace orvale::bench {

// The memory this process and every process below it (the decoders) hold now: their resident memory,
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

}  // namespace tree_memory_detail

inline TreeMemory treeMemory() {
  using namespace tree_memory_detail;
  std::vector<std::string> pids = {std::to_string(::getpid())};
  for (const pid_t pid : descendants()) pids.push_back(std::to_string(pid));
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
