#include "decode_estimate.hpp"

#include <algorithm>

namespace orvale::photos::detail {
namespace {

constexpr std::int64_t kBlockEdge = 8;
constexpr std::int64_t kBlockBytes = kBlockEdge * kBlockEdge * 2;
constexpr std::int64_t kRowsHeld = 256;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
std::int64_t roundUp(std::int64_t a, std::int64_t b) { return ceilDiv(a, b) * b; }

}  // namespace

std::int64_t jpegCoefficientBytes(const JpegFrame& frame) {
  if (!frame.wholeImageCoefficients || frame.components.empty()) return 0;
  int maxHorizontal = 1, maxVertical = 1;
  for (const auto& c : frame.components) {
    maxHorizontal = std::max(maxHorizontal, c.horizontal);
    maxVertical = std::max(maxVertical, c.vertical);
  }
  std::int64_t bytes = 0;
  for (const auto& c : frame.components) {
    const std::int64_t across = ceilDiv(frame.width * c.horizontal, maxHorizontal * kBlockEdge);
    const std::int64_t down = ceilDiv(frame.height * c.vertical, maxVertical * kBlockEdge);
    bytes += roundUp(across, c.horizontal) * roundUp(down, c.vertical) * kBlockBytes;
  }
  return bytes;
}

std::int64_t decoderBytes(const std::optional<JpegFrame>& frame, std::int64_t width, std::int64_t bands) {
  std::int64_t bytes = std::max<std::int64_t>(width, 1) * std::max<std::int64_t>(bands, 1) * kRowsHeld;
  if (frame) {
    bytes = std::max(bytes, frame->width * static_cast<std::int64_t>(frame->components.size()) * kRowsHeld);
    bytes += jpegCoefficientBytes(*frame);
  }
  return bytes;
}

}  // namespace orvale::photos::detail
