/*
 * Reads a file by offset, either from a span in memory or from a descriptor through one reusable
 * window. Small readAt calls are served from the window, which is refilled starting at the
 * requested offset. Larger reads go straight to pread. bytesFrom refills the window with up to a
 * scan chunk and returns every byte it holds from the offset on. The size comes from fstat once,
 * at construction.
 */
#include "read_only_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvale::photos::detail {
namespace {

// Entropy-coded data is read in pieces this large while looking for the marker that ends it.
constexpr off_t kScanChunk = 256 * 1024;
// readAt serves reads up to this size from the window, and the window starts at this size.
constexpr size_t kBlock = 4096;

}  // namespace

ReadOnlyFile::ReadOnlyFile(int fd) : fd_(fd), window_(kBlock) {
  struct stat st {};
  ok_ = ::fstat(fd_, &st) == 0;
  if (ok_) size_ = st.st_size;
}

ReadOnlyFile::ReadOnlyFile(std::span<const unsigned char> bytes)
    : memory_(bytes), inMemory_(true), ok_(true), size_(static_cast<off_t>(bytes.size())) {}

bool ReadOnlyFile::readAt(off_t offset, unsigned char* out, size_t count) {
  // Reads past the size found at construction are refused, even if the file has grown since.
  if (offset < 0 || offset + static_cast<off_t>(count) > size_) return false;
  if (inMemory_) {
    std::memcpy(out, memory_.data() + offset, count);
    return true;
  }
  if (count > kBlock) return readDirect(offset, out, count);
  if (!holds(offset, count) && !fill(offset, kBlock)) return false;
  if (!holds(offset, count)) return false;
  std::memcpy(out, window_.data() + (offset - windowStart_), count);
  return true;
}

std::span<const unsigned char> ReadOnlyFile::bytesFrom(off_t offset, size_t atLeast) {
  if (offset < 0 || offset >= size_) return {};
  if (inMemory_) return memory_.subspan(static_cast<size_t>(offset));
  // The window grows to a scan chunk here and stays that large for later fills.
  if (!holds(offset, atLeast) && !fill(offset, static_cast<size_t>(kScanChunk))) return {};
  const off_t end = windowStart_ + windowLength_;
  if (offset < windowStart_ || offset >= end) return {};
  return {window_.data() + (offset - windowStart_), static_cast<size_t>(end - offset)};
}

bool ReadOnlyFile::readDirect(off_t offset, unsigned char* out, size_t count) const {
  size_t done = 0;
  while (done < count) {
    // pread leaves the descriptor's offset alone. A short read is retried, and a zero return means
    // the file ended early, so the read fails.
    ssize_t n = ::pread(fd_, out + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadOnlyFile::holds(off_t offset, size_t count) const {
  return offset >= windowStart_ && offset + static_cast<off_t>(count) <= windowStart_ + windowLength_;
}

bool ReadOnlyFile::fill(off_t offset, size_t capacity) {
  // The window is emptied before the read, so a failed fill leaves no stale bytes. For example,
  // with size 10000, offset 9000 and capacity 4096, only 1000 bytes are read.
  windowStart_ = offset;
  windowLength_ = 0;
  const size_t wanted = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(capacity), size_ - offset));
  if (window_.size() < wanted) window_.resize(wanted);
  if (!readDirect(offset, window_.data(), wanted)) return false;
  windowLength_ = static_cast<off_t>(wanted);
  return true;
}

}  // namespace orvale::photos::detail
