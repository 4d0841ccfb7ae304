#pragma once

#include <vector>

#include "triage/triage_grid_layout.hpp"

namespace orvale::app {

// The grid's rows and the width they are laid out for. Only an allocation of the grid's
// scrolling area says how wide it is: while the area is hidden (the empty state stands in its
// place, as after an import that hid every photograph) the widget reads no width, and rows laid
// out for none stand in one column, each photograph centred across the whole row. So the rows
// are always laid out for the width last allocated.
class TriageGridSizing {
 public:
  enum class Change {
    none,
    // Same columns, another column width: the bound rows only resize.
    columnWidth,
    // Another number of columns: the rows must be laid out again and rebound.
    columns,
  };

  // Lays the rows out again (new sections, headers or edge) for the width last allocated.
  const TriageGridLayout& relayout(const std::vector<DisplaySection>& sections, bool showsRepositoryHeaders,
                                   double edge);
  // The width the scrolling area's content was allocated.
  Change allocated(double width, double edge);
  // A new thumbnail edge over the same width.
  Change edgeChanged(double edge);

  const TriageGridLayout& layout() const { return layout_; }
  // The width last allocated (0 before the first allocation).
  double width() const { return width_; }

 private:
  Change fit(double edge);

  TriageGridLayout layout_;
  double width_ = 0;
  double laidOutWidth_ = 0;
};

}  // namespace orvale::app
