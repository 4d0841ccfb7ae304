#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "decode_estimate.hpp"

namespace orvale::photos::detail {

// What a picture file's own header says about its decode, read by small readers of the formats
// the image library loads (never by the loaders themselves, which may commit memory while they
// read a header): how the loader holds the picture, and how few bytes the image data may take.
struct PictureFile {
  PictureFormat format = PictureFormat::other;
  std::optional<JpegFrame> jpeg;  // a JPEG's frame, as libjpeg reads its headers
  PictureLayout layout;
  // The claimed picture cannot be whole when its data is shorter than the shortest encoding of
  // it (a floor of its codec): none when the format has no sound floor or the header is unread.
  struct Floor {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t shortestBytes = 0;  // any encoding of the claim takes at least this many bytes
    std::int64_t dataBytes = 0;      // the bytes the file holds for it (counted up to shortestBytes)
    bool unfillable() const { return dataBytes < shortestBytes; }
  };
  std::optional<Floor> floor;
  // libjpeg warned while it read a JPEG's headers (JpegFrame::warned).
  bool headersWarned() const { return jpeg && jpeg->warned; }
};

// Reads the header of the open file from its first byte, without moving the file's position, or
// of the bytes in memory. A file no reader knows is PictureFormat::other: it is counted whole.
PictureFile pictureFileOf(int fd);
PictureFile pictureFileOf(std::span<const std::uint8_t> bytes);

// The shortest GIF LZW data (in bytes) that can give `pixels` pixels, its codes starting at
// `codeBits` bits: the n-th code after a table reset stands for at most n + 1 pixels, and never
// more than the 4,096 entries of a full table, and is read at the width the table has grown to
// by then (up to 12 bits). A reset starts again from the shortest codes, which give the fewest
// pixels a bit, so the shortest data never resets.
std::int64_t shortestLzwBytes(std::int64_t pixels, int codeBits);

}  // namespace orvale::photos::detail
