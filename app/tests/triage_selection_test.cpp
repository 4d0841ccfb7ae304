/*
 * Tests the click rules of select, bulk selection, the order in which a selection is handed over,
 * and cluster selection. selectionWindow shows photographs one second apart in one session.
 * archiveWindow splits them between a located archive and no position, so setHidesUnmatched can
 * shrink the display. Each click passes the asset at a display index, that index and the modifier
 * flags; the tests then read the selection set and the anchor index.
 */
#include <gtest/gtest.h>

#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

// n undated photographs p0 … p(n-1), shown in that order in one session.
TriageHarness& selectionWindow(TriageHarness& harness, int count) {
  std::vector<LibraryAsset> assets;
  for (int i = 0; i < count; ++i) {
    assets.push_back(triageAsset("p" + std::to_string(i), utcDate(2024, 5, 1, 10) + std::chrono::seconds(i)));
  }
  harness.show(assets);
  return harness;
}

// Turns indices into the "p"-prefixed ids the windows use, e.g. {1, 2} gives p1 and p2.
std::unordered_set<std::string> selectionIds(std::initializer_list<int> indices) {
  std::unordered_set<std::string> ids;
  for (int i : indices) ids.insert("p" + std::to_string(i));
  return ids;
}

// `located` photographs at a located archive, then `elsewhere` photographs without a position.
void archiveWindow(TriageHarness& harness, int located, int elsewhere) {
  const auto archive = *base::UUID::parse("00000000-0000-0000-0000-0000000000A1");
  harness.model->applyRepositories({triageRepository(archive.uuidString(), "Archive", 48.0, 11.0)});
  std::vector<LibraryAsset> assets;
  for (int i = 0; i < located + elsewhere; ++i) {
    auto taken = utcDate(2024, 5, 1, 10) + std::chrono::seconds(i);
    assets.push_back(i < located ? triageAsset("p" + std::to_string(i), taken, 48.0, 11.0)
                                 : triageAsset("p" + std::to_string(i), taken));
  }
  harness.show(assets);
}

// A plain click selects just that photograph and sets the anchor. Toggle flips one photograph and
// moves the anchor to it. Extend replaces the selection with the range from the anchor to the
// click, keeping the anchor, and acts as a plain click when there is no anchor. Toggle with extend
// behaves as toggle. Example: plain 3, shift 7, shift 1 selects 1 to 3 with anchor 3.
TEST(TriageSelection, ClickRules) {
  struct Click {
    int index;
    ClickModifiers modifiers;
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
    std::unordered_set<std::string> selected;
    std::optional<std::int64_t> anchor;
  };
  const ClickModifiers plain{};
  const ClickModifiers ctrl{.toggle = true};
  const ClickModifiers shift{.extend = true};
  const ClickModifiers both{.toggle = true, .extend = true};
  const std::vector<Case> cases = {
      {"plain on one of several selected", {{1, plain}, {2, ctrl}, {3, ctrl}, {2, plain}}, selectionIds({2}), 2},
      {"ctrl on the only selected", {{4, plain}, {4, ctrl}}, {}, 4},
      {"shift without an anchor", {{5, shift}}, selectionIds({5}), 5},
      {"plain 3, shift 7, shift 1", {{3, plain}, {7, shift}, {1, shift}}, selectionIds({1, 2, 3}), 3},
      {"ctrl and shift together toggle", {{3, plain}, {6, both}}, selectionIds({3, 6}), 6},
      {"ctrl moves the anchor for shift", {{2, plain}, {5, ctrl}, {7, shift}}, selectionIds({5, 6, 7}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    selectionWindow(harness, 10);
    auto& model = *harness.model;
    for (const auto& click : c.clicks) {
      model.select(model.displayedAssets().get()[static_cast<size_t>(click.index)], click.index, click.modifiers);
    }
    EXPECT_EQ(model.selection().get(), c.selected);
    EXPECT_EQ(model.anchorIndex().get(), c.anchor);
  }
}

// The anchor at 40 survives hiding but lies beyond the 30 displayed photographs, so a shift click
// on 10 selects only p10 and moves the anchor there.
TEST(TriageSelection, AnAnchorBeyondTheShrunkenDisplayMakesShiftAPlainClick) {
  TriageHarness harness;
  auto& model = *harness.model;
  // Hiding the unmatched photographs leaves 30.
  archiveWindow(harness, 30, 20);
  model.select(model.displayedAssets().get()[40], 40);
  model.setHidesUnmatched(true);
  ASSERT_EQ(model.displayedAssets().get().size(), 30u);
  EXPECT_EQ(model.anchorIndex().get(), 40);
  model.select(model.displayedAssets().get()[10], 10, {.extend = true});
  EXPECT_EQ(model.selection().get(), selectionIds({10}));
  EXPECT_EQ(model.anchorIndex().get(), 10);
}

// selectAll picks only displayed photographs. orderedSelectionIdentifiers returns selected ids in
// display order and leaves out selected ones that are hidden, while the selection set still holds
// them.
TEST(TriageSelection, BulkSelectionAndDisplayOrder) {
  TriageHarness harness;
  auto& model = *harness.model;
  archiveWindow(harness, 120, 5);
  model.setHidesUnmatched(true);
  model.selectAll();
  EXPECT_EQ(model.selection().get().size(), 120u);
  EXPECT_FALSE(model.selection().get().contains("p120"));

  // Clicked 9, 2, 5: handed over as 2, 5, 9; a selected photograph hidden later is left out.
  model.setHidesUnmatched(false);
  model.deselectAll();
  for (int i : {9, 2, 5, 122}) model.select(model.displayedAssets().get()[static_cast<size_t>(i)], i, {.toggle = true});
  model.setHidesUnmatched(true);
  EXPECT_TRUE(model.selection().get().contains("p122"));
  EXPECT_EQ(model.orderedSelectionIdentifiers(), (std::vector<std::string>{"p2", "p5", "p9"}));

  // Deselecting notifies even when nothing is selected.
  NotificationCount notified(model.selection());
  model.deselectAll();
  model.deselectAll();
  EXPECT_EQ(notified.count, 2);
  EXPECT_TRUE(model.selection().get().empty());
}

// selectCluster replaces the selection with a half-open index range clamped to the bucket, and
// leaves the anchor where it is. {1,3} selects p1 and p2, {2,2} selects nothing, {4,9} stops at
// p5, and {-2,1} starts at p0.
TEST(TriageSelection, ClusterSelectionReplacesAndStaysInsideItsBucket) {
  TriageHarness harness;
  selectionWindow(harness, 6);
  auto& model = *harness.model;
  // All six photographs share one session, so this bucket covers every display index.
  const auto bucket = model.sessions().get().at(0);
  model.select(model.displayedAssets().get()[5], 5);
  model.selectCluster({1, 3}, *bucket);
  EXPECT_EQ(model.selection().get(), selectionIds({1, 2}));
  EXPECT_EQ(model.anchorIndex().get(), 5);
  model.selectCluster({2, 2}, *bucket);
  EXPECT_TRUE(model.selection().get().empty());
  // A header clicked just after a regroup may name a range past the bucket's end.
  model.selectCluster({4, 9}, *bucket);
  EXPECT_EQ(model.selection().get(), selectionIds({4, 5}));
  model.selectCluster({-2, 1}, *bucket);
  EXPECT_EQ(model.selection().get(), selectionIds({0}));
}

}  // namespace
}  // namespace orvale::app
