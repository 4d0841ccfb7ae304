#include "rotation_render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "orvale/base/fd_io.hpp"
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

// An 8-bit RGBA image in the source's colour space; a source that is not RGB (grey, CMYK) is
// converted to sRGB and its profile, which no longer describes the pixels, is dropped.
vips::VImage rgba8(vips::VImage image) {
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
  if (image.bands() == 3) image = image.bandjoin_const({255});
  if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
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

void writeBytes(const std::filesystem::path& file, const void* bytes, size_t size) {
  base::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  int error = out.valid() ? base::writeAll(out.get(), bytes, size) : errno;
  if (!error) error = out.close();
  if (error) {
    throw PhotoLibraryChangeError("Cannot write the rendered image " + file.string() + ": " + std::strerror(error),
                                  std::error_code(error, std::generic_category()));
  }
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
  std::int64_t bytes = 0;
  {
    VipsSourcePtr source = sourceFromStart(descriptor);
    if (!source) return std::nullopt;
    VipsImagePtr header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header || !withinPixelCap(header.get())) {
      vips_error_clear();
      return std::nullopt;
    }
    // The decoded pixels are kept whole.
    bytes = decodeBytes(header.get(), file,
                        std::int64_t{vips_image_get_width(header.get())} * vips_image_get_height(header.get()) *
                            vips_image_get_bands(header.get()) *
                            static_cast<std::int64_t>(vips_format_sizeof(vips_image_get_format(header.get()))));
  }
  auto lease = admitDecode(bytes, name, log, stop);
  if (!lease) return std::nullopt;
  return AdmittedImage{descriptor, file.headersWarned(), std::move(*lease)};
}

std::optional<RotationRendering> renderRotation(const AdmittedImage& image, int turning, RenderFormat format,
                                                const std::string& name, base::LogSink* log, std::stop_token stop) {
  DecodeOrder order;
  order.kind = DecodeKind::rotation;
  order.headersWarned = image.headersWarned ? 1 : 0;
  order.turning = turning;
  order.renderFormat = static_cast<std::int32_t>(format);
  const auto decoded = decodeInDecoder(image.descriptor, order, name, log, stop);
  RotationRendering rendering;
  if (!decoded || !readResult(*decoded, rendering.encoded) || rendering.encoded.empty()) return std::nullopt;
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

void writeRendering(const RotationRendering& rendering, const std::filesystem::path& file) {
  writeBytes(file, rendering.encoded.data(), rendering.encoded.size());
}

std::optional<std::vector<std::uint8_t>> renderRotationHere(int fd, int turning, int format, bool headersWarned,
                                                            DecodeReply& reply) {
  startVips();
  const auto attempt = [fd](const char* options) -> std::optional<vips::VImage> {
    try {
      VipsSourcePtr opened = stoppableSourceFromStart(fd, {});
      if (!opened) return std::nullopt;
      vips::VSource source(VIPS_SOURCE(opened.release()));
      auto image =
          vips::VImage::new_from_source(source, options, vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM));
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
  if (!image) return std::nullopt;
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
  void* buffer = nullptr;
  size_t size = 0;
  try {
    vips::VImage bitmap = withOnlyColourProfile(rgba8(rotated).copy_memory());
    switch (static_cast<RenderFormat>(format)) {
      case RenderFormat::heif:
        bitmap.write_to_buffer(".heic", &buffer, &size, vips::VImage::option()->set("Q", kLossyQuality));
        break;
      case RenderFormat::jpeg:
        // JPEG has no alpha channel; the opaque colour channels are encoded.
        bitmap.extract_band(0, vips::VImage::option()->set("n", 3))
            .write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", kLossyQuality));
        break;
      case RenderFormat::png: bitmap.write_to_buffer(".png", &buffer, &size); break;
      case RenderFormat::tiff: bitmap.write_to_buffer(".tif", &buffer, &size); break;
    }
  } catch (const vips::VError&) {
    vips_error_clear();
    g_free(buffer);
    return std::nullopt;
  }
  std::unique_ptr<void, decltype(&g_free)> owned(buffer, g_free);
  if (!buffer || size == 0) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  return std::vector<std::uint8_t>(bytes, bytes + size);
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
