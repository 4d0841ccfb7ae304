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

enum class PictureFormat { jpeg, png, gif, tiff, webp, heif, other };

// How a loader lays out its work on a picture, as the file's header tells.
struct PictureLayout {
  bool interlaced = false;  // a PNG's Adam7 passes
  // A TIFF piece the loader decodes whole (a strip of every plane, a row of tiles): its rows, and
  // its width in pixels (tiles rounded up); 0 for a file read a few rows at a time.
  std::int64_t pieceRows = 0;
  std::int64_t pieceWidth = 0;
  // The compressed bytes of a TIFF strip read whole while its rows are decoded one at a time.
  std::int64_t readBytes = 0;
};

// The picture as the loader decodes it (the image library's header of it).
struct DecodedShape {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bands = 0;
  std::int64_t sampleBytes = 1;
};

// The working memory of decoding a picture of any format, at most, as measured with the image
// library this program uses: a JPEG as above; rows of the picture for a loader that streams it
// (a PNG in one pass, a TIFF read row by row or in short pieces, with what it reads or decodes
// whole besides); and for one that holds
// the picture whole a multiple of it (a GIF's frame, an interlaced PNG, a WebP, a HEIF image or
// grid, and any format none of our readers knows).
std::int64_t decoderBytes(PictureFormat format, const std::optional<JpegFrame>& frame, const PictureLayout& layout,
                          const DecodedShape& shape);

}  // namespace orvale::photos::detail
