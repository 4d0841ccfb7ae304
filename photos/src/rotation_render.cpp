#include "rotation_render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "decode_budget.hpp"
#include "decode_here.hpp"
#include "jpeg_data_check.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "unfillable_claim.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {
namespace {

using RenderFormat = PhotoRotationService::RenderFormat;

constexpr int kLossyQuality = 95;

bool decodedUpright(const vips::VImage& image) {
  // libheif applies a HEIF file's own rotation and mirroring while decoding.
  const char* loader = nullptr;
  if (vips_image_get_string(image.get_image(), "vips-loader", &loader) != 0) {
    vips_error_clear();
    return false;
  }
  return std::strncmp(loader, "heifload", 8) == 0;
}

// An 8-bit RGB image in the source's colour space, with an alpha band only when the source has
// one; a source that is not RGB (grey, CMYK) is converted to sRGB and its profile, which no longer
// describes the pixels, is dropped.
vips::VImage rgb8(vips::VImage image) {
  const bool alpha = image.has_alpha();
  const auto interpretation = image.interpretation();
  const bool rgb = interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_RGB ||
                   interpretation == VIPS_INTERPRETATION_RGB16 || interpretation == VIPS_INTERPRETATION_scRGB;
  if (!rgb || image.bands() < 3) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    image.remove(VIPS_META_ICC_NAME);
  } else if (interpretation == VIPS_INTERPRETATION_RGB16 || interpretation == VIPS_INTERPRETATION_scRGB) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  const int bands = alpha ? 4 : 3;
  if (image.bands() > bands) image = image.extract_band(0, vips::VImage::option()->set("n", bands));
  return image;
}

// A copy that carries nothing of the source's metadata except its colour profile: the bitmap is
// a new image, tagged only with its colour space.
vips::VImage withOnlyColourProfile(const vips::VImage& image) {
  vips::VImage clean = image.copy();
  gchar** fields = vips_image_get_fields(clean.get_image());
  for (gchar** field = fields; field && *field; ++field) {
    if (std::strcmp(*field, VIPS_META_ICC_NAME) != 0) vips_image_remove(clean.get_image(), *field);
  }
  g_strfreev(fields);
  return clean;
}

[[noreturn]] void cannotWrite(const std::filesystem::path& file, int error) {
  throw PhotoLibraryChangeError("Cannot write the rendered image " + file.string() + ": " + std::strerror(error),
                                std::error_code(error, std::generic_category()));
}

// Rows of the rendered bitmap the encoders (and the image library's buffers between the bitmap's
// conversion and them) hold at once, 4 bytes a pixel, at the longer edge: the render streams.
constexpr std::int64_t kRenderRows = 2048;
// A HEIF encoder holds the whole bitmap, its own planes and its threads' work: a rotation of a
// 4-megapixel HEIF photograph held 193 MiB above the process, 28 bytes a pixel besides its decode
// and its decoded picture.
constexpr std::int64_t kHeifEncoderPixelBytes = 36;

// What a render of the decoded picture holds besides it, at most. The bitmap is converted and
// encoded a few rows at a time, straight into the result's file; a HEIF photograph is rendered as
// HEIF, whose encoder holds it whole (another format is rendered as HEIF only when the edit store
// takes nothing else, which no configuration of this program asks for).
std::int64_t renderBytes(const PictureFile& file, std::int64_t width, std::int64_t height) {
  std::int64_t bytes = std::max(width, height) * 4 * kRenderRows;
  if (file.format == PictureFormat::heif) bytes += width * height * kHeifEncoderPixelBytes;
  return bytes;
}

