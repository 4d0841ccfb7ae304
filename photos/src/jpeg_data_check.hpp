#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "decode_estimate.hpp"

namespace orvale::photos::detail {

// Whether libjpeg reads the JPEG's image data to its last row with no warning but those that
// leave the picture whole: an unknown JFIF revision, an Adobe transform code it does not know, a
// sequential scan header with odd spectral fields, stray bytes before a marker. Data that ends
// early (which libjpeg fills in with grey), a corrupt code, a header beyond the pixel cap, a
// file that is not a JPEG or a stop request all give false. Reads the open file from its first
// byte without moving its position. A file decoded scan by scan is decoded at an eighth of the
// size, so the check costs little more than reading its data; a progressive (or multi-scan) file
// has every scan read into libjpeg's whole-image coefficient buffer and no row computed, which
// is reading its data, and takes that buffer's memory (jpegCoefficientBytes): callers count it
// against the decode budget before they call.
bool jpegDataWhole(int fd, std::stop_token stop = {});
bool jpegDataWhole(std::span<const std::uint8_t> bytes);

// The frame of a JPEG as libjpeg reads its headers (up to the first scan), without moving the
// file's position; none for a file that is not a JPEG or whose headers cannot be read.
std::optional<JpegFrame> jpegFrameOf(int fd);
std::optional<JpegFrame> jpegFrameOf(std::span<const std::uint8_t> bytes);

}  // namespace orvale::photos::detail
