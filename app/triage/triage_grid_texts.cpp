#include "triage/triage_grid_texts.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

#include "triage/decimal_text.hpp"

namespace orvale::app {
namespace {

UDate icuDate(photos::Date date) {
  return static_cast<UDate>(
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::unique_ptr<icu::TimeZone> zoneFor(const DateTextContext& context) {
  if (context.timeZone.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone)));
}

icu::Locale localeFor(const DateTextContext& context) {
  return context.locale.empty() ? icu::Locale::getDefault() : icu::Locale(context.locale.c_str());
}

std::string formatted(icu::DateFormat* format, const icu::TimeZone& zone, UDate date) {
  if (!format) return {};
  std::unique_ptr<icu::DateFormat> owned(format);
  owned->setTimeZone(zone);
  icu::UnicodeString text;
  owned->format(date, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool sameCalendarDay(UDate a, UDate b, const icu::TimeZone& zone, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
  if (U_FAILURE(status) || !calendar) return false;
  auto day = [&](UDate date) {
    calendar->setTime(date, status);
    return std::tuple{calendar->get(UCAL_ERA, status), calendar->get(UCAL_EXTENDED_YEAR, status),
                      calendar->get(UCAL_DAY_OF_YEAR, status)};
  };
  const auto first = day(a);
  const auto second = day(b);
  return U_SUCCESS(status) && first == second;
}

}  // namespace

std::string sessionSpan(photos::Date start, std::optional<photos::Date> end, const DateTextContext& context) {
  const auto zone = zoneFor(context);
  const auto locale = localeFor(context);
  const UDate from = icuDate(start);
  std::string text =
      formatted(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale),
                *zone, from);
  if (!end || *end == start) return text;
  const UDate to = icuDate(*end);
  icu::DateFormat* endFormat =
      sameCalendarDay(from, to, *zone, locale)
          ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)
          : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale);
  return text + " \u2013 " + formatted(endFormat, *zone, to);
}

std::string sessionLabel(std::int64_t clusterIndex, std::int64_t photographs) {
  return "Session " + std::to_string(clusterIndex + 1) + " \u2014 " + std::to_string(photographs) + " photographs";
}

std::string repositoryLocationText(double latitude, double longitude, std::int64_t matched) {
  return fixedDecimal(latitude, 5) + ", " + fixedDecimal(longitude, 5) + " \u00b7 " + std::to_string(matched) +
         " matched";
}

}  // namespace orvale::app
