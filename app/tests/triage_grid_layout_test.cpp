#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <tuple>

#include "triage/triage_grid_layout.hpp"
#include "triage/triage_grid_sizing.hpp"
#include "triage/triage_grid_texts.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using Row = TriageGridRow;
using Kind = TriageGridRow::Kind;

// Sections of the given sizes, one after another in display order, within buckets of their own
// (a new bucket starts where `firstInBucket` says so).
std::vector<DisplaySection> gridLayoutSections(const std::vector<std::pair<std::int64_t, bool>>& sizes) {
  std::vector<DisplaySection> sections;
  std::int64_t position = 0, local = 0, cluster = 0;
  std::shared_ptr<RepositorySessions> bucket;
  for (const auto& [size, firstInBucket] : sizes) {
    if (firstInBucket || !bucket) {
      bucket = std::make_shared<RepositorySessions>();
      bucket->title = "Archive " + std::to_string(sections.size());
      local = 0;
      cluster = 0;
    }
    sections.push_back(DisplaySection{.id = bucket->title + "#" + std::to_string(cluster),
                                      .repo = bucket,
                                      .isFirstInRepo = cluster == 0,
                                      .clusterIndex = cluster,
                                      .clusterRange = {local, local + size},
                                      .displayRange = {position, position + size}});
    position += size;
    local += size;
    ++cluster;
  }
  return sections;
}

Row header(std::size_t section, bool title = false) {
  return Row{.kind = Kind::header, .section = section, .showsRepositoryTitle = title};
}
Row cells(std::size_t section, std::int64_t first, std::int64_t count) {
  return Row{.kind = Kind::cells, .section = section, .firstDisplayIndex = first, .count = count};
}

