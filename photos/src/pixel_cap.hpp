#pragma once

#include <cstdint>

namespace orvale::photos::detail {

// No picture larger than this is decoded, whatever its use: the header is checked before any
// pixel is. A few kilobytes can claim 65,500 x 65,500 pixels, and decoding those would take
// about 17 GB (or, shrunk on load, seconds of work for a grey picture).
inline constexpr int64_t kMaxDecodedPixels = 500'000'000;

inline bool withinPixelCap(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodedPixels / height;
}

}  // namespace orvale::photos::detail
