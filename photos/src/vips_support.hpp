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

// Loader options for every decode of pixels: data that ends early fails instead of leaving a grey
// remainder. A JPEG whose scan stops at an early end-of-image marker is only a warning to the
// JPEG loader, so any warning fails the decode.
inline constexpr const char* kWholeImageOnly = "fail_on=warning";

// A source over an open file from its first byte; none for a file too short to hold a picture
// (sizeDefect) or one that cannot be read. The source shares the descriptor's file
// position, so one left elsewhere by an earlier reader would start it mid-file.
VipsSourcePtr sourceFromStart(int fd);

}  // namespace orvale::photos::detail
