#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/photos/library_asset.hpp"

namespace orvale::photos {

// The provenance record of one photograph, as the capture registration carries it. Width,
// height and orientation describe the file as stored; the preview is already upright.
struct ImportedAssetData {
  std::optional<std::string> localIdentifier;
  std::optional<std::string> originalFilename;
  std::optional<Date> captureDate;
  std::optional<std::string> cameraMake;
  std::optional<std::string> cameraModel;
  std::optional<double> gpsLatitude;   // degrees, north positive
  std::optional<double> gpsLongitude;  // degrees, east positive
  int64_t pixelWidth = 0;              // 0 when the image states none
  int64_t pixelHeight = 0;
  std::optional<int64_t> exifOrientation;  // as stored, without a range check
  std::string sha256;                      // 64 lower-case hexadecimal digits
  int64_t fileByteSize = 0;
  std::optional<std::vector<std::uint8_t>> thumbnailData;  // JPEG, upright, longest side <= 512
  std::optional<std::string> photoCloudIdentifier;

  bool operator==(const ImportedAssetData&) const = default;
};

}  // namespace orvale::photos
