/*
 * Checks how LibrarySelectionModel decides where photographs get filed. The tests cover four
 * things: which node ids count as targets, how the requested upload target and a chosen manuscript
 * combine into the effective target, its label and whether an assignment is still needed. They
 * also cover which repository a requested name suggests, and which located repository the current
 * selection falls in, with its manuscripts and the number of photographs near it. Each case runs
 * on a fresh TriageHarness so no state carries between cases.
 */
#include <gtest/gtest.h>

#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

// Builds a manuscript row from the fields filing reads; the item key defaults to empty, meaning
// the manuscript is not in the library yet.
api::CatalogueManuscriptRow filingManuscript(std::string id, std::string title, std::string shelfmark,
                                             std::string repository, std::string itemKey = "") {
  api::CatalogueManuscriptRow row;
  row.id = std::move(id);
  row.title = std::move(title);
  row.shelfmark = std::move(shelfmark);
  row.repository = std::move(repository);
  row.itemKey = std::move(itemKey);
  return row;
}

// Ids are accepted as 32 hex digits in either case, with hyphens anywhere ignored. 31 or 33
// digits, a non-hex character, a space, a short number or an empty string give nullopt.
TEST(TriageFilingTarget, NodeIdsThatAreTargets) {
  const auto uuid = *base::UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  struct Case {
    const char* nodeID;
    std::optional<base::UUID> expected;
  };
  const std::vector<Case> cases = {
      {"6f9619ff-8b86-d011-b42d-00c04fc964ff", uuid},
      {"6F9619FF8B86D011B42D00C04FC964FF", uuid},
      {"6f9619ff8b86d011b42d00c04fc964ff", uuid},
      {"6f96-19ff8b86d011-b42d00c04fc96-4ff", uuid},
      {"--6f9619ff8b86d011b42d00c04fc964ff--", uuid},
      {"6f9619ff8b86d011b42d00c04fc964f", std::nullopt},
      {"6f9619ff8b86d011b42d00c04fc964fff", std::nullopt},
      {"6f9619ff8b86d011b42d00c04fc964fg", std::nullopt},
      {"6f9619ff 8b86d011b42d00c04fc964f", std::nullopt},
      {"42", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LibrarySelectionModel::targetID(c.nodeID), c.expected) << c.nodeID;
}

TEST(TriageFilingTarget, EffectiveTargetLabelAndNeed) {
  const auto manuscript = filingManuscript("m1", "Psalter", "MS 1", "Abbey");
  struct Case {
    const char* name;
    std::optional<UploadTarget> target;
    std::optional<api::CatalogueManuscriptRow> assignment;
    UploadTarget effective;
    std::string label;
    bool needs;
  };
  // The label reads "repository shelfmark", or just one of them. A given shelfmark, even blank,
  // means no assignment is needed. An assigned manuscript replaces repository and shelfmark, and
  // its item key wins only when it is non-empty. With neither repository nor shelfmark the title
  // is used, and "(untitled)" when that is empty too.
  const std::vector<Case> cases = {
      {"no target", std::nullopt, std::nullopt, UploadTarget{}, "not assigned", true},
      {"request only", uploadTarget("c", "K", "Abbey", "MS 9"), std::nullopt, uploadTarget("c", "K", "Abbey", "MS 9"),
       "Abbey MS 9", false},
      {"request repository only", uploadTarget("c", std::nullopt, "Abbey", ""), std::nullopt,
       uploadTarget("c", std::nullopt, "Abbey", ""), "Abbey", true},
      {"request with neither", uploadTarget("c"), std::nullopt, uploadTarget("c"), "not assigned", true},
      {"blank shelfmark counts as given", uploadTarget("c", std::nullopt, std::nullopt, "  "), std::nullopt,
       uploadTarget("c", std::nullopt, std::nullopt, "  "), "  ", false},
      {"empty item key counts as none", uploadTarget("c", ""), std::nullopt, uploadTarget("c", ""), "not assigned",
       true},
      {"assigned without item key keeps the request's", uploadTarget("c", "K", "Other", "MS 9"), manuscript,
       uploadTarget("c", "K", "Abbey", "MS 1"), "Abbey MS 1", false},
      {"assigned empty repository and shelfmark", uploadTarget("c", "K", "Other", "MS 9"),
       filingManuscript("m2", "Hours", "", ""), uploadTarget("c", "K", "", ""), "Hours", false},
      {"assigned with an item key", uploadTarget("c", "K"), filingManuscript("m3", "", "", "Abbey", "ITEM"),
       uploadTarget("c", "ITEM", "Abbey", ""), "Abbey (untitled)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    harness.model->setTarget(c.target);
    harness.model->setAssignment(c.assignment);
    // Target and assignment are both set before reading, so each result reflects their
    // combination.
    EXPECT_EQ(harness.model->effectiveTarget(), c.effective);
    EXPECT_EQ(harness.model->assignmentLabel(), c.label);
    EXPECT_EQ(harness.model->needsAssignment(), c.needs);
  }
}

TEST(TriageFilingTarget, SuggestedRepository) {
  const std::vector<api::CatalogueRepository> listing = {
      triageRepository("1", "Stiftsbibliothek St. Gallen", std::nullopt, std::nullopt),
      triageRepository("2", "St. Gallen", std::nullopt, std::nullopt),
  };
  struct Case {
    const char* name;
    std::optional<std::string> requested;
    std::vector<api::CatalogueRepository> repositories;
    std::optional<std::string> expectedId;
  };
  // The request is trimmed, including a no-break space and a line break, and compared without
  // regard to case. An exact title wins over an earlier partial match. Failing that, the first
  // title containing the request wins, so "gallen" picks "1". A blank request or none gives
  // nothing.
  const std::vector<Case> cases = {
      {"exact beats an earlier substring", "st. gallen", listing, "2"},
      {"padded with a no-break space and a line break", "\u00a0St. Gallen\n", listing, "2"},
      {"substring without an exact match", "gallen", listing, "1"},
      {"nothing matches", "Einsiedeln", listing, std::nullopt},
      {"blank", " \t", listing, std::nullopt},
      {"none asked", std::nullopt, listing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    harness.model->setTarget(uploadTarget("c", std::nullopt, c.requested));
    harness.model->applyRepositories(c.repositories);
    auto suggested = harness.model->suggestedRepository();
    EXPECT_EQ(suggested ? std::optional<std::string>(suggested->id) : std::nullopt, c.expectedId);
  }
}

// Archive A (with two manuscripts) and B are located; photographs a0-a2 at A, b0-b1 at B, u0 nowhere.
void filingWindow(TriageHarness& harness) {
  // A's id is hyphenated as usual and B's has hyphens in odd places but still 32 hex digits, so
  // both count as targets. "c" is not a UUID and has no coordinates.
  harness.model->applyRepositories(
      {triageRepository("00000000-0000-0000-0000-00000000000a", "A", 48, 11,
                        {filingManuscript("ma1", "", "MS 1", "A"), filingManuscript("ma2", "", "MS 2", "A")}),
       triageRepository("00000000000000000000-00000000000b", "B", 50, 8),
       triageRepository("c", "Unlocated", std::nullopt, std::nullopt)});
  const Date start = utcDate(2024, 5, 1, 10);
  // a0 to a2 sit at A, an hour apart; b0 and b1 sit at B; u0 carries no GPS.
  harness.show({triageAsset("a0", start, 48, 11), triageAsset("a1", start + std::chrono::hours(1), 48, 11),
                triageAsset("a2", start + std::chrono::hours(2), 48, 11), triageAsset("b0", start, 50, 8),
                triageAsset("b1", start, 50, 8), triageAsset("u0", start)});
}

TEST(TriageFilingTarget, SelectedRepositoryAndItsManuscripts) {
  const auto a = *base::UUID::parse("00000000-0000-0000-0000-00000000000A");
  struct Case {
    const char* name;
    std::unordered_set<std::string> selected;
    bool hideUnmatched;
    std::optional<base::UUID> expected;
  };
  // A repository is returned only when every counted selected photograph lies in one repository's
  // bucket, however many sessions they span. With hiding on, a hidden unmatched photograph is left
  // out of that count.
  const std::vector<Case> cases = {
      {"one bucket over two sessions", {"a0", "a2"}, false, a},
      {"two buckets", {"a0", "b0"}, false, std::nullopt},
      {"unmatched only", {"u0"}, false, std::nullopt},
      {"a hidden unmatched one does not count", {"a1", "u0"}, true, a},
      {"nothing", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    filingWindow(harness);
    harness.model->setHidesUnmatched(c.hideUnmatched);
    harness.model->setSelection(c.selected);
    EXPECT_EQ(harness.model->selectedRepositoryID(), c.expected);
    // The manuscripts offered are A's two, or none when no single repository is selected.
    EXPECT_EQ(harness.model->manuscriptsForSelection().size(), c.expected ? 2u : 0u);
  }
}

TEST(TriageFilingTarget, ClaimedCounts) {
  TriageHarness harness;
  filingWindow(harness);
  const auto& repositories = harness.model->repositories().get();
  // Counts the photographs that fell in each repository's bucket: 3 at A and 2 at B.
  EXPECT_EQ(harness.model->claimedCount(repositories[0]), 3);
  EXPECT_EQ(harness.model->claimedCount(repositories[1]), 2);
  EXPECT_EQ(harness.model->claimedCount(repositories[2]), 0);  // no UUID
  // A located repository with no photograph nearby has no bucket.
  EXPECT_EQ(harness.model->claimedCount(triageRepository("00000000-0000-0000-0000-0000000000ff", "Far", 0, 0)), 0);
  // Gathers manuscripts across all repositories; only A has any.
  EXPECT_EQ(harness.model->allManuscripts().size(), 2u);
}

}  // namespace
}  // namespace orvale::app
