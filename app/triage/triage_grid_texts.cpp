/*
 * Writes the grid's texts: a session's time span through ICU, a session's label and a located
 * repository's coordinates. Date formatters and a calendar are built on first use for each
 * locale-and-zone key, in one process-wide cache behind a single mutex. sessionSpan formats the
 * start, then asks the same cache whether the end falls on the same calendar day to choose the
 * end's style.
 */
#include "triage/triage_grid_texts.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/count_text.hpp"
#include "triage/decimal_text.hpp"

namespace orvale::app {
namespace {

UDate icuDate(photos::Date date) {
  // ICU's UDate is a count of milliseconds held as a double, so the duration is first cut to whole
  // milliseconds.
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::unique_ptr<icu::TimeZone> zoneFor(const DateTextContext& context) {
  if (context.timeZone.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone)));
}

icu::Locale localeFor(const DateTextContext& context) {
  return context.locale.empty() ? icu::Locale::getDefault() : icu::Locale(context.locale.c_str());
}

// Formatters and calendars cost far more to make than to use, and a scrolling grid writes many
// spans: they are made once per locale, zone and style and shared under a lock.
class DateTextCache {
 public:
  enum class Style { dateAndTime, time };

  std::string format(const DateTextContext& context, Style style, UDate date) {
    std::lock_guard lock(mutex_);
    auto& entry = entryFor(context);
    icu::DateFormat* format = style == Style::time ? entry.time.get() : entry.dateAndTime.get();
    // A formatter ICU could not make for the locale yields an empty string instead of failing.
    if (!format) return {};
    icu::UnicodeString text;
    format->format(date, text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

  bool sameCalendarDay(const DateTextContext& context, UDate a, UDate b) {
    std::lock_guard lock(mutex_);
    auto& calendar = entryFor(context).calendar;
    if (!calendar) return false;
    UErrorCode status = U_ZERO_ERROR;
    auto day = [&](UDate date) {
      calendar->setTime(date, status);
      // A day is compared as era, extended year and day of year in the entry's zone, so two
      // instants on either side of local midnight differ even when they are minutes apart.
      return std::tuple{calendar->get(UCAL_ERA, status), calendar->get(UCAL_EXTENDED_YEAR, status),
                        calendar->get(UCAL_DAY_OF_YEAR, status)};
    };
    const auto first = day(a);
    const auto second = day(b);
    // An ICU error while reading either date counts as different days, so the end then gets its
    // full medium date.
    return U_SUCCESS(status) && first == second;
  }

 private:
  struct Entry {
    std::unique_ptr<icu::DateFormat> dateAndTime, time;
    std::unique_ptr<icu::Calendar> calendar;
  };

  Entry& entryFor(const DateTextContext& context) {
    const auto locale = localeFor(context);
    const auto zone = zoneFor(context);
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    // The key joins the locale's name with the resolved zone's ID, so an empty context and one
    // naming the same locale and zone share an entry.
    std::string key = std::string(locale.getName()) + "|";
    zoneID.toUTF8String(key);
    auto found = entries_.find(key);
    if (found != entries_.end()) return found->second;
    Entry entry;
    entry.dateAndTime.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    entry.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    for (auto* format : {entry.dateAndTime.get(), entry.time.get()})
      if (format) format->setTimeZone(*zone);
    UErrorCode status = U_ZERO_ERROR;
    entry.calendar.reset(icu::Calendar::createInstance(*zone, locale, status));
    // A calendar that failed to build is dropped, and sameCalendarDay then answers false.
    if (U_FAILURE(status)) entry.calendar.reset();
    return entries_.emplace(std::move(key), std::move(entry)).first->second;
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

DateTextCache& dateTexts() {
  // Allocated once and never freed, so the cache outlives static destruction.
  static auto* cache = new DateTextCache();
  return *cache;
}

}  // namespace

std::string sessionSpan(photos::Date start, std::optional<photos::Date> end, const DateTextContext& context) {
  using Style = DateTextCache::Style;
  auto& texts = dateTexts();
  const UDate from = icuDate(start);
  std::string text = texts.format(context, Style::dateAndTime, from);
  // With no end, or an end equal to the start, the span is the start alone.
  if (!end || *end == start) return text;
  const UDate to = icuDate(*end);
  return text + " \u2013 " +
         texts.format(context, texts.sameCalendarDay(context, from, to) ? Style::time : Style::dateAndTime, to);
}

std::string sessionLabel(std::int64_t clusterIndex, std::int64_t photographs) {
  // clusterIndex is zero-based: index 2 with 14 photographs reads "Session 3 — 14 photographs".
  return "Session " + std::to_string(clusterIndex + 1) + " \u2014 " +
         countText(photographs, "photograph", "photographs");
}

std::string repositoryLocationText(double latitude, double longitude, std::int64_t matched) {
  return fixedDecimal(latitude, 5) + ", " + fixedDecimal(longitude, 5) + " \u00b7 " + std::to_string(matched) +
         " matched";
}

}  // namespace orvale::app
