#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "orvale/base/logger.hpp"
#include "orvale/photos/imported_asset_data.hpp"
#include "orvale/photos/library_asset.hpp"

namespace orvale::photos {

struct Coordinate {
  double latitude;
  double longitude;
  bool operator==(const Coordinate&) const = default;
};

namespace ProvenanceExtractor {

// Builds the record of a photograph from its bytes (the version that is exported) and from
// what the library knows of it. A given capture date or location wins over the file's own
// EXIF. Never fails: whatever cannot be read stays absent. photoCloudIdentifier stays absent.
// Once `stop` is requested the preview's decode ends and the preview stays absent. A preview lost
// for its decoder's sake (a crash, a kill, its processor time spent, a reply that does not fit) is
// told to `log`, when there is one: a decoder's end is told once that process is reaped, which may
// be after the call returned.
ImportedAssetData extract(std::span<const std::uint8_t> imageData, const std::optional<std::string>& localIdentifier,
                          const std::optional<std::string>& originalFilename, const std::optional<Date>& captureDate,
                          const std::optional<Coordinate>& location, std::stop_token stop = {},
                          const std::shared_ptr<base::LogSink>& log = nullptr);

}  // namespace ProvenanceExtractor

}  // namespace orvale::photos
