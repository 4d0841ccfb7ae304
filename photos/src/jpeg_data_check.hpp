#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

namespace orvale::photos::detail {

// Whether libjpeg reads the JPEG's image data to its last row with no warning but those that
// leave the picture whole: an unknown JFIF revision, an Adobe transform code it does not know, a
// sequential scan header with odd spectral fields, stray bytes before a marker. Data that ends
// early (which libjpeg fills in with grey), a corrupt code, a header beyond the pixel cap, a
// file that is not a JPEG or a stop request all give false. Reads the open file from its first
// byte without moving its position; decodes at an eighth of the size, so it costs little more
// than reading the data.
bool jpegDataWhole(int fd, std::stop_token stop = {});
bool jpegDataWhole(std::span<const std::uint8_t> bytes);

}  // namespace orvale::photos::detail
