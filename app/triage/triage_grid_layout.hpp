#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "triage/repository_sessions.hpp"

namespace orvale::app {

// The columns of the grid's cell rows: as many edges as fit with their gaps, at least one,
// sharing the width equally.
struct TriageGridColumns {
  int count = 1;
  double width = 0;
  bool operator==(const TriageGridColumns&) const = default;
};

inline constexpr double kTriageGridSpacing = 8;

TriageGridColumns triageGridColumns(double edge, double availableWidth);

// One row of the virtualised grid: a session's header, or one line of its cells.
struct TriageGridRow {
  enum class Kind { header, cells };
  Kind kind = Kind::header;
  std::size_t section = 0;  // into displaySections
  // header: whether the bucket's title stands before the session label.
  bool showsRepositoryTitle = false;
  // cells: the display indices firstDisplayIndex ..< firstDisplayIndex + count.
  std::int64_t firstDisplayIndex = 0;
  std::int64_t count = 0;
  bool operator==(const TriageGridRow&) const = default;
};

struct TriageGridLayout {
  TriageGridColumns columns;
  std::vector<TriageGridRow> rows;
  bool operator==(const TriageGridLayout&) const = default;
};

// GTK 4.8 lists have no section headers, so the sectioned grid is one list of header rows and
// cell rows: each section's header, then its display range cut into rows of columns.count.
TriageGridLayout triageGridLayout(const std::vector<DisplaySection>& sections, bool showsRepositoryHeaders, double edge,
                                  double availableWidth);

}  // namespace orvale::app
