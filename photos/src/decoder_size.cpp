// Header-only reads through libvips, for image formats whose size the EXIF reader cannot give.
#include "media_probe.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {

std::pair<int64_t, int64_t> decoderPixelSize(int fd) {
  VipsSourcePtr source = sourceFromStart(fd);
  VipsImagePtr image(source ? vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
                            : nullptr);
  if (!image) {
    vips_error_clear();
    throw UnreadableMedia("not a readable image");
  }
  return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

}  // namespace orvale::photos::detail
