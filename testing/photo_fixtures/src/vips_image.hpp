#pragma once

// libvips for the fixture builders: one start-up per process and an owning image handle.

#include <vips/vips.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace orvale::testkit::libvips {

inline void start() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("orvale-fixtures") != 0) throw std::runtime_error("libvips did not start");
  });
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

}  // namespace orvale::testkit::libvips
