#pragma once

// What values built from a reply will take from the allocator, for limits counted in bytes
// before anything is built.

#include <cstddef>
#include <string>

namespace orvale::api::detail {

// A block of `bytes`: the bytes and the allocator's header, rounded up to 16.
inline std::size_t blockBytes(std::size_t bytes) { return (bytes + 8 + 15) / 16 * 16; }

// What a string of `size` bytes holds outside itself (short ones live inside it).
inline std::size_t stringHeapBytes(std::size_t size) {
  static const std::size_t inlineCapacity = std::string().capacity();
  return size <= inlineCapacity ? 0 : blockBytes(size + 1);
}

}  // namespace orvale::api::detail
