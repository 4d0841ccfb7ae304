#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <vector>

namespace orvale::photos::detail {

// Reads an open file (not owned), or bytes already in memory, through one window, so walking the
// small segments at the head of a JPEG costs one or two system calls rather than one per segment,
// and a scan that searches the bytes ahead reads each of them once however often it stops and
// starts again.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(int fd);
  explicit ReadOnlyFile(std::span<const unsigned char> bytes);

  bool ok() const { return ok_; }
  off_t size() const { return size_; }

  // Reads exactly count bytes at offset, or reports false.
  bool readAt(off_t offset, unsigned char* out, size_t count);

  // The bytes from offset on that the window holds, at least `atLeast` of them unless the file
  // ends first; the window is filled from offset with up to a chunk of bytes only when it holds
  // fewer. Empty at the end of the file or when it cannot be read.
  std::span<const unsigned char> bytesFrom(off_t offset, size_t atLeast = 1);

 private:
  bool readDirect(off_t offset, unsigned char* out, size_t count) const;
  bool holds(off_t offset, size_t count) const;
  bool fill(off_t offset, size_t capacity);

  int fd_ = -1;
  // The whole file, when it is in memory; the window is then never used.
  std::span<const unsigned char> memory_;
  bool inMemory_ = false;
  bool ok_ = false;
  off_t size_ = 0;
  std::vector<unsigned char> window_;
  off_t windowStart_ = 0;
  off_t windowLength_ = 0;
};

}  // namespace orvale::photos::detail
