#pragma once

#include <fstream>
#include <string>

namespace orvale::bench {

// Resident memory in KiB from /proc/self/status ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// Starts a new peak: the kernel forgets the highest resident size so far. Returns the resident
// size now, the new peak's baseline.
inline long resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKiB("VmRSS");
}

}  // namespace orvale::bench