TEST(TriageGridLayout, ColumnsAreAsManyEdgesAsFitSharingTheWidth) {
  struct Case {
    double edge, width;
    int columns;
    double columnWidth;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  for (const auto& c : std::vector<Case>{{130, 700, 5, 133.6},
                                         {130, 682, 5, 130},  // five edges and four gaps exactly
                                         {130, 681.9, 4, (681.9 - 24) / 4},
                                         {80, 700, 8, 80.5},
                                         {280, 700, 2, 346},
                                         {280, 200, 1, 200},  // narrower than one edge: still one column
                                         {130, 0, 1, 0},
                                         {0, 700, 1, 700},
                                         {std::nan(""), 700, 1, 700},
                                         {1e-300, 700, 88, 4.0 / 88},  // the gaps alone limit the count
                                         {130, infinity, 1, 0}}) {
    const auto columns = triageGridColumns(c.edge, c.width);
    EXPECT_EQ(columns.count, c.columns) << c.edge << " in " << c.width;
    EXPECT_NEAR(columns.width, c.columnWidth, 1e-9) << c.edge << " in " << c.width;
  }
}

TEST(TriageGridLayout, EachSectionIsItsHeaderThenItsCellsInRowsOfTheColumnCount) {
  const auto sections = gridLayoutSections({{3, true}, {5, false}, {2, false}});
  struct Case {
    double edge, width;
    std::vector<Row> rows;
  };
  for (const auto& c : std::vector<Case>{
           {130, 700, {header(0), cells(0, 0, 3), header(1), cells(1, 3, 5), header(2), cells(2, 8, 2)}},
           // The width narrowing to two columns cuts the longer sessions into several rows.
           {130,
            400,
            {header(0), cells(0, 0, 2), cells(0, 2, 1), header(1), cells(1, 3, 2), cells(1, 5, 2), cells(1, 7, 1),
             header(2), cells(2, 8, 2)}},
           {280,
            700,
            {header(0), cells(0, 0, 2), cells(0, 2, 1), header(1), cells(1, 3, 2), cells(1, 5, 2), cells(1, 7, 1),
             header(2), cells(2, 8, 2)}},
           {80, 700, {header(0), cells(0, 0, 3), header(1), cells(1, 3, 5), header(2), cells(2, 8, 2)}},
       }) {
    EXPECT_EQ(triageGridLayout(sections, false, c.edge, c.width).rows, c.rows) << c.edge << " in " << c.width;
  }
  EXPECT_TRUE(triageGridLayout({}, true, 130, 700).rows.empty());
}

TEST(TriageGridLayout, ARepositoryTitleHeadsOnlyEachBucketsFirstSessionWhenSeveralBucketsShow) {
  const auto sections = gridLayoutSections({{2, true}, {1, false}, {1, true}});
  const auto shown = triageGridLayout(sections, true, 130, 700).rows;
  EXPECT_EQ(shown, (std::vector<Row>{header(0, true), cells(0, 0, 2), header(1), cells(1, 2, 1), header(2, true),
                                     cells(2, 3, 1)}));
  for (const auto& row : triageGridLayout(sections, false, 130, 700).rows) EXPECT_FALSE(row.showsRepositoryTitle);
}

// The grid's road through an import: five photographs laid out for the allocated width, an
// import that hides them all (the scrolling area gives way to the empty state and is allocated
// nothing meanwhile), then a wider window that brings one older photograph in. Its row must stand
// in the columns of the width the area had and has again, the photograph in the first slot;
// rows laid out for no width are a single column the photograph is centred across.
TEST(TriageGridSizing, RowsAreLaidOutForTheWidthLastAllocatedWhileTheGridIsHidden) {
  using Change = TriageGridSizing::Change;
  const double edge = 130, width = 908;
  const auto six = triageGridColumns(edge, width);
  ASSERT_EQ(six.count, 6);

  TriageGridSizing sizing;
  EXPECT_EQ(sizing.relayout(gridLayoutSections({{5, true}}), false, edge).columns.count, 1) << "no width yet";
  EXPECT_EQ(sizing.allocated(width, edge), Change::columns);
  EXPECT_EQ(sizing.relayout(gridLayoutSections({{5, true}}), false, edge).rows,
            (std::vector<Row>{header(0), cells(0, 0, 5)}));

  // Imported: nothing on display, and no allocation while the empty state shows.
  EXPECT_TRUE(sizing.relayout({}, false, edge).rows.empty());
  const auto& layout = sizing.relayout(gridLayoutSections({{1, true}}), false, edge);
  EXPECT_EQ(layout.columns, six);
  EXPECT_EQ(layout.rows, (std::vector<Row>{header(0), cells(0, 0, 1)}));
  // Shown again at the width it had: nothing to lay out again.
  EXPECT_EQ(sizing.allocated(width, edge), Change::none);
  EXPECT_EQ(sizing.layout().columns, six);
}

TEST(TriageGridSizing, AnAllocationOrEdgeRebuildsTheRowsOnlyWhenTheColumnCountChanges) {
  using Change = TriageGridSizing::Change;
  struct Step {
    const char* name;
    bool edgeStep;  // else a width allocated
    double value;
    Change expected;
  };
  const auto sections = gridLayoutSections({{7, true}, {3, false}});
  double edge = 130;
  TriageGridSizing sizing;
  sizing.allocated(700, edge);
  ASSERT_EQ(sizing.relayout(sections, false, edge).columns.count, 5);
  for (const auto& step : std::vector<Step>{
           {"the same width again", false, 700, Change::none},
           {"wider, the same columns", false, 720, Change::columnWidth},
           {"narrower, fewer columns", false, 600, Change::columns},
           {"a smaller edge, more columns", true, 60, Change::columns},
           {"a slightly larger edge, the same columns", true, 61, Change::none},
           {"no width at all", false, std::nan(""), Change::columns},
       }) {
    SCOPED_TRACE(step.name);
    const int before = sizing.layout().columns.count;
    if (step.edgeStep) edge = step.value;
    EXPECT_EQ(step.edgeStep ? sizing.edgeChanged(edge) : sizing.allocated(step.value, edge), step.expected);
    // The rows are laid out again by their owner, which holds the sections.
    EXPECT_EQ(sizing.layout().columns.count, before);
    if (step.expected == Change::columns) sizing.relayout(sections, false, edge);
    EXPECT_EQ(sizing.layout().columns, triageGridColumns(edge, sizing.width()));
  }
}

TEST(TriageGridTexts, SessionSpanShowsTheEndsDateOnlyWhenItFallsOnAnotherDay) {
  using testkit::utcDate;
  const std::string nnbsp = "\u202f";  // ICU's space before AM and PM
  struct Case {
    std::string locale;
    photos::Date start;
    std::optional<photos::Date> end;
    std::string text;
  };
  // Berlin is two hours ahead of UTC in May: 21:30 UTC is already the next day there.
  for (const auto& c : std::vector<Case>{
           {"en_US", utcDate(2024, 5, 10, 8, 0), std::nullopt, "May 10, 2024, 10:00" + nnbsp + "AM"},
           {"en_US", utcDate(2024, 5, 10, 8, 0), utcDate(2024, 5, 10, 8, 0), "May 10, 2024, 10:00" + nnbsp + "AM"},
           {"en_US", utcDate(2024, 5, 10, 8, 0), utcDate(2024, 5, 10, 13, 5),
            "May 10, 2024, 10:00" + nnbsp + "AM \u2013 3:05" + nnbsp + "PM"},
           {"en_US", utcDate(2024, 5, 10, 20, 0), utcDate(2024, 5, 10, 22, 30),
            "May 10, 2024, 10:00" + nnbsp + "PM \u2013 May 11, 2024, 12:30" + nnbsp + "AM"},
           {"de_DE", utcDate(2024, 5, 10, 8, 0), std::nullopt, "10.05.2024, 10:00"},
           {"de_DE", utcDate(2024, 5, 10, 8, 0), utcDate(2024, 5, 10, 8, 0), "10.05.2024, 10:00"},
           {"de_DE", utcDate(2024, 5, 10, 8, 0), utcDate(2024, 5, 10, 13, 5), "10.05.2024, 10:00 \u2013 15:05"},
           {"de_DE", utcDate(2024, 5, 10, 20, 0), utcDate(2024, 5, 10, 22, 30),
            "10.05.2024, 22:00 \u2013 11.05.2024, 00:30"},
       }) {
    EXPECT_EQ(sessionSpan(c.start, c.end, {.locale = c.locale, .timeZone = "Europe/Berlin"}), c.text) << c.text;
  }
  // The same instants on one UTC day stay on one day in UTC.
  EXPECT_EQ(sessionSpan(utcDate(2024, 5, 10, 20, 0), utcDate(2024, 5, 10, 22, 30), {"de_DE", "UTC"}),
            "10.05.2024, 20:00 \u2013 22:30");
}

TEST(TriageGridTexts, LabelsAndLocationsAreWrittenTheSameInEveryLocale) {
  for (const auto& [index, count, text] : std::initializer_list<std::tuple<std::int64_t, std::int64_t, const char*>>{
           {2, 14, "Session 3 \u2014 14 photographs"},
           {0, 1, "Session 1 \u2014 1 photograph"},
           {0, 2, "Session 1 \u2014 2 photographs"},
           {10, 11, "Session 11 \u2014 11 photographs"},
           {4, 0, "Session 5 \u2014 0 photographs"},
       })
    EXPECT_EQ(sessionLabel(index, count), text);
  EXPECT_EQ(repositoryLocationText(48.137204, -11.5754, 0), "48.13720, -11.57540 \u00b7 0 matched");
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(repositoryLocationText(1.5, 2.25, 12), "1.50000, 2.25000 \u00b7 12 matched");
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

}  // namespace
}  // namespace orvale::app
