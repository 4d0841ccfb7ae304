#include "decode_estimate.hpp"

#include <algorithm>

namespace orvale::photos::detail {
namespace {

constexpr std::int64_t kBlockEdge = 8;
constexpr std::int64_t kBlockBytes = kBlockEdge * kBlockEdge * 2;
constexpr std::int64_t kRowsHeld = 256;
// A loader that does not shrink while it decodes passes rows at full width through the image
// library's line caches: about 1,450 rows at their own width and bands were measured for PNG and
// TIFF thumbnails of 16 and 64 megapixels.
constexpr std::int64_t kStreamedRows = 2048;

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

namespace {

// The whole picture a loader holds besides its rows, in multiples of the decoded picture, as
// measured at 16 and 64 megapixels (peak resident memory of a thumbnail, full image and rotation,
// less what each keeps of the result, less the rows): a GIF's frame 2.0 times (the decoder's frame
// and the image library's copy, four bands each), an interlaced PNG 0.9, a WebP 2.3 (lossy or
// lossless, decoded whole unless shrunk), a HEIF image 3.0 (the codec's planes, their conversion
// and the copy). A grid is decoded into one image of its whole size.
std::int64_t wholeBytes(PictureFormat format, std::int64_t picture) {
  switch (format) {
    case PictureFormat::gif:
    case PictureFormat::webp: return picture * 5 / 2;
    case PictureFormat::png: return picture;
    case PictureFormat::heif:
    case PictureFormat::other: return picture * 4;
    case PictureFormat::jpeg:
    case PictureFormat::tiff: return 0;
  }
  return picture * 4;
}

}  // namespace

std::int64_t decoderBytes(PictureFormat format, const std::optional<JpegFrame>& frame, const PictureLayout& layout,
                          const DecodedShape& shape) {
  if (format == PictureFormat::jpeg && frame) return decoderBytes(frame, shape.width, shape.bands);
  const std::int64_t pixelBytes = std::max<std::int64_t>(shape.bands, 1) * std::max<std::int64_t>(shape.sampleBytes, 1);
  const std::int64_t rows = std::max<std::int64_t>(shape.width, 1) * pixelBytes * kStreamedRows;
  const std::int64_t picture =
      std::max<std::int64_t>(shape.width, 0) * std::max<std::int64_t>(shape.height, 0) * pixelBytes;
  switch (format) {
    case PictureFormat::png: return rows + (layout.interlaced ? wholeBytes(format, picture) : 0);
    // A piece is held twice, as read and decoded (and, in separate planes, as interleaved); a strip
    // decoded row by row holds its compressed bytes.
    case PictureFormat::tiff: return rows + 2 * layout.pieceRows * layout.pieceWidth * pixelBytes + layout.readBytes;
    default: return rows + wholeBytes(format, picture);
  }
}

}  // namespace orvale::photos::detail
