/*
 * Narrows a library's assets for display: drops those already imported, finds the calendar day of
 * the newest asset dated up to now (or the newest overall when every date lies ahead), and builds
 * windows that stop at the latest representable date.
 */
#include "orvale/photos/library_windowing.hpp"

#include <algorithm>
#include <cmath>

namespace orvale::photos::LibraryWindowing {

std::vector<LibraryAsset> excludingImported(const std::vector<LibraryAsset>& assets,
                                            const std::unordered_set<std::string>& importedIdentifiers) {
  // An empty set keeps every asset: the list is copied whole without a scan.
  if (importedIdentifiers.empty()) return assets;
  std::vector<LibraryAsset> kept;
  kept.reserve(assets.size());
  for (const auto& asset : assets) {
    if (!importedIdentifiers.contains(asset.localIdentifier)) kept.push_back(asset);
  }
  return kept;
}

std::optional<TimeWindow> mostRecentDayWindow(const std::vector<LibraryAsset>& assets, Date now,
                                              const Calendar& calendar) {
  std::optional<Date> latestPast, latest;
  for (const auto& asset : assets) {
    if (!asset.creationDate) continue;
    const Date created = *asset.creationDate;
    if (!latest || created > *latest) latest = created;
    if (created <= now && (!latestPast || created > *latestPast)) latestPast = created;
  }
  // Assets without a creation date are skipped, so a list of only undated ones has no window.
  if (!latest) return std::nullopt;
  const Date chosen = latestPast.value_or(*latest);
  Date from = calendar.startOfDay(chosen);
  // If adding a day fails, the day ends at the chosen date itself.
  Date dayEnd = calendar.addingDays(from, 1).value_or(chosen);
  // Only a day that has begun can end now: a day wholly after now is shown whole.
  return TimeWindow{from, latestPast && now < dayEnd ? now : dayEnd};
}

TimeWindow window(Date from, double span) {
  // A negative, zero or NaN span becomes zero, since NaN fails span > 0.
  if (!(span > 0)) span = 0;
  using Seconds = std::chrono::duration<double>;
  const double room = Seconds(Date::max().time_since_epoch()).count() - Seconds(from.time_since_epoch()).count();
  // Compared in double seconds so from plus span cannot overflow Date; a longer span ends at
  // Date::max().
  if (span >= room) return TimeWindow{from, Date::max()};
  return TimeWindow{from, from + std::chrono::duration_cast<Date::duration>(Seconds(span))};
}

}  // namespace orvale::photos::LibraryWindowing
