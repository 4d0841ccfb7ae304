// Capture dates and places as image and video files write them, read with GLib's calendar.
#include <glib.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

#include "exif_reader.hpp"
#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

struct TimeZoneUnref {
  void operator()(GTimeZone* zone) const { g_time_zone_unref(zone); }
};
struct DateTimeUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};

// Whether text has exactly the shape: 'd' stands for a decimal digit, 's' for a sign (+ or -),
// anything else for itself.
bool matchesShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool matches = shape[i] == 'd'   ? c >= '0' && c <= '9'
                         : shape[i] == 's' ? c == '+' || c == '-'
                                           : c == shape[i];
    if (!matches) return false;
  }
  return true;
}

// The value of decimal digits (checked by matchesShape).
int number(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::optional<Date> fromGDateTime(GDateTime* date) {
  if (!date) return std::nullopt;
  std::unique_ptr<GDateTime, DateTimeUnref> owned(date);
  auto micros = g_date_time_to_unix(date) * 1'000'000 + g_date_time_get_microsecond(date);
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros)));
}

// Seconds since the epoch for a wall-clock time (given as if it were UTC) in this computer's
// time zone. The zone is loaded once and only read afterwards: readers on many threads share
// it without taking locks or touching reference counts.
int64_t localToUniversal(int64_t wallClock) {
  static GTimeZone* const zone = g_time_zone_new_local();
  gint64 adjusted = wallClock;
  const int interval = g_time_zone_adjust_time(zone, G_TIME_TYPE_DAYLIGHT, &adjusted);
  return adjusted - g_time_zone_get_offset(zone, interval);
}

}  // namespace

std::optional<Date> exifDate(const ExifCaptureTime& time) {
  if (!time.dateTimeOriginal || !matchesShape(*time.dateTimeOriginal, "dddd:dd:dd dd:dd:dd")) return std::nullopt;
  const std::string_view text(*time.dateTimeOriginal);
  const int year = number(text.substr(0, 4)), month = number(text.substr(5, 2)), day = number(text.substr(8, 2));
  const int hour = number(text.substr(11, 2)), minute = number(text.substr(14, 2)), second = number(text.substr(17, 2));
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const int64_t wallClock = sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;

  int64_t utc = localToUniversal(wallClock);
  if (const auto& offset = time.offsetTimeOriginal; offset && matchesShape(*offset, "sdd:dd")) {
    const int hours = number(std::string_view(*offset).substr(1, 2));
    const int minutes = number(std::string_view(*offset).substr(4, 2));
    if (hours <= 14 && minutes <= 59) utc = wallClock - (hours * 3600 + minutes * 60) * ((*offset)[0] == '-' ? -1 : 1);
  }

  microseconds fraction{0};
  if (const auto& digits = time.subSecTimeOriginal;
      digits && !digits->empty() && digits->size() <= 6 && matchesShape(*digits, std::string(digits->size(), 'd'))) {
    int64_t scaled = number(*digits);
    for (size_t i = digits->size(); i < 6; ++i) scaled *= 10;
    fraction = microseconds(scaled);
  }
  return Date(duration_cast<Date::duration>(seconds(utc) + fraction));
}

std::optional<Date> isoDate(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::unique_ptr<GTimeZone, TimeZoneUnref> utc(g_time_zone_new_utc());
  return fromGDateTime(g_date_time_new_from_iso8601(text, utc.get()));
}

std::optional<std::pair<double, double>> iso6709Location(std::string_view text) {
  // Two signed decimal numbers, latitude then longitude, optionally followed by altitude and '/'.
  auto readSigned = [&](std::string_view& rest) -> std::optional<double> {
    if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return std::nullopt;
    size_t end = 1;
    while (end < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[end])) || rest[end] == '.')) ++end;
    double value = 0;
    auto [ptr, error] = std::from_chars(rest.data() + 1, rest.data() + end, value);
    if (error != std::errc() || ptr != rest.data() + end) return std::nullopt;
    if (rest[0] == '-') value = -value;
    rest.remove_prefix(end);
    return value;
  };
  std::string_view rest = text;
  auto latitude = readSigned(rest);
  auto longitude = readSigned(rest);
  if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
  return std::make_pair(*latitude, *longitude);
}

}  // namespace orvale::photos::detail
