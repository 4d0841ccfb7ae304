#pragma once

#include <cstdint>
#include <vector>

namespace orvale::photos {

// Decoded pixels as they leave the library: 8-bit sRGB with alpha, rows top to bottom with no
// padding (width * 4 bytes each), upright. The user interface turns them into textures.
struct RGBAImage {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  bool operator==(const RGBAImage&) const = default;
};

}  // namespace orvale::photos
