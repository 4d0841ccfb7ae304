#pragma once

#include <vips/vips.h>

#include <memory>

#include "pixel_cap.hpp"

namespace orvale::photos::detail {

// Starts libvips once per process; every caller of a vips function calls it first.
void startVips();

// Whether an image (its header read) may be decoded under kMaxDecodedPixels.
bool withinPixelCap(const VipsImage* image);

struct VipsUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsUnref>;
using VipsSourcePtr = std::unique_ptr<VipsSource, VipsUnref>;

// A source over an open file from its first byte. The source shares the descriptor's file
// position, so one left elsewhere by an earlier reader would start it mid-file.
VipsSourcePtr sourceFromStart(int fd);

}  // namespace orvale::photos::detail
