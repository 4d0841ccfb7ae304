#include "orvale/photos/library_windowing.hpp"

#include <algorithm>
#include <cmath>

namespace orvale::photos::LibraryWindowing {

std::vector<LibraryAsset> excludingImported(const std::vector<LibraryAsset>& assets,
                                            const std::unordered_set<std::string>& importedIdentifiers) {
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
  std::optional<Date> latest;
  for (const auto& asset : assets) {
    if (asset.creationDate && (!latest || *asset.creationDate > *latest)) latest = asset.creationDate;
  }
  if (!latest) return std::nullopt;
  Date from = calendar.startOfDay(*latest);
  Date dayEnd = calendar.addingDays(from, 1).value_or(*latest);
  return TimeWindow{from, now < dayEnd ? now : dayEnd};
}

TimeWindow window(Date from, double span) {
  if (!(span > 0)) span = 0;
  using Seconds = std::chrono::duration<double>;
  const double room = Seconds(Date::max().time_since_epoch()).count() - Seconds(from.time_since_epoch()).count();
  if (span >= room) return TimeWindow{from, Date::max()};
  return TimeWindow{from, from + std::chrono::duration_cast<Date::duration>(Seconds(span))};
}

}  // namespace orvale::photos::LibraryWindowing
