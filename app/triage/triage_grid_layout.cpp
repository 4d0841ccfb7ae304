/*
 * Lays the grid out as a flat list of rows. It first finds the column count and cell width for the
 * available width. Then, for each section, it adds a header row followed by rows of at most that
 * many cells covering the section's display range.
 */
#include "triage/triage_grid_layout.hpp"

#include <algorithm>
#include <cmath>

namespace orvale::app {

TriageGridColumns triageGridColumns(double edge, double availableWidth) {
  // A non-finite or negative width counts as zero, which gives one column.
  const double width = std::isfinite(availableWidth) ? std::max(0.0, availableWidth) : 0.0;
  int count = 1;
  if (std::isfinite(edge) && edge > 0) {
    // Compared in doubles first: a huge width over a tiny edge would overflow an int.
    const double fitting = std::floor((width + kTriageGridSpacing) / (edge + kTriageGridSpacing));
    count = static_cast<int>(std::clamp(fitting, 1.0, 10'000.0));
  }
  return {count, std::max(0.0, (width - kTriageGridSpacing * (count - 1)) / count)};
}

TriageGridLayout triageGridLayout(const std::vector<DisplaySection>& sections, bool showsRepositoryHeaders, double edge,
                                  double availableWidth) {
  TriageGridLayout layout{.columns = triageGridColumns(edge, availableWidth), .rows = {}};
  const std::int64_t perRow = layout.columns.count;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const auto& section = sections[s];
    layout.rows.push_back({.kind = TriageGridRow::Kind::header,
                           .section = s,
                           .showsRepositoryTitle = showsRepositoryHeaders && section.isFirstInRepo});
    // E.g. a section over display indices 10 to 24 with 4 cells per row gives rows starting at 10,
    // 14, 18 and 22, the last holding 3 cells.
    for (auto first = section.displayRange.lowerBound; first < section.displayRange.upperBound; first += perRow) {
      layout.rows.push_back({.kind = TriageGridRow::Kind::cells,
                             .section = s,
                             .firstDisplayIndex = first,
                             .count = std::min(perRow, section.displayRange.upperBound - first)});
    }
  }
  return layout;
}

}  // namespace orvale::app
