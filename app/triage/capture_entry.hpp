#pragma once

#include <cstdint>
#include <string>

#include "orvale/api/captures.hpp"
#include "orvale/photos/imported_asset_data.hpp"

namespace orvale::app {

// The registration entry of one exported photograph: its record's digest, size, name,
// dimensions, date, camera and place, the content type its bytes announce and its position in
// the run. No rotation, no label.
api::CaptureFileIn captureFileIn(const photos::ImportedAssetData& record, std::string contentType,
                                 std::int64_t position);

// "2024-05-01T09:30:00Z": the date in UTC to the second.
std::string internetDateTime(photos::Date date);

// The shortest text that reads back to the same number, as "48.8566"; a whole number keeps
// ".0" ("48.0") and tiny or huge magnitudes take an exponent ("1e-05", "1e+16").
std::string doubleDescription(double value);

}  // namespace orvale::app
