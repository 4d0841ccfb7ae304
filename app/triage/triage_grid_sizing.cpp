/*
 * Tracks the width the grid is laid out for. allocated and edgeChanged ask fit whether the columns
 * that fit still match the layout's. A new column width is patched in place, while a new count is
 * reported for the caller to meet with relayout, which lays out for the stored width and records
 * it.
 */
#include "triage/triage_grid_sizing.hpp"

#include <algorithm>
#include <cmath>

namespace orvale::app {

const TriageGridLayout& TriageGridSizing::relayout(const std::vector<DisplaySection>& sections,
                                                   bool showsRepositoryHeaders, double edge) {
  layout_ = triageGridLayout(sections, showsRepositoryHeaders, edge, width_);
  laidOutWidth_ = width_;
  return layout_;
}

TriageGridSizing::Change TriageGridSizing::allocated(double width, double edge) {
  width_ = std::isfinite(width) ? std::max(0.0, width) : 0.0;
  // Sub-pixel jitter is ignored: an allocation of 300.3 after a layout at 300 answers none without
  // refitting.
  if (std::abs(width_ - laidOutWidth_) < 0.5) return Change::none;
  return fit(edge);
}

TriageGridSizing::Change TriageGridSizing::edgeChanged(double edge) { return fit(edge); }

TriageGridSizing::Change TriageGridSizing::fit(double edge) {
  const auto columns = triageGridColumns(edge, width_);
  // The caller lays the rows out again, which records the width.
  if (columns.count != layout_.columns.count) return Change::columns;
  laidOutWidth_ = width_;
  if (columns == layout_.columns) return Change::none;
  layout_.columns = columns;
  return Change::columnWidth;
}

}  // namespace orvale::app