std::optional<std::int64_t> intField(const vips::VImage& image, const char* name) {
  int value = 0;
  if (vips_image_get_typeof(image.get_image(), name) == 0) return std::nullopt;
  if (vips_image_get_int(image.get_image(), name, &value) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<AdmittedImage> admitImage(int descriptor, const std::string& name, base::LogSink* log,
                                        std::stop_token stop) {
  startVips();
  const PictureFile file = pictureFileOf(descriptor);
  if (refusedAsUnfillable(file, name, log)) return std::nullopt;
  std::optional<std::int64_t> bytes;
  std::int32_t width = 0, height = 0;
  {
    VipsSourcePtr source = sourceFromStart(descriptor);
    if (!source) return std::nullopt;
    VipsImagePtr header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header || !withinPixelCap(header.get())) {
      vips_error_clear();
      return std::nullopt;
    }
    // The decoded pixels are kept whole, and rendered from; the encoded edit goes straight into
    // its file.
    width = vips_image_get_width(header.get());
    height = vips_image_get_height(header.get());
    const std::int64_t pixels = std::int64_t{width} * height;
    const std::int64_t working = decodeBytes(header.get(), file, 0);
    bytes = decodeRequest(working,
                          working +
                              pixels * vips_image_get_bands(header.get()) *
                                  static_cast<std::int64_t>(vips_format_sizeof(vips_image_get_format(header.get()))) +
                              renderBytes(file, width, height),
                          name, log);
  }
  auto lease = admitDecodeRequest(bytes, stop);
  if (!lease) return std::nullopt;
  return AdmittedImage{descriptor, file.headersWarned(), width, height, std::move(lease)};
}

std::optional<RotationRendering> renderRotation(AdmittedImage& image, int turning, RenderFormat format, int output,
                                                const std::string& name, const std::shared_ptr<base::LogSink>& log,
                                                std::stop_token stop) {
  DecodeOrder order;
  order.kind = DecodeKind::rotation;
  order.headersWarned = image.headersWarned ? 1 : 0;
  order.turning = turning;
  order.renderFormat = static_cast<std::int32_t>(format);
  order.width = image.width;
  order.height = image.height;
  order.pixels = std::int64_t{image.width} * image.height;
  // The rendered edit is checked against the order (its size, format and pixels) before it is
  // committed.
  auto decoded = decodeInDecoder(image.descriptor, order, name, log, stop, image.lease, output);
  if (!decoded) return std::nullopt;
  RotationRendering rendering;
  rendering.encodedSize = decoded->size;
  const DecodeReply& reply = decoded->reply;
  const auto extent = [](std::int32_t width, std::int32_t height) {
    return "(0, 0, " + std::to_string(width) + ", " + std::to_string(height) + ")";
  };
  rendering.rawOrientation = reply.rawOrientation;
  rendering.exifOrientation = reply.exifOrientation;
  rendering.sourceExtent = extent(reply.width, reply.height);
  rendering.uprightExtent = extent(reply.uprightWidth, reply.uprightHeight);
  rendering.rotatedExtent = extent(reply.rotatedWidth, reply.rotatedHeight);
  rendering.colorSpace.assign(reply.colorSpace, strnlen(reply.colorSpace, sizeof reply.colorSpace));
  return rendering;
}

base::UniqueFd openRendering(const std::filesystem::path& file) {
  base::UniqueFd out(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) cannotWrite(file, errno);
  return out;
}

bool renderRotationHere(int fd, int output, int turning, int format, bool headersWarned, DecodeReply& reply) {
  startVips();
  const auto attempt = [fd](const char* options) -> std::optional<vips::VImage> {
    try {
      VipsSourcePtr opened = stoppableSourceFromStart(fd, {});
      if (!opened) return std::nullopt;
      vips::VSource source(VIPS_SOURCE(opened.release()));
      // Read once from top to bottom into memory: a loader asked for random access to a picture it
      // reads in order would decode it into an image of its own first, and the copy would be a
      // second.
      auto image =
          vips::VImage::new_from_source(source, options, vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
      if (!withinPixelCap(image.get_image())) return std::nullopt;
      // Decoded in full now, so the file is read once and no later step finds it changed.
      return image.copy_memory();
    } catch (const vips::VError&) {
      vips_error_clear();
      return std::nullopt;
    }
  };
  const auto image = decodeWhole(
      attempt, [fd] { return jpegDataWhole(fd, {}); }, headersWarned);
  if (!image) return false;
  reply.rawOrientation = statedOrientation(*image);
  reply.exifOrientation = reply.rawOrientation < 1 || reply.rawOrientation > 8 ? 1 : reply.rawOrientation;
  const vips::VImage upright = applyingOrientation(*image, reply.exifOrientation);
  const vips::VImage rotated = applyingOrientation(upright, turning);
  reply.width = image->width();
  reply.height = image->height();
  reply.uprightWidth = upright.width();
  reply.uprightHeight = upright.height();
  reply.rotatedWidth = rotated.width();
  reply.rotatedHeight = rotated.height();
  const std::string colorSpace = colorSpaceDescription(rotated);
  std::strncpy(reply.colorSpace, colorSpace.c_str(), sizeof reply.colorSpace - 1);
  try {
    // Converted and encoded a few rows at a time straight into the edit's file: no second copy of
    // the picture and no encoded one in memory (what admitImage counts).
    vips::VImage bitmap = withOnlyColourProfile(rgb8(rotated));
    VipsTarget* opened = vips_target_new_to_descriptor(output);
    if (!opened) throw vips::VError();
    vips::VTarget target(opened);
    switch (static_cast<RenderFormat>(format)) {
      case RenderFormat::heif:
        bitmap.write_to_target(".heic", target, vips::VImage::option()->set("Q", kLossyQuality));
        break;
      case RenderFormat::jpeg:
        // JPEG has no alpha channel; the opaque colour channels are encoded.
        bitmap.extract_band(0, vips::VImage::option()->set("n", 3))
            .write_to_target(".jpg", target, vips::VImage::option()->set("Q", kLossyQuality));
        break;
      case RenderFormat::png: bitmap.write_to_target(".png", target); break;
      case RenderFormat::tiff: bitmap.write_to_target(".tif[compression=deflate]", target); break;
    }
  } catch (const vips::VError&) {
    vips_error_clear();
    return false;
  }
  struct stat info {};
  return ::fstat(output, &info) == 0 && info.st_size > 0;
}

int statedOrientation(const vips::VImage& image) {
  if (decodedUpright(image)) return 1;
  // libvips clamps its own orientation field into 1 to 8; the EXIF entry keeps what the file
  // says, as "6 (Right-top, Short, 1 components, 2 bytes)".
  const char* entry = nullptr;
  if (vips_image_get_typeof(image.get_image(), "exif-ifd0-Orientation") != 0 &&
      vips_image_get_string(image.get_image(), "exif-ifd0-Orientation", &entry) == 0 && entry) {
    char* end = nullptr;
    long value = std::strtol(entry, &end, 10);
    if (end != entry) return static_cast<int>(value);
  }
  vips_error_clear();
  return static_cast<int>(intField(image, VIPS_META_ORIENTATION).value_or(1));
}

vips::VImage applyingOrientation(const vips::VImage& image, int orientation) {
  switch (orientation) {
    case 2: return image.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3: return image.rot(VIPS_ANGLE_D180);
    case 4: return image.flip(VIPS_DIRECTION_VERTICAL);
    case 5: return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
    case 6: return image.rot(VIPS_ANGLE_D90);
    case 7: return image.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
    case 8: return image.rot(VIPS_ANGLE_D270);
    default: return image;
  }
}

std::string extentDescription(const vips::VImage& image) {
  return "(0, 0, " + std::to_string(image.width()) + ", " + std::to_string(image.height()) + ")";
}

std::string colorSpaceDescription(const vips::VImage& image) {
  const char* name = vips_enum_nick(VIPS_TYPE_INTERPRETATION, image.interpretation());
  std::string description = name ? name : "unknown";
  const void* profile = nullptr;
  size_t length = 0;
  if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) != 0 &&
      vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &profile, &length) == 0) {
    description += " icc(" + std::to_string(length) + " bytes)";
  }
  vips_error_clear();
  return description;
}

RenderedFileDiagnostics renderedFileDiagnostics(const std::filesystem::path& file) {
  startVips();
  RenderedFileDiagnostics result;
  struct stat st {};
  result.exists = ::stat(file.c_str(), &st) == 0;
  result.readable = result.exists && ::access(file.c_str(), R_OK) == 0;
  if (result.exists) result.fileSize = static_cast<std::int64_t>(st.st_size);

  base::UniqueFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return result;
  auto type = contentTypeOf(in.get());
  try {
    auto image =
        vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    if (type) result.encodedType = *type;
    result.pixelWidth = image.width();
    result.pixelHeight = image.height();
    result.orientation = intField(image, VIPS_META_ORIENTATION);
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  return result;
}

}  // namespace orvale::photos::detail
