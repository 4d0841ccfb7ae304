/*
 * Maps image content types to and from file extensions, and recognises formats by the leading
 * bytes of their data. ofImageData checks fixed signatures at fixed offsets. HEIC and HEIF are
 * told apart by the brand that follows "ftyp" at offset 4. conformsTo treats HEIC as a kind of
 * HEIF, but not the other way round.
 */
#include "orvale/photos/content_types.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvale::photos::ContentTypes {
namespace {

using namespace std::string_view_literals;

// A head shorter than at plus the prefix never matches, so truncated data simply gives no type.
bool startsWith(std::span<const std::uint8_t> data, std::string_view prefix, size_t at = 0) {
  if (data.size() < at + prefix.size()) return false;
  return std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool conformsTo(std::string_view type, std::string_view to) { return type == to || (type == kHEIC && to == kHEIF); }

std::optional<std::string> ofImageData(std::span<const std::uint8_t> head) {
  if (startsWith(head, "\xFF\xD8\xFF")) return std::string(kJPEG);
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) return std::string(kPNG);
  // The sv literals keep the embedded NUL byte; without them the prefix would end at the NUL and
  // lose its last byte.
  if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv)) return std::string(kTIFF);
  if (startsWith(head, "GIF8")) return std::string(kGIF);
  // Bytes 4 to 7 of a RIFF file hold its size, so the WEBP tag is compared at offset 8.
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return std::string(kWebP);
  if (startsWith(head, "ftyp", 4)) {
    for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc"}) {
      if (startsWith(head, brand, 8)) return std::string(kHEIC);
    }
    for (std::string_view brand : {"mif1", "msf1"}) {
      if (startsWith(head, brand, 8)) return std::string(kHEIF);
    }
  }
  return std::nullopt;
}

std::optional<std::string> preferredExtension(std::string_view type) {
  if (type == kJPEG) return "jpg";
  if (type == kPNG) return "png";
  if (type == kTIFF) return "tif";
  if (type == kGIF) return "gif";
  if (type == kWebP) return "webp";
  // Both types map to "heic", and ofExtension turns "heic" back into kHEIC, so HEIF does not
  // round-trip.
  if (type == kHEIC || type == kHEIF) return "heic";
  return std::nullopt;
}

std::optional<std::string> ofExtension(std::string_view extension) {
  std::string lower(extension);
  // Each char is passed as unsigned char so that tolower never receives a negative value for bytes
  // above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "jpg" || lower == "jpeg") return std::string(kJPEG);
  if (lower == "png") return std::string(kPNG);
  if (lower == "tif" || lower == "tiff") return std::string(kTIFF);
  if (lower == "gif") return std::string(kGIF);
  if (lower == "webp") return std::string(kWebP);
  if (lower == "heic") return std::string(kHEIC);
  if (lower == "heif") return std::string(kHEIF);
  return std::nullopt;
}

}  // namespace orvale::photos::ContentTypes
