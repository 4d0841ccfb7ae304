/*
 * Converts Date values to and from GLib date-times in a Calendar's time zone, so that a date's
 * local midnight can be found and whole calendar days added. toGDateTime splits a Date into whole
 * Unix seconds and a non-negative microsecond remainder, builds a UTC date-time and moves it into
 * the zone. fromGDateTime goes back through Unix seconds plus microseconds. Every GLib object is
 * owned by an OwnedDateTime or a shared_ptr that drops its reference.
 */
#include "orvale/photos/calendar.hpp"

#include <glib.h>

namespace orvale::photos {
namespace {

struct DateTimeUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
using OwnedDateTime = std::unique_ptr<GDateTime, DateTimeUnref>;

// The shared_ptr takes over the reference passed in and drops it with g_time_zone_unref when the
// last Calendar sharing the zone goes away.
std::shared_ptr<GTimeZone> share(GTimeZone* zone) { return std::shared_ptr<GTimeZone>(zone, g_time_zone_unref); }

OwnedDateTime toGDateTime(Date date, GTimeZone* zone) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
  int64_t seconds = micros / 1'000'000;
  int64_t rest = micros % 1'000'000;
  // Division truncates toward zero, so negative times need fixing up: -1.5 s gives seconds -1 and
  // rest -500'000, which becomes seconds -2 and rest 500'000.
  if (rest < 0) {
    rest += 1'000'000;
    seconds -= 1;
  }
  OwnedDateTime utc(g_date_time_new_from_unix_utc(seconds));
  // A null from GLib, for seconds outside its range, is passed on as a null result.
  if (!utc) return nullptr;
  OwnedDateTime precise(g_date_time_add(utc.get(), rest));
  if (!precise) return nullptr;
  return OwnedDateTime(g_date_time_to_timezone(precise.get(), zone));
}

Date fromGDateTime(GDateTime* date) {
  auto micros = g_date_time_to_unix(date) * 1'000'000 + g_date_time_get_microsecond(date);
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros)));
}

}  // namespace

Calendar Calendar::current() { return Calendar(share(g_time_zone_new_local())); }

std::optional<Calendar> Calendar::inTimeZone(const std::string& identifier) {
  GTimeZone* zone = g_time_zone_new_identifier(identifier.c_str());
  if (!zone) return std::nullopt;
  return Calendar(share(zone));
}

Date Calendar::startOfDay(Date date) const {
  OwnedDateTime local = toGDateTime(date, zone_.get());
  // A date GLib cannot represent comes back unchanged.
  if (!local) return date;
  OwnedDateTime midnight(g_date_time_new(zone_.get(), g_date_time_get_year(local.get()),
                                         g_date_time_get_month(local.get()), g_date_time_get_day_of_month(local.get()),
                                         0, 0, 0));
  return midnight ? fromGDateTime(midnight.get()) : date;
}

std::optional<Date> Calendar::addingDays(Date date, int days) const {
  OwnedDateTime local = toGDateTime(date, zone_.get());
  if (!local) return std::nullopt;
  OwnedDateTime later(g_date_time_add_days(local.get(), days));
  if (!later) return std::nullopt;
  return fromGDateTime(later.get());
}

}  // namespace orvale::photos
