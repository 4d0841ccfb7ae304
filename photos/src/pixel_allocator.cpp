#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

void* allocatePixelBytes(std::size_t bytes) {
  if (bytes < kPixelPagesFrom) {
    if (void* pointer = std::malloc(bytes == 0 ? 1 : bytes)) return pointer;
    throw std::bad_alloc();
  }
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void freePixelBytes(void* pointer, std::size_t bytes) noexcept {
  if (!pointer) return;
  if (bytes < kPixelPagesFrom) {
    std::free(pointer);
  } else {
    ::munmap(pointer, bytes);
  }
}

}  // namespace orvale::photos
