// A decoder is a process of its own, whose loaders run over any file they are handed: what it
// sends back is checked against its order before the program reads, shows or commits any of it.
#include "decode_reply_check.hpp"

#include <utility>

#include "media_probe.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::detail {
namespace {

using RenderFormat = PhotoRotationService::RenderFormat;

// An encoded picture holds at most this many bytes a pixel (a JPEG of noise at quality 100 holds
// 4.4, an uncompressed RGBA bitmap 4), besides its headers and colour profile.
constexpr std::int64_t kEncodedBytesPerPixel = 5;
constexpr std::int64_t kEncodedHeaderBytes = std::int64_t{16} << 20;

std::string pixelsText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

const char* formatName(RenderFormat format) {
  switch (format) {
    case RenderFormat::heif: return "HEIF";
    case RenderFormat::jpeg: return "JPEG";
    case RenderFormat::png: return "PNG";
    case RenderFormat::tiff: return "TIFF";
  }
  return "known";
}

// Pixels in RGBA, 4 bytes each, of a picture within the order's box.
std::optional<std::string> shrunkFault(const DecodeOrder& order, const DecodeResult& result) {
  const DecodeReply& reply = result.reply;
  if (reply.width < 1 || reply.height < 1 || reply.width > order.width || reply.height > order.height) {
    return "a picture of " + pixelsText(reply.width, reply.height) + " for one of at most " +
           pixelsText(order.width, order.height);
  }
  const std::int64_t expected = std::int64_t{reply.width} * reply.height * 4;
  if (result.size != expected) {
    return std::to_string(result.size) + " bytes for a picture of " + pixelsText(reply.width, reply.height) + " (" +
           std::to_string(expected) + " bytes)";
  }
  return std::nullopt;
}

// A picture encoded as `format`, of width x height pixels or, when `atMost`, of no more on
// either side; its size is checked before its header is read.
std::optional<std::string> encodedFault(const DecodeResult& result, RenderFormat format, std::int64_t width,
                                        std::int64_t height, bool atMost) {
  const std::string claimed = (atMost ? "at most " : "") + pixelsText(width, height);
  if (result.size < 1 || result.size > width * height * kEncodedBytesPerPixel + kEncodedHeaderBytes) {
    return std::to_string(result.size) + " bytes for an encoded picture of " + claimed;
  }
  const auto type = contentTypeOf(result.bytes.get());
  std::pair<std::int64_t, std::int64_t> size{0, 0};
  if (type && PhotoRotationService::renderFormat(*type) == format) {
    try {
      size = coveredPixelSize(result.bytes.get());
    } catch (const UnreadableMedia&) {
    }
  }
  const auto [gotWidth, gotHeight] = size;
  const bool fits = atMost ? gotWidth >= 1 && gotHeight >= 1 && gotWidth <= width && gotHeight <= height
                           : gotWidth == width && gotHeight == height;
  if (fits) return std::nullopt;
  return std::to_string(result.size) + " bytes that are no " + formatName(format) + " picture of " + claimed;
}

}  // namespace

std::optional<std::string> replyFault(const DecodeOrder& order, const DecodeResult& result) {
  if (!result.bytes.valid()) return std::string("a picture without its bytes");
  const DecodeReply& reply = result.reply;
  switch (order.kind) {
    case DecodeKind::shrunk: return shrunkFault(order, result);
    case DecodeKind::preview: return encodedFault(result, RenderFormat::jpeg, order.width, order.height, true);
    case DecodeKind::rotation: {
      const bool turned = (reply.rotatedWidth == order.width && reply.rotatedHeight == order.height) ||
                          (reply.rotatedWidth == order.height && reply.rotatedHeight == order.width);
      if (!turned || order.width < 1 || order.height < 1) {
        return "a rotated picture of " + pixelsText(reply.rotatedWidth, reply.rotatedHeight) + " for one of " +
               pixelsText(order.width, order.height);
      }
      return encodedFault(result, static_cast<RenderFormat>(order.renderFormat), reply.rotatedWidth,
                          reply.rotatedHeight, false);
    }
  }
  return std::string("an answer to no known order");
}

}  // namespace orvale::photos::detail
