#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvale::photos {

// A point in time as the library hands it out. Stored with microsecond precision.
using Date = std::chrono::system_clock::time_point;

// Stands in for a missing creation date where one is needed (grouping undated photographs into
// sessions): earlier than any date a photograph can carry.
inline constexpr Date kDistantPast = Date::min();

// The kind of an asset, with the raw values other platforms use for the same four kinds.
enum class MediaType : int64_t { unknown = 0, image = 1, video = 2, audio = 3 };

// One photograph or video of the library; its identity is its local identifier, the path of
// its file relative to the library root.
struct LibraryAsset {
  std::string localIdentifier;
  std::optional<Date> creationDate;
  // Degrees; both present or both absent.
  std::optional<double> latitude;
  std::optional<double> longitude;
  bool isVideo = false;
  // The video's duration; 0 for everything that is not a video.
  double durationSeconds = 0;

  const std::string& id() const { return localIdentifier; }

  bool operator==(const LibraryAsset&) const = default;
};

// A pair of dates; fetches treat both ends as inclusive.
struct TimeWindow {
  Date from;
  Date to;

  bool operator==(const TimeWindow&) const = default;
};

}  // namespace orvale::photos
