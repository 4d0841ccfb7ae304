#include "triage/asset_cell_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace orvale::app {

namespace {
// About 31 million years: every longer duration shows this, so the conversion below cannot overflow.
constexpr double kLongestClockSeconds = 1e15;
}  // namespace

std::string AssetCellModel::clock(double seconds) {
  // Infinite durations have no text of their own; like unknown ones they show as none.
  double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
  if (!(rounded > 0)) rounded = 0;
  const auto whole = static_cast<std::int64_t>(std::min(rounded, kLongestClockSeconds));
  char text[48];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(whole / 3600),
                  static_cast<int>(whole % 3600 / 60), static_cast<int>(whole % 60));
  }
  return text;
}

std::string AssetCellModel::thumbnailKey(const std::string& identifier, double edge, const base::UUID& refreshToken) {
  const double whole = std::isfinite(edge) ? std::clamp(std::trunc(edge), -1e15, 1e15) : 0.0;
  return identifier + "|" + std::to_string(static_cast<std::int64_t>(whole)) + "|" + refreshToken.uuidString();
}

std::vector<AssetCellMenuEntry> AssetCellModel::menu(bool isVideo, bool canMerge) {
  using Action = AssetCellMenuEntry::Action;
  std::vector<AssetCellMenuEntry> entries{{Action::startSession, "Start a session here", false}};
  if (canMerge) entries.push_back({Action::mergeSession, "Merge into previous session", false});
  if (!isVideo) entries.push_back({Action::rotate, "Rotate 90\u00b0 clockwise", true});
  return entries;
}

}  // namespace orvale::app
