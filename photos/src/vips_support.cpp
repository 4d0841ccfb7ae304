#include "vips_support.hpp"

#include <unistd.h>
#include <vips/vector.h>

#include <mutex>

#include "media_probe.hpp"

namespace orvale::photos::detail {

void startVips() {
  static std::once_flag started;
  std::call_once(started, [] {
    VIPS_INIT("orvale");
    // Every image this process decodes comes from a fresh source, so cached operations are never
    // reused; they would only hold decoded pixels alive.
    vips_cache_set_max(0);
    // Thumbnails decode eight at a time; threads inside each pipeline would only compete with
    // those and hold scratch buffers of their own.
    vips_concurrency_set(1);
    // Decodes build and drop pipelines on several threads at once, and the run-time code generator
    // behind libvips' vector paths (liborc 0.4.33) frees generated code without its lock: two
    // threads freeing neighbouring code corrupt its list and the heap, which shows as a crash or
    // a "double free" much later, often as the process ends. The plain C paths have no such state.
    vips_vector_set_enabled(FALSE);
  });
}

bool withinPixelCap(const VipsImage* image) {
  return withinPixelCap(vips_image_get_width(image), vips_image_get_height(image));
}

std::int64_t decodeBytes(const VipsImage* image, const std::optional<JpegFrame>& frame, std::int64_t resultBytes) {
  return decoderBytes(frame, vips_image_get_width(image), vips_image_get_bands(image)) + resultBytes;
}

VipsSourcePtr sourceFromStart(int fd) {
  startVips();
  if (sizeDefect(fd) || ::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  VipsSourcePtr source(vips_source_new_from_descriptor(fd));
  if (!source) vips_error_clear();
  return source;
}

}  // namespace orvale::photos::detail
