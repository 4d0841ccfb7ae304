/*
 * Exercises hand-editing of sessions in one bucket of LibrarySelectionModel: splitting at a
 * photograph, merging at a session's first photograph, and carving a session out of a contiguous
 * selection. Every test builds the same window: ten located photographs at one archive, then two
 * without a position. archiveSessions reads the first bucket's clusters as half-open ranges of
 * displayed indices, so {0, 10} covers a0 to a9. Selections are made by displayed index through
 * selectDisplayed, so an edit that reordered the display would also break the index arithmetic in
 * these tests.
 */
#include <gtest/gtest.h>

#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The repository id of the archive, also the key the tests look up in boundariesByBucket; the
// parse result is dereferenced without a check.
const base::UUID kEditingArchive = *base::UUID::parse("00000000-0000-0000-0000-0000000000E1");

// A bucket of ten photographs a second apart at a located archive, then two without a position.
void editingWindow(TriageHarness& harness) {
  // Placed at the same coordinates as the first ten assets, which the tests then expect to form
  // this repository's bucket.
  harness.model->applyRepositories({triageRepository(kEditingArchive.uuidString(), "Archive", 48.0, 11.0)});
  std::vector<LibraryAsset> assets;
  for (int i = 0; i < 12; ++i) {
    // Starts at 10:00 on the day and adds i seconds, so the display order follows i.
    auto taken = utcDate(2024, 5, 1, 10) + std::chrono::seconds(i);
    // Indices 0 to 9 become a0..a9 with a position; 10 and 11 become u10 and u11 with none.
    assets.push_back(i < 10 ? triageAsset("a" + std::to_string(i), taken, 48.0, 11.0)
                            : triageAsset("u" + std::to_string(i), taken));
  }
  harness.show(assets);
}

Ranges archiveSessions(const LibrarySelectionModel& model) {
  Ranges ranges;
  // at(0) assumes the archive bucket comes first and throws if there are no sessions; upper bounds
  // are exclusive.
  for (const auto& r : model.sessions().get().at(0)->clusters) ranges.emplace_back(r.lowerBound, r.upperBound);
  return ranges;
}

void selectDisplayed(LibrarySelectionModel& model, const std::vector<int>& indices) {
  std::unordered_set<std::string> ids;
  // Each index must lie inside the current display, as operator[] does no bounds check.
  for (int i : indices) ids.insert(model.displayedAssets().get()[static_cast<size_t>(i)].localIdentifier);
  model.setSelection(ids);
}

TEST(TriageSessionEditing, StartAndMergeSessions) {
  TriageHarness harness;
  editingWindow(harness);
  auto& model = *harness.model;
  ASSERT_EQ(archiveSessions(model), (Ranges{{0, 10}}));

  // Splitting at 4 makes two ranges, and the bucket's boundary list holds each session's first
  // index.
  model.startSessionHere(4);
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 4}, {4, 10}}));
  EXPECT_EQ(model.boundariesByBucket().at(kEditingArchive), (std::vector<std::int64_t>{0, 4}));

  // On a session's first photograph nothing changes, though detection still runs.
  NotificationCount sessions(model.sessions());
  // Both calls name an index that already starts a session.
  model.startSessionHere(4);
  model.startSessionHere(0);
  // Two notifications for two calls, even though the ranges stayed the same.
  EXPECT_EQ(sessions.count, 2);
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 4}, {4, 10}}));

  // Merge is offered only on the first photograph of a bucket's second or later session.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(model.mergeableBoundary(i), i == 4) << i;
  // Indices outside the display are refused rather than indexed.
  EXPECT_FALSE(model.mergeableBoundary(-1));
  EXPECT_FALSE(model.mergeableBoundary(12));
  // Index 10 starts the unmatched bucket, and 5 is not at a boundary, so neither merge changes
  // anything.
  model.mergeSessionHere(10);  // the unmatched bucket's first photograph
  model.mergeSessionHere(5);
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 4}, {4, 10}}));
  // Merging at a real boundary joins the two ranges back into one.
  model.mergeSessionHere(4);
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 10}}));

  // An index beyond the display changes nothing.
  model.startSessionHere(12);
  // Index 12 is one past the last displayed photograph.
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 10}}));
  EXPECT_EQ(model.displayedAssets().get().size(), 12u);
}

