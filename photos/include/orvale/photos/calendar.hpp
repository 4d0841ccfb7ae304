#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orvale/photos/library_asset.hpp"

typedef struct _GTimeZone GTimeZone;

namespace orvale::photos {

// Calendar days in one time zone (Gregorian), as the window helpers need them.
class Calendar {
 public:
  // This computer's time zone.
  static Calendar current();
  // A named zone ("UTC", "Europe/Berlin") or a fixed offset ("+02:00"); none when unknown.
  static std::optional<Calendar> inTimeZone(const std::string& identifier);

  // Midnight at the start of the day that contains date.
  Date startOfDay(Date date) const;
  // The same wall-clock time days later; none when the calendar cannot form it.
  std::optional<Date> addingDays(Date date, int days) const;

 private:
  explicit Calendar(std::shared_ptr<GTimeZone> zone) : zone_(std::move(zone)) {}
  std::shared_ptr<GTimeZone> zone_;
};

}  // namespace orvale::photos
