#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {

// A picture whose four quadrants are red, green, blue and white (top left, top right, bottom
// left, bottom right as stored), encoded by suffix (".jpg", ".png", ".tif", ".heic", ".gif");
// none when this machine's image library cannot encode that format. Every turn and mirroring
// of it looks different, so all eight orientations can be told apart.
std::optional<Bytes> quadrantImage(int width, int height, const std::string& suffix);

// A HEIC as phones write it: the quadrants stored width x height, turned for display by the
// container's rotation and mirroring boxes for an EXIF orientation, with an EXIF block that
// states the same orientation again (and, when given, a capture date). None when this machine
// cannot encode HEIC.
std::optional<Bytes> phoneStyleHeic(int width, int height, int orientation,
                                    const std::optional<std::string>& dateTimeOriginal = std::nullopt);

// The same quadrants, upright, with the raw EXIF block as it is given (a TIFF structure, which
// need not be readable). None when this machine cannot encode HEIC or stores no such block.
std::optional<Bytes> heicWithExifBlock(int width, int height, const Bytes& exifBlock);

// The stored pixels of an image file (no orientation applied): its size and the colours at the
// centres of its quadrants as letters R, G, B, W (or ? for none of them), in the order top left,
// top right, bottom left, bottom right. Throws std::runtime_error when the file is unreadable.
struct QuadrantReading {
  int width = 0;
  int height = 0;
  std::string colours;
  bool operator==(const QuadrantReading&) const = default;
};
QuadrantReading readQuadrants(const std::filesystem::path& file);
// The same as a viewer shows the file: turned by the orientation it states.
QuadrantReading readQuadrantsAsShown(const std::filesystem::path& file);

}  // namespace orvale::testkit
