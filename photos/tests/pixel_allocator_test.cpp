#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {
namespace {

TEST(PixelAllocator, AFreedBufferIsHandedToTheNextOfItsSizeUntilTheKeptPagesAreFull) {
  constexpr std::size_t kThumbnailBytes = 260 * 260 * 4;
  void* first = allocatePixelBytes(kThumbnailBytes);
  static_cast<std::uint8_t*>(first)[kThumbnailBytes - 1] = 7;
  freePixelBytes(first, kThumbnailBytes);
  void* other = allocatePixelBytes(kThumbnailBytes + 4096);  // another size gets pages of its own
  EXPECT_NE(other, first);
  void* again = allocatePixelBytes(kThumbnailBytes);
  EXPECT_EQ(again, first);
  freePixelBytes(again, kThumbnailBytes);
  freePixelBytes(other, kThumbnailBytes + 4096);

  // Far more freed at once than is kept: every buffer is still usable and freed without fault.
  std::vector<PixelBytes> many;
  for (int i = 0; i < 200; ++i) many.emplace_back(kThumbnailBytes, static_cast<std::uint8_t>(i));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(many[static_cast<std::size_t>(i)].back(), static_cast<std::uint8_t>(i));
  many.clear();
  PixelBytes fresh(kThumbnailBytes);  // value-initialised, even on recycled pages
  EXPECT_EQ(fresh.front(), 0);
  EXPECT_EQ(fresh.back(), 0);

  // Small buffers come from the ordinary heap.
  PixelBytes small(64, 1);
  EXPECT_EQ(small.back(), 1);
}

}  // namespace
}  // namespace orvale::photos
