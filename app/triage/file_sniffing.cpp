// The content types of exported photographs and videos, and the digest of a video file.

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "orvale/api/media_kinds.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/base/unique_fd.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
// Twelve bytes cover an ISO media box's size, its "ftyp" tag at offset 4 and its four-byte brand
// at offsets 8 to 11.
constexpr std::size_t kSniffLength = 12;

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The brand of an ISO media "ftyp" box; empty when its bytes are not ASCII.
std::string_view sniffedBrand(std::span<const std::uint8_t> bytes) {
  // Callers have already checked for 12 bytes; a byte of 0x80 or above gives an empty brand, which
  // starts with none of the prefixes below.
  for (std::size_t i = 8; i < 12; ++i)
    if (bytes[i] >= 0x80) return {};
  return {reinterpret_cast<const char*>(bytes.data()) + 8, 4};
}

std::optional<std::string_view> brandType(std::string_view brand) {
  // Prefixes are tried in order, e.g. brand "heic" gives image/heic, "qt  " video/quicktime and
  // "isom" video/mp4.
  for (std::string_view prefix : {"hei", "mif"})
    if (brand.starts_with(prefix)) return "image/heic";
  if (brand.starts_with("qt")) return "video/quicktime";
  for (std::string_view prefix : {"isom", "mp4", "avc", "M4V", "iso"})
    if (brand.starts_with(prefix)) return "video/mp4";
  return std::nullopt;
}

}  // namespace

std::string UploadPipeline::sniffContentType(std::span<const std::uint8_t> bytes) {
  // An ftyp box with an unknown brand falls through to the signature checks and usually ends as
  // octet stream.
  if (bytes.size() >= kSniffLength && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0)
    if (auto type = brandType(sniffedBrand(bytes))) return std::string(*type);
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (startsWith(bytes, {0x89, 0x50, 0x4E, 0x47})) return "image/png";
  // TIFF in both byte orders: "II" followed by 42 little-endian, or "MM" followed by 42
  // big-endian.
  if (startsWith(bytes, {0x49, 0x49, 0x2A, 0x00}) || startsWith(bytes, {0x4D, 0x4D, 0x00, 0x2A})) return "image/tiff";
  return std::string(kOctetStream);
}

std::string UploadPipeline::sniffContentType(std::string_view bytes) {
  return sniffContentType(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string UploadPipeline::sha256(const std::filesystem::path& ofFile, std::stop_token stop) {
  return base::sha256HexOfFile(ofFile, std::move(stop));
}

std::string UploadPipeline::videoContentType(const std::filesystem::path& fileURL, std::string_view filename) {
  std::string byName = api::MediaKinds::resolveContentType(filename);
  // The file name decides first; the head is read only when the name gives the generic type.
  if (byName != kOctetStream) return byName;

  base::UniqueFd fd(::open(fileURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // A file that cannot be opened or read in full is taken for MP4 rather than the generic type.
  if (!fd.valid()) return "video/mp4";
  std::array<std::uint8_t, kSniffLength> head{};
  std::size_t got = 0;
  // `got` holds the size of the piece handed to the callback; fewer than 12 bytes falls back to
  // video/mp4.
  const int error = base::readPieces(fd.get(), head, [&](std::span<const std::uint8_t> piece) {
    got = piece.size();
    return false;
  });
  if (error || got < kSniffLength) return "video/mp4";
  // Whatever the head sniffs as is returned, octet stream included.
  return sniffContentType(std::span<const std::uint8_t>(head));
}

}  // namespace orvale::app
