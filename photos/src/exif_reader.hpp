#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvale::photos::detail {

// The capture time as EXIF states it, in three tags; read with exifDate().
struct ExifCaptureTime {
  std::optional<std::string> dateTimeOriginal;    // "YYYY:MM:DD HH:MM:SS"
  std::optional<std::string> subSecTimeOriginal;  // decimal digits
  std::optional<std::string> offsetTimeOriginal;  // "+HH:MM"
};

// What the index needs from an image's EXIF block and header, as the file states it.
struct ExifFacts {
  ExifCaptureTime captureTime;
  // Signed degrees (south and west negative); both or neither.
  std::optional<double> latitude;
  std::optional<double> longitude;
  int orientation = 1;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
};

// The file could not be read as an image; what() is the reason for the log.
class UnreadableImage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The image's metadata (EXIF, ICC profile, XMP, IPTC) could not be parsed; its pixels may well be
// whole, and it is then a photograph without that metadata. what() is the parser's reason.
class UnreadableMetadata : public UnreadableImage {
 public:
  using UnreadableImage::UnreadableImage;
};

// Prepares the EXIF library for use from several threads; the readers call it themselves.
void prepareExifReading();

// Throws UnreadableImage for a format the EXIF reader does not know, UnreadableMetadata for
// metadata it cannot parse.
ExifFacts readExif(const std::filesystem::path& file);

// The same from the head of a JPEG file (everything before its entropy-coded data), already in
// memory: no second open, no format detection.
ExifFacts readJpegExif(const std::uint8_t* head, size_t size);

// The same from a raw EXIF block as image decoders hand it out (a TIFF structure, optionally
// preceded by "Exif\0\0"), with no pixel size. No block (size 0) gives no facts; a block that
// cannot be parsed throws UnreadableMetadata.
ExifFacts readExifBlock(const std::uint8_t* block, size_t size);

// The camera and capture tags of a provenance record, each as the EXIF block stores it; a tag
// of another type than its standard one is left out.
struct CameraTags {
  std::optional<std::string> make;   // Exif.Image.Make, text
  std::optional<std::string> model;  // Exif.Image.Model, text
  ExifCaptureTime captureTime;
  // Exif.Image.Orientation as stored, whatever its value; none unless an integer.
  std::optional<std::int64_t> orientation;
  // Unsigned degrees from the GPS coordinate tags; none when a tag is missing or unreadable.
  std::optional<double> gpsLatitude;
  std::optional<double> gpsLongitude;
  std::optional<std::string> gpsLatitudeRef;   // as stored, e.g. "N" or "S"
  std::optional<std::string> gpsLongitudeRef;  // as stored, e.g. "E" or "W"
};

// Reads a raw EXIF block (a TIFF structure, optionally preceded by "Exif\0\0") as image
// decoders hand it out. Never throws: an unreadable block gives no tags.
CameraTags readCameraTags(const std::uint8_t* block, size_t size);

// The same from the EXIF block the image decoder finds in an open file's header (no pixels are
// decoded). Never throws.
CameraTags cameraTagsOf(int fd);

}  // namespace orvale::photos::detail
