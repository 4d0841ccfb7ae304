#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace orvale::photos {

// Gives large pixel buffers their own pages, straight from the kernel, and returns them the
// moment they are freed. Cached thumbnails live long and are evicted in an order unrelated to
// how they were allocated; inside the allocator's shared heaps they would leave holes that keep
// the process large long after the cache has shrunk.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t count);
  void deallocate(T* pointer, std::size_t count) noexcept;

  template <typename U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

// Buffers from this size on get pages of their own.
inline constexpr std::size_t kPixelPagesFrom = 64 * 1024;
void* allocatePixelBytes(std::size_t bytes);
void freePixelBytes(void* pointer, std::size_t bytes) noexcept;

template <typename T>
T* PixelAllocator<T>::allocate(std::size_t count) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
  return static_cast<T*>(allocatePixelBytes(count * sizeof(T)));
}

template <typename T>
void PixelAllocator<T>::deallocate(T* pointer, std::size_t count) noexcept {
  freePixelBytes(pointer, count * sizeof(T));
}

using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Decoded pixels as they leave the library: 8-bit sRGB with alpha, rows top to bottom with no
// padding (width * 4 bytes each), upright. The user interface turns them into textures.
struct RGBAImage {
  int64_t width = 0;
  int64_t height = 0;
  PixelBytes pixels;  // width * height * 4 bytes

  bool operator==(const RGBAImage&) const = default;
};

}  // namespace orvale::photos
