/*
 * Maps the triage window's time presets to stored names, menu titles and concrete windows.
 * timeWindowPresetFromRaw inverts toRaw by trying every preset in menu order, so an unknown name
 * gives none. Each window from presetWindow ends at now, except yesterday's, which ends at the
 * start of today.
 */
#include "triage/time_window_preset.hpp"

#include <chrono>

namespace orvale::app {

std::string toRaw(TimeWindowPreset preset) {
  switch (preset) {
    case TimeWindowPreset::last30Minutes: return "last30Minutes";
    case TimeWindowPreset::lastHour: return "lastHour";
    case TimeWindowPreset::last3Hours: return "last3Hours";
    case TimeWindowPreset::last6Hours: return "last6Hours";
    case TimeWindowPreset::today: return "today";
    case TimeWindowPreset::yesterday: return "yesterday";
    case TimeWindowPreset::last7Days: return "last7Days";
  }
  // Reached only for a value outside the enum's cases; the result is an empty string.
  return {};
}

std::string title(TimeWindowPreset preset) {
  switch (preset) {
    case TimeWindowPreset::last30Minutes: return "Last half hour";
    case TimeWindowPreset::lastHour: return "Last hour";
    case TimeWindowPreset::last3Hours: return "Last 3 hours";
    case TimeWindowPreset::last6Hours: return "Last 6 hours";
    case TimeWindowPreset::today: return "Today";
    case TimeWindowPreset::yesterday: return "Yesterday";
    case TimeWindowPreset::last7Days: return "Last 7 days";
  }
  return {};
}

std::optional<TimeWindowPreset> timeWindowPresetFromRaw(std::string_view raw) {
  for (auto preset : kTimeWindowPresets) {
    if (toRaw(preset) == raw) return preset;
  }
  return std::nullopt;
}

std::optional<photos::TimeWindow> presetWindow(TimeWindowPreset preset, photos::Date now,
                                               const photos::Calendar& calendar) {
  using std::chrono::seconds;
  switch (preset) {
    // 1,800 seconds is 30 minutes; 3,600, 10,800 and 21,600 are 1, 3 and 6 hours.
    case TimeWindowPreset::last30Minutes: return photos::TimeWindow{now - seconds(1'800), now};
    case TimeWindowPreset::lastHour: return photos::TimeWindow{now - seconds(3'600), now};
    case TimeWindowPreset::last3Hours: return photos::TimeWindow{now - seconds(10'800), now};
    case TimeWindowPreset::last6Hours: return photos::TimeWindow{now - seconds(21'600), now};
    case TimeWindowPreset::today: return photos::TimeWindow{calendar.startOfDay(now), now};
    case TimeWindowPreset::yesterday: {
      const auto today = calendar.startOfDay(now);
      // Yesterday starts one calendar day before today's start and ends where today begins. A
      // calendar that cannot step back gives none.
      auto start = calendar.addingDays(today, -1);
      if (!start) return std::nullopt;
      return photos::TimeWindow{*start, today};
    }
    case TimeWindowPreset::last7Days: {
      // Steps back seven days from now itself, not from midnight; e.g. now at 15:00 gives a window
      // starting at 15:00 seven days earlier.
      auto start = calendar.addingDays(now, -7);
      if (!start) return std::nullopt;
      return photos::TimeWindow{*start, now};
    }
  }
  return std::nullopt;
}

}  // namespace orvale::app
