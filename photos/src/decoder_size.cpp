// Header-only reads through libvips, for image formats whose size the EXIF reader cannot give.
#include "media_probe.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {

std::pair<int64_t, int64_t> decoderPixelSize(const std::filesystem::path& file) {
  startVips();
  VipsImage* image = vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!image) {
    vips_error_clear();
    throw UnreadableMedia("not a readable image");
  }
  std::pair<int64_t, int64_t> size{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return size;
}

}  // namespace orvale::photos::detail
