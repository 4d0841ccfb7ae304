#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvale/photos/calendar.hpp"
#include "orvale/photos/library_asset.hpp"

// Pure helpers that choose and shape the time window of a fetch.
namespace orvale::photos::LibraryWindowing {

// The assets whose identifiers are not in importedIdentifiers, in their order.
std::vector<LibraryAsset> excludingImported(const std::vector<LibraryAsset>& assets,
                                            const std::unordered_set<std::string>& importedIdentifiers);

// The day of the newest creation date not after now: from its start to its end, or to now when
// now comes first. A date after now (a camera clock set years ahead) chooses the day only when
// every date is after now, and then the window is that whole day. The window never ends before
// it starts. None when no asset has a creation date.
std::optional<TimeWindow> mostRecentDayWindow(const std::vector<LibraryAsset>& assets, Date now,
                                              const Calendar& calendar);

// (from, from + span seconds); a negative or not-a-number span counts as 0.
TimeWindow window(Date from, double span);

}  // namespace orvale::photos::LibraryWindowing
