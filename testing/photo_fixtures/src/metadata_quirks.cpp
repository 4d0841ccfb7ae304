// Byte edits of a whole JPEG that leave its pixels alone and its metadata unreadable.
#include <stdexcept>

#include "orvale/testing/photo_fixtures.hpp"
#include "vips_image.hpp"

namespace orvale::testkit {
namespace {

// Wraps a payload as one JPEG marker segment: 0xFF, the marker, then a big-endian length that
// counts its own two bytes plus the payload. For example, a 10-byte payload gets the length bytes
// 0x00 0x0C. A payload over 65533 bytes cannot fit the 16-bit field, so it throws.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  const size_t length = payload.size() + 2;
  if (length > 0xFFFF) throw std::runtime_error("JPEG segment too long");
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The JPEG with the segments placed right after its start-of-image marker.
Bytes afterStart(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // Expects at least the two-byte start-of-image marker. The segments go in the order given, ahead
  // of every segment the JPEG already had.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& bytes : segments) out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An APP1 segment: the Exif identifier and two zero bytes, then the TIFF bytes exactly as given.
Bytes exifSegment(std::initializer_list<std::uint8_t> tiff) {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff);
  return segment(0xE1, payload);
}

// libvips' own sRGB profile, as the APP2 chunks of a JPEG carry it, in reverse order.
std::vector<Bytes> reversedProfileChunks(int chunks) {
  libvips::start();
  VipsBlob* blob = nullptr;
  if (vips_profile_load("srgb", &blob, nullptr) != 0 || !blob) throw std::runtime_error("no sRGB profile");
  size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  const Bytes profile(data, data + size);
  vips_area_unref(VIPS_AREA(blob));
  // Chunk size is rounded up so that all chunks together cover the profile. For example, 3000
  // bytes in 17 chunks gives 177 each, which leaves 168 bytes for chunk 17.
  const size_t each = (profile.size() + static_cast<size_t>(chunks) - 1) / static_cast<size_t>(chunks);
  std::vector<Bytes> out;
  // Counts down, so the last chunk is written first. Each payload carries its 1-based sequence
  // number and the total count. The min clamps keep both ends inside the profile, so trailing
  // chunks may be short or empty.
  for (int number = chunks; number >= 1; --number) {
    Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    payload.push_back(static_cast<std::uint8_t>(number));
    payload.push_back(static_cast<std::uint8_t>(chunks));
    const size_t from = std::min(profile.size(), each * static_cast<size_t>(number - 1));
    const size_t to = std::min(profile.size(), from + each);
    payload.insert(payload.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(segment(0xE2, payload));
  }
  return out;
}

}  // namespace

// Each fixture keeps the given JPEG's own segments and scan data, with the odd segments inserted
// just after its start marker.
std::vector<NamedBytes> jpegsWithUnreadableMetadata(const Bytes& jpeg) {
  return {
      {"exif offset past the block.jpg", afterStart(jpeg, {exifSegment({'I', 'I', '*', 0, 0x00, 0x00, 0xFF, 0x7F})})},
      {"exif of unknown byte order.jpg",
       afterStart(jpeg, {exifSegment({'X', 'X', '*', 0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})})},
      {"colour profile chunks reversed.jpg", afterStart(jpeg, reversedProfileChunks(17))},
  };
}

}  // namespace orvale::testkit
