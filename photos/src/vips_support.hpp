#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

#include "picture_header.hpp"
#include "pixel_cap.hpp"
#include "source_read_watch.hpp"

namespace orvale::photos::detail {

// Starts libvips once per process, with only the loaders of JPEG, PNG, GIF, TIFF, WebP and HEIF
// allowed to run; every caller of a vips function calls it first.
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
// Loader options for a JPEG whose data libjpeg read whole (jpegDataWhole): the harmless warnings
// it gives pass, a file that ends early still fails.
inline constexpr const char* kWholeDespiteWarnings = "fail_on=truncated";

// Runs attempt(options), a decode that gives something false when it fails, under
// kWholeImageOnly; when that fails and dataWhole() (jpegDataWhole of the same bytes) holds, runs
// it once more under kWholeDespiteWarnings. Nearly every picture decodes on the first attempt:
// only a file that the loader warns about pays for the second look. When libjpeg already warned
// about the file's headers (JpegFrame::warned) the first attempt would fail, after reading every
// scan of a progressive file, so it is left out: such a file reads its data twice (the check,
// then the decode). A progressive file whose data brings the warning reads it three times, since
// the loader tells of it only once every scan is read.
template <class Attempt, class DataWhole>
auto decodeWhole(Attempt&& attempt, DataWhole&& dataWhole, bool headersWarned = false) {
  decltype(attempt(kWholeImageOnly)) result{};
  if (!headersWarned) result = attempt(kWholeImageOnly);
  if (!result) {
    vips_error_clear();
    if (dataWhole()) result = attempt(kWholeDespiteWarnings);
  }
  return result;
}

// The memory a decode of the picture whose header `image` holds may take: the decoder's working
// memory (from what the file's own header says, `file`) and resultBytes, what the caller keeps of
// it.
std::int64_t decodeBytes(const VipsImage* image, const PictureFile& file, std::int64_t resultBytes);

// A source over an open file from its first byte; none for a file too short to hold a picture
// (sizeDefect) or one that cannot be read. The source shares the descriptor's file
// position, so one left elsewhere by an earlier reader would start it mid-file. A JPEG with more
// segments than the loader can keep in reasonable time comes with the excess ones commented out
// (excessKeptSegments), as from every source below.
VipsSourcePtr sourceFromStart(int fd);

// A source over the open file from its first byte, as sourceFromStart, whose reads fail once
// `stop` is requested. libvips checks a kill between the tiles it computes, but a loader can
// spend many seconds inside one: a progressive JPEG's scans are all read before its first row,
// a thumbnail's first rows need most of the picture, an interlaced PNG is read whole. Each of
// them reads the file as it goes, so the decode fails at its next read instead. It reads through
// its own offset, so it leaves the descriptor's position alone.
VipsSourcePtr stoppableSourceFromStart(int fd, std::stop_token stop);
// The same over bytes in memory, which must outlive the source.
VipsSourcePtr stoppableSourceOf(std::span<const std::uint8_t> bytes, std::stop_token stop);

}  // namespace orvale::photos::detail
