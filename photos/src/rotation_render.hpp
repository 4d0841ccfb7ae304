#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#include <vips/vips8>

#include "decode_budget.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

// The image work of a rotation, over libvips.
namespace orvale::photos::detail {

// An image whose decode the budget admitted, in an open file; the lease covers its decode and
// everything rendered from it. A decode that ends its decoder takes the lease along, to be given
// back once that process has ended, and leaves it empty.
struct AdmittedImage {
  int descriptor = -1;
  bool headersWarned = false;
  std::int32_t width = 0;  // as its header states them
  std::int32_t height = 0;
  std::optional<DecodeLease> lease;
};

// The image in the open file admitted for a decode in full; none when it is no image libvips
// reads or it claims more pixels than any decode may have or a loader's work larger than the
// decode budget (which the log, when there is one, says for `name`), or `stop` ended the wait.
// Waits while other decodes hold the budget; one that holds more than the budget's largest lease
// is counted at that, and leaves the small decodes their share.
std::optional<AdmittedImage> admitImage(int descriptor, const std::string& name, base::LogSink* log,
                                        std::stop_token stop = {});

// A rotation's rendering: the encoded bytes and what the log tells of them.
struct RotationRendering {
  int rawOrientation = 1;   // as the file states it
  int exifOrientation = 1;  // the one applied: rawOrientation, or 1 when that is out of range
  std::string sourceExtent;
  std::string uprightExtent;
  std::string rotatedExtent;
  std::string colorSpace;
  std::int64_t encodedSize = 0;
};

// Decodes the admitted image in full in a decoder process, turns it upright by its EXIF
// orientation and then by `turning` (an EXIF orientation), renders it into an 8-bit RGB bitmap
// in its own colour space (sRGB when it has none), with alpha when the source has it, and encodes
// it (HEIF and JPEG at quality 95, PNG without options, TIFF deflated; nothing of the source's
// metadata but its colour profile), straight into the open file `output` (see openRendering), whose
// bytes are checked against the order. None when the image cannot be decoded, rendered or encoded,
// or `stop` ended it.
std::optional<RotationRendering> renderRotation(AdmittedImage& image, int turning,
                                                PhotoRotationService::RenderFormat format, int output,
                                                const std::string& name, const std::shared_ptr<base::LogSink>& log,
                                                std::stop_token stop);

// The file a rendering is written into, opened to be written and read. Throws
// PhotoLibraryChangeError when it cannot be.
base::UniqueFd openRendering(const std::filesystem::path& file);

// The EXIF orientation as the file states it, out-of-range values included; 1 when it states
// none, and for formats whose decoder already turned the pixels upright.
int statedOrientation(const vips::VImage& image);

// The image with an EXIF orientation (1 to 8) applied: what a viewer shows for those pixels.
vips::VImage applyingOrientation(const vips::VImage& image, int orientation);

// "(x, y, width, height)"
std::string extentDescription(const vips::VImage& image);
// The pixels' colour space, and the embedded profile's size when there is one.
std::string colorSpaceDescription(const vips::VImage& image);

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
