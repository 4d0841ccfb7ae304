#pragma once

// What this process and every process below it cost: decoder processes decode what the program
// asks for, so their CPU time and memory are the program's too. CPU time counts the processes that
// ended and were waited for (RUSAGE_CHILDREN) and those still running; memory is the proportional
// set size (PSS), which counts the pages processes share (a forked decoder's libraries) once.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvale::bench {

// The processes below this one, as /proc lists them now.
inline std::vector<pid_t> descendants() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(line.substr(line.rfind(')') + 2)) >> state >> parent;
    children.emplace(parent, std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next = {::getpid()};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

// User and system CPU seconds a process has used so far; 0 once it has gone.
inline double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // After the name: state (3) ... utime (14), stime (15).
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// CPU seconds of this process, of the processes below it that were waited for, and of those
// running now.
inline double treeCpuSeconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  double total =
      seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
  for (const pid_t pid : descendants()) total += processCpuSeconds(pid);
  return total;
}

// A process's proportional set size in KiB; 0 once it has gone.
inline long pssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  }
  return 0;
}

// The PSS of this process and of every process below it.
inline long treePssKiB() {
  long total = pssKiB(::getpid());
  for (const pid_t pid : descendants()) total += pssKiB(pid);
  return total;
}

// The highest treePssKiB() while it lives, sampled every 20 ms; the lower bound of the true peak.
// Reading every process's memory costs CPU time of this process, which it tells apart.
class PeakTreeMemory {
 public:
  PeakTreeMemory()
      : sampler_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            sample();
            timespec used{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
            ownCpu_ = static_cast<double>(used.tv_sec) + used.tv_nsec / 1e9;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  // The highest seen, with one last sample now.
  long peakKiB() {
    sample();
    return peak_;
  }
  // The CPU seconds its sampling took so far, to be taken off what the tree used meanwhile.
  double ownCpuSeconds() const { return ownCpu_; }

 private:
  void sample() {
    const long now = treePssKiB();
    long seen = peak_;
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
  }
  std::atomic<long> peak_ = 0;
  std::atomic<double> ownCpu_ = 0;
  std::jthread sampler_;
};

}  // namespace orvale::bench
