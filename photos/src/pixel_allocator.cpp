#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

namespace {

// Pages of freed buffers kept for the next buffer of the same size: a grid that scrolls decodes
// and drops thumbnails of one size all the time, and handing each one's pages back to the kernel
// and asking again costs a page fault per page and a flush of every thread's address cache.
constexpr std::size_t kRecycledPixelBytesLimit = 8 * 1024 * 1024;

struct RecycledPixelPages {
  std::mutex mutex;
  std::vector<std::pair<void*, std::size_t>> buffers;
  std::size_t bytes = 0;
};

// Never destroyed: buffers may be freed while the process exits.
RecycledPixelPages& recycledPixelPages() {
  static auto* pages = new RecycledPixelPages();
  return *pages;
}

}  // namespace

void* allocatePixelBytes(std::size_t bytes) {
  if (bytes < kPixelPagesFrom) {
    if (void* pointer = std::malloc(bytes == 0 ? 1 : bytes)) return pointer;
    throw std::bad_alloc();
  }
  {
    auto& recycled = recycledPixelPages();
    std::lock_guard lock(recycled.mutex);
    for (auto it = recycled.buffers.rbegin(); it != recycled.buffers.rend(); ++it) {
      if (it->second != bytes) continue;
      void* pages = it->first;
      recycled.bytes -= bytes;
      recycled.buffers.erase(std::next(it).base());
      return pages;
    }
  }
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void freePixelBytes(void* pointer, std::size_t bytes) noexcept {
  if (!pointer) return;
  if (bytes < kPixelPagesFrom) {
    std::free(pointer);
    return;
  }
  {
    auto& recycled = recycledPixelPages();
    std::lock_guard lock(recycled.mutex);
    if (recycled.bytes + bytes <= kRecycledPixelBytesLimit) {
      recycled.buffers.emplace_back(pointer, bytes);
      recycled.bytes += bytes;
      return;
    }
  }
  ::munmap(pointer, bytes);
}

}  // namespace orvale::photos
