#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode_process.hpp"
#include "orvale/photos/rgba_image.hpp"

// The decodes a decoder process runs, each over the open file fd, in that process. Each leaves
// the file's descriptor position alone.
namespace orvale::photos::detail {

// The picture upright, shrunk on load to fit width x height (never enlarged) or, with crop, to
// fill it with its centre kept; none when its data ends early.
std::optional<RGBAImage> decodeShrunkHere(int fd, int width, int height, bool crop, bool headersWarned);

// The same decode, shrunk to fit, through every step that starts no thread: its pixels are
// computed on this thread, where decodeShrunkHere hands them to libvips' worker. For a process
// that must stay single-threaded (one that forks); false when the decode fails.
bool decodeShrunkOnThisThread(int fd, int width, int height);

// An upright JPEG of at most 512 pixels on its longest side, never enlarged.
std::optional<std::vector<std::uint8_t>> previewHere(int fd, bool headersWarned);

// The picture decoded whole, turned upright by its EXIF orientation and then by `turning` (an
// EXIF orientation), rendered and encoded as `format` (a PhotoRotationService::RenderFormat);
// what the log tells of it goes into `reply`; the encoded bytes are written into the open file
// `output`. False when it cannot be decoded, rendered or encoded.
bool renderRotationHere(int fd, int output, int turning, int format, bool headersWarned, DecodeReply& reply);

}  // namespace orvale::photos::detail