TEST(TriageSessionEditing, SelectionSpansAndSessionsMadeFromThem) {
  struct Case {
    const char* name;
    // Applied in order through startSessionHere before the selection is made.
    std::vector<int> startsFirst;  // sessions started by hand before selecting
    std::vector<int> selected;
    // nullopt when the selection is empty, has a gap, or spans two buckets.
    std::optional<LibrarySelectionModel::SelectionSpan> span;
    // Expected archive ranges after makeSessionFromSelection; an unchanged {0, 10} means the
    // selection was refused.
    Ranges sessions;
  };
  const std::vector<Case> cases = {
      {"three in the middle",
       {},
       {3, 4, 5},
       LibrarySelectionModel::SelectionSpan{kEditingArchive, 3, 5},
       {{0, 3}, {3, 6}, {6, 10}}},
      {"across a boundary",
       {4},
       {2, 3, 4, 5, 6},
       LibrarySelectionModel::SelectionSpan{kEditingArchive, 2, 6},
       {{0, 2}, {2, 4}, {4, 7}, {7, 10}}},
      {"the last three", {}, {7, 8, 9}, LibrarySelectionModel::SelectionSpan{kEditingArchive, 7, 9}, {{0, 7}, {7, 10}}},
      {"one photograph",
       {},
       {5},
       LibrarySelectionModel::SelectionSpan{kEditingArchive, 5, 5},
       {{0, 5}, {5, 6}, {6, 10}}},
      {"not adjacent", {}, {1, 2, 4}, std::nullopt, {{0, 10}}},
      {"into the next bucket", {}, {9, 10}, std::nullopt, {{0, 10}}},
      {"nothing selected", {}, {}, std::nullopt, {{0, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    editingWindow(harness);
    auto& model = *harness.model;
    // A fresh harness per case, so hand-made boundaries never carry over to the next case.
    for (int start : c.startsFirst) model.startSessionHere(start);
    selectDisplayed(model, c.selected);
    EXPECT_EQ(model.selectionSpan(), c.span);
    // Splits before the first selected index and after the last, keeping any boundary already
    // inside the span.
    model.makeSessionFromSelection();
    EXPECT_EQ(archiveSessions(model), c.sessions);
    // An edit never reorders the photographs.
    EXPECT_EQ(model.displayedAssets().get().front().localIdentifier, "a0");
  }
  // In the unmatched bucket the span has no repository.
  TriageHarness harness;
  editingWindow(harness);
  selectDisplayed(*harness.model, {10, 11});
  // The two unlocated photographs are indices 0 and 1 within their own bucket.
  EXPECT_EQ(harness.model->selectionSpan(), (LibrarySelectionModel::SelectionSpan{std::nullopt, 0, 1}));
}

TEST(TriageSessionEditing, HiddenSelectedPhotographsDoNotCount) {
  TriageHarness harness;
  editingWindow(harness);
  auto& model = *harness.model;
  // Index 11 is in the unmatched bucket, so the span crosses buckets.
  selectDisplayed(model, {8, 9, 11});
  EXPECT_EQ(model.selectionSpan(), std::nullopt);
  // Once unmatched photographs are hidden, the selected u11 no longer counts, leaving 8 and 9.
  model.setHidesUnmatched(true);
  EXPECT_EQ(model.selectionSpan(), (LibrarySelectionModel::SelectionSpan{kEditingArchive, 8, 9}));
  model.makeSessionFromSelection();
  // The span reaches the bucket's end, so only one new boundary, at 8, appears.
  EXPECT_EQ(archiveSessions(model), (Ranges{{0, 8}, {8, 10}}));
}

}  // namespace
}  // namespace orvale::app
