// Header-only reads through libvips, for image formats whose size (and, for HEIF, EXIF block) the
// EXIF reader cannot give.
#include "decode_budget.hpp"
#include "exif_reader.hpp"
#include "jpeg_data_check.hpp"
#include "media_probe.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {

namespace {

// With `covered`, the caller holds a lease that covers the data check's decode: it asks none.
VipsImagePtr header(int fd, std::stop_token stop = {}, bool covered = false) {
  // A GIF's frames are all read with its header: one cut short fails here already.
  VipsImagePtr image = decodeWhole(
      [fd, &stop](const char* options) {
        VipsSourcePtr source = stoppableSourceFromStart(fd, stop);
        return VipsImagePtr(
            source ? vips_image_new_from_source(source.get(), options, "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
                   : nullptr);
      },
      [fd, &stop, covered] {
        if (stop.stop_requested()) return false;
        // Only the data check decodes here: its coefficient buffer is what it takes.
        const std::optional<JpegFrame> frame = jpegFrameOf(fd);
        if (!frame) return false;
        if (covered) return jpegDataWhole(fd, stop);
        const auto lease = admitDecode(
            decoderBytes(frame, frame->width, static_cast<std::int64_t>(frame->components.size())), {}, nullptr, stop);
        return lease && jpegDataWhole(fd, stop);
      });
  if (!image) {
    vips_error_clear();
    throw UnreadableMedia("not a readable image");
  }
  return image;
}

}  // namespace

std::pair<int64_t, int64_t> decoderPixelSize(int fd, std::stop_token stop) {
  const VipsImagePtr image = header(fd, stop);
  return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

std::pair<int64_t, int64_t> coveredPixelSize(int fd) {
  const VipsImagePtr image = header(fd, {}, true);
  return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

CameraTags cameraTagsOf(int fd) {
  try {
    const VipsImagePtr image = header(fd);
    const void* block = nullptr;
    size_t size = 0;
    if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) == 0 ||
        vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &block, &size) != 0) {
      return {};
    }
    return readCameraTags(static_cast<const std::uint8_t*>(block), size);
  } catch (const UnreadableMedia&) {
    return {};
  }
}

HeifHeader heifHeader(int fd, std::stop_token stop) {
  const VipsImagePtr image = header(fd, stop);
  HeifHeader result{vips_image_get_width(image.get()), vips_image_get_height(image.get()), {}};
  const void* block = nullptr;
  size_t size = 0;
  if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) != 0 &&
      vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &block, &size) == 0) {
    result.exif.assign(static_cast<const std::uint8_t*>(block), static_cast<const std::uint8_t*>(block) + size);
  }
  return result;
}

}  // namespace orvale::photos::detail
