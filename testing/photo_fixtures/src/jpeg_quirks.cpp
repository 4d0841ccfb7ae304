// Byte edits of a whole JPEG into the shapes cameras, scanners and old software write.
#include <stdexcept>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {
namespace {

// The offset of the first segment with this marker before the image data.
size_t segmentAt(const Bytes& jpeg, std::uint8_t marker) {
  // Starts after the two-byte start marker and steps by each segment's length, which counts itself
  // but not the FF and marker. An APP0 of length 16, for example, moves 18 bytes. The walk stops
  // at the scan header (DA), since entropy data follows it without lengths, but DA itself can
  // still be found.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    if (jpeg[at + 1] == marker) return at;
    if (jpeg[at + 1] == 0xDA) break;
    at += 2 + ((static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
  }
  throw std::runtime_error("no JPEG segment with marker " + std::to_string(marker));
}

size_t segmentEnd(const Bytes& jpeg, size_t at) {
  return at + 2 + ((static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
}

// Returns a copy with bytes placed before offset at, so the original is unchanged for the next
// variant.
Bytes inserted(const Bytes& jpeg, size_t at, std::initializer_list<std::uint8_t> bytes) {
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), bytes);
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

}  // namespace

std::vector<NamedBytes> quirkyJpegs(const Bytes& jpeg) {
  std::vector<NamedBytes> quirky;
  // A JFIF header giving version 2.01, placed right after the start marker.
  quirky.push_back({"jfif 2.01.jpg", inserted(jpeg, 2,
                                              {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x02, 0x01, 0x00, 0x00,
                                               0x01, 0x00, 0x01, 0x00, 0x00})});
  // An Adobe segment, inserted before the first quantization table segment (DB).
  quirky.push_back({"adobe transform 2.jpg", inserted(jpeg, segmentAt(jpeg, 0xDB),
                                                      {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64,
                                                       0x00, 0x00, 0x00, 0x00, 0x02})});
  Bytes zeroed = jpeg;
  const size_t scanHeaderEnd = segmentEnd(zeroed, segmentAt(zeroed, 0xDA));
  // The last three bytes of the scan header are the spectral start, spectral end and approximation
  // bits, all set to zero.
  zeroed[scanHeaderEnd - 3] = zeroed[scanHeaderEnd - 2] = zeroed[scanHeaderEnd - 1] = 0;
  quirky.push_back({"zeroed spectral fields.jpg", zeroed});
  quirky.push_back({"stray bytes before tables.jpg", inserted(jpeg, segmentAt(jpeg, 0xDB), {0x00, 0x00})});
  quirky.push_back({"stray byte before scan.jpg", inserted(jpeg, segmentAt(jpeg, 0xDA), {0x00})});
  quirky.push_back({"stuffed pair before frame.jpg", inserted(jpeg, segmentAt(jpeg, 0xC0), {0xFF, 0x00})});
  return quirky;
}

std::vector<NamedBytes> jpegsEndingEarly(const Bytes& jpeg) {
  const size_t dataStart = segmentEnd(jpeg, segmentAt(jpeg, 0xDA));
  // Keeps the headers and half of the bytes after the scan header, counted to the file's end, then
  // appends an end marker.
  Bytes half(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(dataStart + (jpeg.size() - dataStart) / 2));
  // Stuffed bytes come in pairs: an FF left last would join the end marker's.
  if (half.back() == 0xFF) half.pop_back();
  half.insert(half.end(), {0xFF, 0xD9});
  Bytes claims = jpeg;
  const size_t frame = segmentAt(claims, 0xC0);
  // 20000 is 0x4E20, written into both the height and width fields of the baseline frame header.
  claims[frame + 5] = claims[frame + 7] = 20000 >> 8;
  claims[frame + 6] = claims[frame + 8] = 20000 & 0xFF;
  return {{"half the scan.jpg", half}, {"claims 20000x20000.jpg", claims}};
}

}  // namespace orvale::testkit
