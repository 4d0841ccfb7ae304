#include "kept_segments.hpp"

#include <algorithm>

#include "jpeg_markers.hpp"

namespace orvale::photos::detail {
namespace {

// The start-of-frame markers: every marker from C0 to CF but the tables and the reserved one.
bool startsFrame(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool progressiveFrame(unsigned char marker) {
  return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The byte at offset, or -1 when the file does not hold it.
int byteAt(ReadOnlyFile& file, off_t offset) {
  unsigned char value = 0;
  return file.readAt(offset, &value, 1) ? value : -1;
}

}  // namespace

bool keptByLoader(unsigned char marker) { return marker == 0xE1 || marker == 0xE2 || marker == 0xED || marker == 0xEE; }

std::vector<ByteRange> excessKeptSegments(ReadOnlyFile& file) {
  std::vector<ByteRange> excess;
  unsigned char start[2];
  if (!file.ok() || !file.readAt(0, start, 2) || start[0] != 0xFF || start[1] != 0xD8) return excess;
  JpegMarkerWalk walk(file);
  int kept = 0;
  int carrying = 0;
  bool progressive = false;
  int frameComponents = -1;
  while (const auto marker = walk.next()) {
    if (keptByLoader(marker->code)) {
      ++kept;
      // An empty segment carries nothing for any reader: it is the first to go.
      const bool empty = marker->end - marker->offset == 4;
      if (!empty && ++carrying <= kMaxKeptSegments) continue;
      const ByteRange range{marker->offset, std::min(marker->end, file.size())};
      if (!excess.empty() && excess.back().end == range.begin)
        excess.back().end = range.end;
      else
        excess.push_back(range);
    } else if (startsFrame(marker->code)) {
      progressive = progressiveFrame(marker->code);
      frameComponents = byteAt(file, marker->offset + 9);
    } else if (marker->code == kStartOfScan) {
      // A first scan that holds every component of a sequential frame is the whole picture:
      // libjpeg computes the rows from it and reads no further marker. Any other frame has all its
      // scans read before the first row.
      const int scanComponents = byteAt(file, marker->offset + 4);
      if (!progressive && frameComponents > 0 && scanComponents == frameComponents) break;
    }
  }
  if (kept <= kMaxKeptSegments) excess.clear();
  return excess;
}

void commentOut(const std::vector<ByteRange>& excess, std::span<std::uint8_t> bytes, off_t offset) {
  // A comment segment spans 4 to 65,537 bytes: its marker, and a length field that counts itself.
  constexpr off_t kLongest = 2 + 0xFFFF;
  const off_t end = offset + static_cast<off_t>(bytes.size());
  auto range = std::upper_bound(excess.begin(), excess.end(), offset,
                                [](off_t at, const ByteRange& range) { return at < range.end; });
  for (; range != excess.end() && range->begin < end; ++range) {
    const off_t from = std::max(range->begin, offset), to = std::min(range->end, end);
    std::fill(bytes.begin() + (from - offset), bytes.begin() + (to - offset), std::uint8_t{0});
    for (off_t at = range->begin; at < range->end && at < end;) {
      off_t length = std::min(kLongest, range->end - at);
      // The last piece must hold a whole header too (every range spans at least one).
      if (const off_t rest = range->end - at - length; rest > 0 && rest < 4) length -= 4 - rest;
      const std::uint8_t header[4] = {0xFF, 0xFE, static_cast<std::uint8_t>((length - 2) >> 8),
                                      static_cast<std::uint8_t>(length - 2)};
      for (off_t i = 0; i < 4; ++i) {
        if (at + i >= offset && at + i < end) bytes[static_cast<size_t>(at + i - offset)] = header[i];
      }
      at += length;
    }
  }
}

}  // namespace orvale::photos::detail
