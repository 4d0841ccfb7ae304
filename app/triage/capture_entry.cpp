/*
 * Builds the registration entry of one photograph from its record and formats its date and GPS
 * numbers as text. captureFileIn copies the record's fields, turning absent texts into empty
 * strings, and uses internetDateTime for the capture date and doubleDescription for latitude and
 * longitude, which go into the exif map.
 */
#include "triage/capture_entry.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "orvale/api/captures.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::app {

api::CaptureFileIn captureFileIn(const photos::ImportedAssetData& record, std::string contentType,
                                 std::int64_t position) {
  api::CaptureFileIn entry;
  entry.sha256 = record.sha256;
  entry.sizeBytes = record.fileByteSize;
  // An absent filename goes as an empty string, as do the identifiers below.
  entry.filename = record.originalFilename.value_or("");
  entry.contentType = std::move(contentType);
  entry.width = record.pixelWidth;
  entry.height = record.pixelHeight;
  entry.presentationRotation = 0;
  entry.position = position;
  entry.label = "";
  entry.capturedAt = record.captureDate ? internetDateTime(*record.captureDate) : "";
  // EXIF text tags hold whatever bytes the camera wrote (often Latin-1); a request body must be
  // UTF-8, so bytes that are not go as U+FFFD rather than sinking the whole batch.
  if (record.cameraMake) entry.exif["make"] = base::decodeUTF8Lossy(*record.cameraMake);
  if (record.cameraModel) entry.exif["model"] = base::decodeUTF8Lossy(*record.cameraModel);
  if (record.gpsLatitude) entry.exif["gpsLatitude"] = doubleDescription(*record.gpsLatitude);
  if (record.gpsLongitude) entry.exif["gpsLongitude"] = doubleDescription(*record.gpsLongitude);
  entry.photosLocalIdentifier = record.localIdentifier.value_or("");
  entry.photosCloudIdentifier = record.photoCloudIdentifier.value_or("");
  return entry;
}

std::string internetDateTime(photos::Date date) {
  using namespace std::chrono;
  // Floor rather than truncation: half a second before 1970 becomes -1 s, so the day is 1969-12-31
  // and the time 23:59:59.
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto day = floor<days>(seconds);
  const year_month_day ymd(day);
  const hh_mm_ss time(seconds - day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return text;
}

std::string doubleDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double;
  // only the exponent of this form is used to choose.
  auto scientific = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view shortest(text, static_cast<std::size_t>(scientific.ptr - text));
  int exponent = 0;
  const char* digits = shortest.data() + shortest.find('e') + 1;
  // from_chars does not accept a leading '+', so it is skipped.
  if (*digits == '+') ++digits;
  std::from_chars(digits, shortest.data() + shortest.size(), exponent);
  // Zero always takes the fixed form; 0.00001 has exponent -5 and stays "1e-05".
  if (value != 0 && (exponent < -4 || exponent >= 16)) return std::string(shortest);
  auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string out(text, fixed.ptr);
  // A whole number such as 48 prints as "48" and gains ".0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace orvale::app
