#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvale/photos/calendar.hpp"
#include "orvale/photos/library_asset.hpp"

namespace orvale::app {

// The preset time windows of the triage window, in menu order.
enum class TimeWindowPreset { last30Minutes, lastHour, last3Hours, last6Hours, today, yesterday, last7Days };

inline constexpr TimeWindowPreset kTimeWindowPresets[] = {TimeWindowPreset::last30Minutes, TimeWindowPreset::lastHour,
                                                          TimeWindowPreset::last3Hours,    TimeWindowPreset::last6Hours,
                                                          TimeWindowPreset::today,         TimeWindowPreset::yesterday,
                                                          TimeWindowPreset::last7Days};

// The menu title ("Last half hour", ...).
std::string title(TimeWindowPreset preset);

// The case's name ("last30Minutes", ...).
std::string toRaw(TimeWindowPreset preset);
std::optional<TimeWindowPreset> timeWindowPresetFromRaw(std::string_view raw);

// The preset's window at `now`. The hour presets step back fixed seconds; yesterday and the last
// seven days step calendar days, so a daylight-saving change between keeps the clock time. None
// only when the calendar cannot step back.
std::optional<photos::TimeWindow> presetWindow(TimeWindowPreset preset, photos::Date now,
                                               const photos::Calendar& calendar);

}  // namespace orvale::app
