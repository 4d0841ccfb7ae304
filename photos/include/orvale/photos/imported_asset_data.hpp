#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/photos/library_asset.hpp"

namespace orvale::photos {

// The provenance record of one photograph, as the capture registration carries it. Width,
// height and orientation describe the file as stored; the preview is already upright.
//
// JSON: an object whose keys are the field names, in declaration order. Absent optional fields
// are left out; decoding reads a missing key or null as absent, and fails unless pixelWidth,
// pixelHeight, sha256 and fileByteSize are there with values of their types (integers: 3 and
// 3.0, not 1.5). Dates are ISO 8601 strings in UTC ("2021-07-14T00:30:00.25Z"; decoding also
// takes an offset such as "+09:00"), bytes standard base64 with padding. Unknown keys are ignored.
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

  // Throws ImportedAssetDataCodingError for a string that is not UTF-8 or a number that is not
  // finite.
  std::string toJSON() const;
  // Throws ImportedAssetDataCodingError.
  static ImportedAssetData fromJSON(std::string_view json);

  bool operator==(const ImportedAssetData&) const = default;
};

// A record that cannot be written as JSON, or JSON that is no record; what() says why.
class ImportedAssetDataCodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvale::photos
