/*
 * Reads the resident page count, the second field of /proc/self/statm, and multiplies it by the
 * page size. It returns 0 when the file cannot be opened or both fields cannot be read, so 0 means
 * the size is unknown.
 */
#include "orvale/testing/resident_memory.hpp"

#include <unistd.h>

#include <cstdio>

namespace orvale::testkit {

std::size_t residentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace orvale::testkit
