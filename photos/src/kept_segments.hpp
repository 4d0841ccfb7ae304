#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

#include "read_only_file.hpp"

namespace orvale::photos::detail {

// The image loader has libjpeg keep every APP1 (EXIF, XMP), APP2 (ICC profile, MPF), APP13 (IPTC)
// and APP14 (Adobe) segment it reads, and libjpeg adds each to the end of its list by walking the
// list from the start: n of them cost n²/2 steps, hours of CPU for the three million empty
// segments that 12 MiB hold. Writers put at most a few hundred in a file (a colour profile in at
// most 255 chunks, extended XMP in chunks of 64 KiB). In a file with more, the decoder gets the
// empty ones, which carry nothing, and the others past the first this many as comments, which
// libjpeg skips.
inline constexpr int kMaxKeptSegments = 1024;

// Whether the image loader keeps segments of this marker.
bool keptByLoader(unsigned char marker);

// A stretch [begin, end) of a file.
struct ByteRange {
  off_t begin;
  off_t end;
  bool operator==(const ByteRange&) const = default;
};

// The segments of the kinds the loader keeps that a JPEG with more than kMaxKeptSegments of them
// is decoded with as comments, in order and with neighbours joined; empty for nearly every file,
// and for a file that is no JPEG. Only the markers libjpeg reads while it decodes count: a file of
// one scan is walked up to that scan, one of several scans to its end.
std::vector<ByteRange> excessKeptSegments(ReadOnlyFile& file);

// Turns the excess segments (excessKeptSegments, in order) into comment segments of zeros, at
// most 64 KiB each, in `bytes`, the part of the file that starts at `offset`. Every byte keeps its
// place, so the rest of the file reads as it did.
void commentOut(const std::vector<ByteRange>& excess, std::span<std::uint8_t> bytes, off_t offset);

}  // namespace orvale::photos::detail
