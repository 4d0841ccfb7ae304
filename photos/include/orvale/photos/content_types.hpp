#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Image content types, identified by their media type names ("image/jpeg"), with the
// conformance the library relies on: a type conforms to itself, and HEIC conforms to HEIF.
namespace orvale::photos::ContentTypes {

inline constexpr std::string_view kJPEG = "image/jpeg";
inline constexpr std::string_view kHEIC = "image/heic";
inline constexpr std::string_view kHEIF = "image/heif";
inline constexpr std::string_view kPNG = "image/png";
inline constexpr std::string_view kTIFF = "image/tiff";
inline constexpr std::string_view kGIF = "image/gif";
inline constexpr std::string_view kWebP = "image/webp";

// Whether type is to, or a kind of to.
bool conformsTo(std::string_view type, std::string_view to);

// The type the bytes at the start of a file announce; none when they are no image the library
// knows.
std::optional<std::string> ofImageData(std::span<const std::uint8_t> head);

// The usual file name extension of a known image type, without the dot; none otherwise.
std::optional<std::string> preferredExtension(std::string_view type);

// The image type a file name extension (without the dot, any case) stands for; none when it is
// no image extension the library knows.
std::optional<std::string> ofExtension(std::string_view extension);

}  // namespace orvale::photos::ContentTypes
