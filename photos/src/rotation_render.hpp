#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vips/vips8>

#include "decode_budget.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

// The image work of a rotation, over libvips.
namespace orvale::photos::detail {

// A decoded image with the decode budget it holds: the decode, its pixels and what renderImage
// holds while it renders them.
struct LoadedImage {
  vips::VImage image;
  DecodeLease lease;
};

// The image in the open file, decoded in full; none when it is no image libvips reads, its data
// ends early, or it claims more pixels than any decode may have or a decode larger than the
// decode budget (which the log, when there is one, says for `name`), or `stop` ended it. Waits
// while other decodes hold the budget.
std::optional<LoadedImage> loadImage(int descriptor, const std::string& name, base::LogSink* log,
                                     std::stop_token stop = {});

// The EXIF orientation as the file states it, out-of-range values included; 1 when it states
// none, and for formats whose decoder already turned the pixels upright.
int statedOrientation(const vips::VImage& image);

// The image with an EXIF orientation (1 to 8) applied: what a viewer shows for those pixels.
vips::VImage applyingOrientation(const vips::VImage& image, int orientation);

// "(x, y, width, height)"
std::string extentDescription(const vips::VImage& image);
// The pixels' colour space, and the embedded profile's size when there is one.
std::string colorSpaceDescription(const vips::VImage& image);

// Renders the image into an 8-bit RGBA bitmap in its own colour space (sRGB when it has none)
// and encodes it into file (HEIF and JPEG at quality 95, PNG and TIFF without options; nothing of
// the source's metadata but its colour profile), a few rows at a time: neither the bitmap nor the
// encoded bytes are held whole. Returns the number of bytes written. Throws PhotoRotationError::renderFailed when the
// image cannot be rendered or encoded, PhotoLibraryChangeError when the file cannot be written.
std::int64_t renderImage(const vips::VImage& image, PhotoRotationService::RenderFormat format,
                         const std::filesystem::path& file);

// What a written file turned out to be, for the log.
struct RenderedFileDiagnostics {
  bool exists = false;
  bool readable = false;
  std::int64_t fileSize = -1;
  std::string encodedType = "<unknown>";
  std::optional<std::int64_t> pixelWidth;
  std::optional<std::int64_t> pixelHeight;
  std::optional<std::int64_t> orientation;
};

RenderedFileDiagnostics renderedFileDiagnostics(const std::filesystem::path& file);

}  // namespace orvale::photos::detail
