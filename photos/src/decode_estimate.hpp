#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvale::photos::detail {

// What a JPEG's frame header (and the header of its first scan) says about the memory its
// decode takes.
struct JpegFrame {
  std::int64_t width = 0;
  std::int64_t height = 0;
  struct Sampling {
    int horizontal = 1;
    int vertical = 1;
  };
  std::vector<Sampling> components;
  // Progressive, or sequential with its components in several scans: libjpeg keeps every
  // coefficient of the whole image (2 bytes a sample) until the last scan is read.
  bool wholeImageCoefficients = false;
  // libjpeg warned while reading the headers: a loader that fails on any warning fails on it.
  bool warned = false;
};

// The whole-image coefficient buffer of such a frame (0 for one decoded scan by scan): 128 bytes
// for each 8 x 8 block of each component, its rows and columns rounded up to whole sampling units.
std::int64_t jpegCoefficientBytes(const JpegFrame& frame);

// The working memory of a decode, at most: for a JPEG its coefficient buffer, and for any picture
// 256 rows of its samples at full width (the decoder's rows and the image library's line caches).
// width and bands are those of the decoded picture.
std::int64_t decoderBytes(const std::optional<JpegFrame>& frame, std::int64_t width, std::int64_t bands);

}  // namespace orvale::photos::detail
