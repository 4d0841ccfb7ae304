/*
 * Tests how LibrarySelectionModel groups shown photographs. Each photograph goes to a bucket for
 * the nearest located repository within the radius, with unmatched ones in a last bucket. Each
 * bucket is split into sessions wherever a pause exceeds the gap, and manual session boundaries
 * are kept across some changes and dropped on regrouping. The buckets are flattened into display
 * sections with per-bucket and display index ranges, and the model writes the summary text. Each
 * test feeds assets through a TriageHarness after applying repositories.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

#include "orvale/photos/geodesic_distance.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;
using std::chrono::minutes;
using std::chrono::seconds;

// Puts n in hex into the last UUID group, so groupingUUID(1) ends in ...000000000001, as asserted
// further down.
base::UUID groupingUUID(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012x", n);
  return *base::UUID::parse(text);
}

// The repository's id comes from groupingUUID(n), so tests can later find its bucket by that id in
// boundariesByBucket or a place filter.
api::CatalogueRepository groupingRepository(int n, std::string title, double latitude, double longitude) {
  return triageRepository(groupingUUID(n).uuidString(), std::move(title), latitude, longitude);
}

std::vector<std::string> bucketTitles(const LibrarySelectionModel& model) {
  std::vector<std::string> titles;
  // A bucket without an id is marked " (none)", which tells the unmatched bucket apart from a
  // repository titled "Unmatched".
  for (const auto& bucket : model.sessions().get()) titles.push_back(bucket->title + (bucket->id ? "" : " (none)"));
  return titles;
}

std::vector<std::pair<std::int64_t, std::int64_t>> clusterRanges(const RepositorySessions& bucket) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  // Each session as its [lower, upper) index pair within the bucket's asset list.
  for (const auto& r : bucket.clusters) ranges.emplace_back(r.lowerBound, r.upperBound);
  return ranges;
}

const Date kGroupingStart = utcDate(2024, 5, 1, 10);

TEST(TriageGrouping, BucketsOrderByTitleWithTheUnmatchedLast) {
  TriageHarness harness;
  auto& model = *harness.model;
  model.applyRepositories({groupingRepository(1, "Zeta", 10, 10), groupingRepository(2, "Alpha", 20, 20),
                           groupingRepository(3, "Unmatched", 30, 30), groupingRepository(4, "abbey", 40, 40)});
  harness.show({triageAsset("z", kGroupingStart, 10, 10), triageAsset("a", kGroupingStart, 20, 20),
                triageAsset("u", kGroupingStart, 30, 30), triageAsset("b", kGroupingStart, 40, 40),
                triageAsset("none", kGroupingStart)});
  // Uppercase titles sort before "abbey", so titles compare case-sensitively, and the id-less
  // bucket comes last even after a repository titled "Unmatched".
  EXPECT_EQ(bucketTitles(model), (std::vector<std::string>{"Alpha", "Unmatched", "Zeta", "abbey", "Unmatched (none)"}));

  // Without located repositories there is one bucket, the unmatched one, holding everything.
  TriageHarness plain;
  plain.show({triageAsset("a", kGroupingStart, 20, 20), triageAsset("b", kGroupingStart)});
  EXPECT_EQ(bucketTitles(*plain.model), (std::vector<std::string>{"Unmatched (none)"}));
  EXPECT_EQ(plain.model->sessions().get()[0]->assets.size(), 2u);

  // Showing nothing leaves neither buckets nor stored boundaries.
  plain.show({});
  EXPECT_TRUE(plain.model->sessions().get().empty());
  EXPECT_TRUE(plain.model->boundariesByBucket().empty());
}

TEST(TriageGrouping, DistanceDecidesTheRepository) {
  // A radius equal to a photograph's distance, as the grouping computes it from kilometres.
  double distance = 0;
  double longitude = 0;
  // Searches longitudes near 0.0009 degrees for a distance that survives the trip through
  // kilometres (d / 1000 * 1000 == d). Then radius distance / 1000 compares against exactly that
  // distance.
  for (int k = 1; k < 100; ++k) {
    longitude = 0.0009 + k * 1e-7;
    distance = photos::geodesicDistanceMeters(0, 0, 0, longitude);
    if (distance / 1000 * 1000 == distance) break;
  }
  ASSERT_EQ(distance / 1000 * 1000, distance);

  TriageHarness harness;
  auto& model = *harness.model;
  // West and east lie equally far from the photograph at the origin; east is listed later.
  model.applyRepositories({groupingRepository(1, "Here", 0, longitude), groupingRepository(2, "West", 5, -0.0005),
                           groupingRepository(3, "East", 5, 0.0005)});
  harness.show({triageAsset("at", kGroupingStart, 0, 0), triageAsset("tie", kGroupingStart, 5, 0)});
  model.setRadiusKm(distance / 1000);
  auto titles = bucketTitles(model);
  // The photograph at exactly the radius matches Here, so the radius is inclusive, and the tie
  // goes to East.
  EXPECT_EQ(titles, (std::vector<std::string>{"East", "Here"}));

  // One step below the distance puts the origin photograph outside Here's radius; the tie, about
  // 55 m from East, still matches.
  model.setRadiusKm(std::nextafter(distance, 0.0) / 1000);
  EXPECT_EQ(bucketTitles(model), (std::vector<std::string>{"East", "Unmatched (none)"}));
}

TEST(TriageGrouping, APauseLongerThanTheGapWithinABucketStartsASession) {
  TriageHarness harness;
  auto& model = *harness.model;
  model.applyRepositories({groupingRepository(1, "Archive", 48, 11)});
  // The expectations fix the gap at ten minutes: a1 is exactly ten minutes after a0, and a2 is ten
  // minutes and one second after a1.
  std::vector<LibraryAsset> assets = {
      triageAsset("a0", kGroupingStart, 48, 11),
      triageAsset("a1", kGroupingStart + minutes(10), 48, 11),               // exactly the gap: same session
      triageAsset("a2", kGroupingStart + minutes(20) + seconds(1), 48, 11),  // one second more: new session
      triageAsset("a3", kGroupingStart + minutes(50) + seconds(1), 48, 11),  // 30 minutes later
  };
  // Another bucket photographed every five minutes in between does not bridge the pauses.
  for (int i = 0; i < 12; ++i) assets.push_back(triageAsset("o" + std::to_string(i), kGroupingStart + minutes(5 * i)));
  // Sorted by creation date so both buckets arrive in time order; every asset here has a creation
  // date.
  std::sort(assets.begin(), assets.end(), [](auto& a, auto& b) { return *a.creationDate < *b.creationDate; });
  harness.show(assets);
  // Named repositories precede the unmatched bucket, so index 0 is Archive.
  const auto& archive = *model.sessions().get().at(0);
  ASSERT_EQ(archive.title, "Archive");
  EXPECT_EQ(clusterRanges(archive), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(model.sessions().get().at(1)->clusters.size(), 1u);
}

TEST(TriageGrouping, ManualBoundariesSurviveLocatedOnlyButNotARadiusChange) {
  TriageHarness harness;
  auto& model = *harness.model;
  model.applyRepositories({groupingRepository(1, "Archive", 48, 11)});
  std::vector<LibraryAsset> assets;
  for (int i = 0; i < 6; ++i)
    assets.push_back(triageAsset("a" + std::to_string(i), kGroupingStart + seconds(i), 48, 11));
  assets.push_back(triageAsset("elsewhere", kGroupingStart + seconds(10)));
  harness.show(assets);
  // Archive's six photographs come first, so index 2 splits its one session into [0, 2) and [2,
  // 6), giving boundaries {0, 2}.
  model.startSessionHere(2);
  const std::vector<std::int64_t> edited = {0, 2};
  ASSERT_EQ(model.boundariesByBucket().at(groupingUUID(1)), edited);

  model.setHidesUnmatched(true);
  model.setHidesUnmatched(false);
  EXPECT_EQ(model.boundariesByBucket().at(groupingUUID(1)), edited);
  // Archive's two edited sessions plus the unmatched one.
  EXPECT_EQ(model.displaySections().get().size(), 3u);

  model.setRadiusKm(0.2);
  // A radius change regroups and discards the edit, leaving only the opening boundary.
  EXPECT_EQ(model.boundariesByBucket().at(groupingUUID(1)), (std::vector<std::int64_t>{0}));
}

// Alpha: 4 photographs in one session. Beta: sessions of 3, 5 and 2. Then 2 unmatched ones.
TriageHarness& displayWindow(TriageHarness& harness) {
  // Photographs are 30 seconds apart, and each Beta session follows a 30 minute pause. Beta ids
  // take the running asset count (beta4 to beta13). stray0 has no GPS and stray1 lies far from
  // both repositories, so both end unmatched at display indices 14 and 15.
  auto& model = *harness.model;
  model.applyRepositories({groupingRepository(1, "Alpha", 48, 11), groupingRepository(2, "Beta", 50, 10)});
  std::vector<LibraryAsset> assets;
  Date when = kGroupingStart;
  auto add = [&](const std::string& id, std::optional<double> latitude, std::optional<double> longitude) {
    when += seconds(30);
    assets.push_back(triageAsset(id, when, latitude, longitude));
  };
  for (int i = 0; i < 4; ++i) add("alpha" + std::to_string(i), 48, 11);
  for (int size : {3, 5, 2}) {
    when += minutes(30);
    for (int i = 0; i < size; ++i) add("beta" + std::to_string(assets.size()), 50, 10);
  }
  add("stray0", std::nullopt, std::nullopt);
  add("stray1", 52, 13);
  harness.show(assets);
  return harness;
}

TEST(TriageDisplay, SectionsFollowTheBucketsAndTheirSessions) {
  TriageHarness harness;
  auto& model = *displayWindow(harness).model;
  struct Expected {
    std::string id;
    bool first;
    std::int64_t cluster;
    std::pair<std::int64_t, std::int64_t> clusterRange;
    std::pair<std::int64_t, std::int64_t> displayRange;
  };
  const std::string alpha = groupingUUID(1).uuidString();
  const std::string beta = groupingUUID(2).uuidString();
  const std::vector<Expected> expected = {
      {alpha + "#0", true, 0, {0, 4}, {0, 4}},    {beta + "#0", true, 0, {0, 3}, {4, 7}},
      {beta + "#1", false, 1, {3, 8}, {7, 12}},   {beta + "#2", false, 2, {8, 10}, {12, 14}},
      {"unmatched#0", true, 0, {0, 2}, {14, 16}},
  };
  ASSERT_EQ(alpha, "00000000-0000-0000-0000-000000000001");
  // Besides the section fields, each displayed asset must equal its bucket's asset at the same
  // offset, e.g. Beta#1 display 7 to 12 maps to bucket indices 3 to 8.
  auto check = [&](const std::vector<Expected>& want) {
    const auto& sections = model.displaySections().get();
    ASSERT_EQ(sections.size(), want.size());
    for (size_t s = 0; s < want.size(); ++s) {
      SCOPED_TRACE(want[s].id);
      EXPECT_EQ(sections[s].id, want[s].id);
      EXPECT_EQ(sections[s].isFirstInRepo, want[s].first);
      EXPECT_EQ(sections[s].clusterIndex, want[s].cluster);
      EXPECT_EQ(sections[s].clusterRange,
                (photos::IndexRange{want[s].clusterRange.first, want[s].clusterRange.second}));
      EXPECT_EQ(sections[s].displayRange,
                (photos::IndexRange{want[s].displayRange.first, want[s].displayRange.second}));
      for (auto k = 0; k < sections[s].displayRange.upperBound - sections[s].displayRange.lowerBound; ++k) {
        EXPECT_EQ(model.displayedAssets().get()[static_cast<size_t>(sections[s].displayRange.lowerBound + k)],
                  sections[s].repo->assets[static_cast<size_t>(sections[s].clusterRange.lowerBound + k)]);
      }
    }
  };
  check(expected);
  // The sections share their bucket with the grouping.
  EXPECT_EQ(model.displaySections().get()[1].repo, model.sessions().get()[1]);
  EXPECT_TRUE(model.showsRepositoryHeaders().get());
  EXPECT_TRUE(model.hasLocatedTargets().get());

  // "Located only" hides the unmatched bucket.
  model.setHidesUnmatched(true);
  // Hiding the unmatched bucket drops only its section; the 14 located photographs remain.
  check({expected.begin(), expected.end() - 1});
  EXPECT_EQ(model.displayedAssets().get().size(), 14u);

  // One repository: its sections alone, counted from 0 again, without repository headers.
  model.setHidesUnmatched(false);
  model.setPlaceFilter(photos::PlaceFilter::repository(groupingUUID(2)));
  // Filtered to Beta, display ranges restart at 0 and equal the cluster ranges.
  check({{beta + "#0", true, 0, {0, 3}, {0, 3}},
         {beta + "#1", false, 1, {3, 8}, {3, 8}},
         {beta + "#2", false, 2, {8, 10}, {8, 10}}});
  EXPECT_FALSE(model.showsRepositoryHeaders().get());

  // An id with no repository shows nothing.
  model.setPlaceFilter(photos::PlaceFilter::repository(groupingUUID(9)));
  EXPECT_TRUE(model.displaySections().get().empty());
  EXPECT_TRUE(model.displayedAssets().get().empty());

  // An ad-hoc place narrows nothing.
  model.setPlaceFilter(photos::PlaceFilter::adHoc("Somewhere", 1, 2));
  check(expected);
}

TEST(TriageDisplay, LocatedOnlyWithoutRepositoriesHidesNothing) {
  TriageHarness harness;
  auto& model = *harness.model;
  std::vector<LibraryAsset> assets;
  for (int i = 0; i < 3; ++i) assets.push_back(triageAsset("u" + std::to_string(i), kGroupingStart + minutes(20 * i)));
  harness.show(assets);
  // Photographs 20 minutes apart exceed the gap and make three sessions, all in the unmatched
  // bucket. Each write to hidesUnmatched notifies, even a repeat of the same value.
  NotificationCount sections(model.displaySections());
  model.setHidesUnmatched(true);
  model.setHidesUnmatched(true);
  EXPECT_EQ(sections.count, 2);  // every write rebuilds
  ASSERT_EQ(model.displaySections().get().size(), 3u);
  EXPECT_EQ(model.displaySections().get()[2].id, "unmatched#2");
  EXPECT_FALSE(model.showsRepositoryHeaders().get());
  EXPECT_FALSE(model.hasLocatedTargets().get());
  EXPECT_EQ(model.statusMessage().get(), std::optional<std::string>("3 photograph(s) in 3 session(s)."));
}

// Splits the assets into `sessions` clusters by integer division: 5 assets in 3 sessions give
// {0,1}, {1,3}, {3,5}; in 2 give {0,2}, {2,5}.
RepositorySessions summaryBucket(std::optional<base::UUID> id, std::vector<LibraryAsset> assets, int sessions = 1) {
  RepositorySessions bucket{
      .id = id, .title = id ? "Archive" : "Unmatched", .assets = std::move(assets), .clusters = {}};
  const auto count = static_cast<std::int64_t>(bucket.assets.size());
  for (int s = 0; s < sessions; ++s) bucket.clusters.push_back({count * s / sessions, count * (s + 1) / sessions});
  return bucket;
}

// A photograph about `meters` north of the origin.
LibraryAsset northOfOrigin(const std::string& id, double meters) {
  // Divides by 110,574 metres per degree of latitude near the equator.
  return triageAsset(id, kGroupingStart, meters / 110'574.0, 0);
}

// Decimal commas in both the C and the C++ locale, where this machine has them.
struct CommaNumpunct : std::numpunct<char> {
  // Installed as the global C++ locale below, to show the summary keeps a decimal point
  // regardless.
  char do_decimal_point() const override { return ','; }
};

TEST(TriageSummary, Texts) {
  const std::vector<photos::RepositoryTarget> origin = {{groupingUUID(1), "Archive", 0, 0}};
  const std::string hint =
      " If they were shot there, the stored location is probably the wrong building — use Locate, or widen the radius.";
  std::vector<LibraryAsset> five;
  for (int i = 0; i < 5; ++i) five.push_back(triageAsset("p" + std::to_string(i), kGroupingStart));
  struct Case {
    const char* name;
    std::vector<RepositorySessions> result;
    std::vector<photos::RepositoryTarget> targets;
    std::string text;
  };
  // Without targets the text only counts photographs and sessions, with "session." unpluralised
  // for one. Located targets switch to matched and unmatched counts, even for an empty window. The
  // GPS median is the upper middle for an even count: 150 and 300 m give 0.30 km. For 900, 120 and
  // 180 m it is the middle value, 0.18 km. The hint follows only when a median is reported.
  const std::vector<Case> cases = {
      {"empty window", {}, {}, "No photographs in this window."},
      {"empty window, located repositories", {}, origin, "0 matched to a repository by GPS; 0 unmatched."},
      {"five in one session", {summaryBucket(std::nullopt, five)}, {}, "5 photograph(s) in 1 session."},
      {"sessions summed",
       {summaryBucket(groupingUUID(1), five, 2), summaryBucket(std::nullopt, five, 3)},
       {},
       "10 photograph(s) in 5 session(s)."},
      {"upper middle of two",
       {summaryBucket(groupingUUID(1), five),
        summaryBucket(std::nullopt, {northOfOrigin("a", 150), northOfOrigin("b", 300)})},
       origin,
       "5 matched to a repository by GPS; 2 unmatched. 2 unmatched carry GPS — median 0.30 km from the nearest "
       "repository (radius 0.10 km)." +
           hint},
      {"middle of three",
       {summaryBucket(std::nullopt,
                      {northOfOrigin("a", 900), northOfOrigin("b", 120), northOfOrigin("c", 180), five[0]})},
       origin,
       "0 matched to a repository by GPS; 4 unmatched. 3 unmatched carry GPS — median 0.18 km from the nearest "
       "repository (radius 0.10 km)." +
           hint + " 1 carries no GPS."},
      {"no GPS at all",
       {summaryBucket(std::nullopt, {five[0], five[1]})},
       origin,
       "0 matched to a repository by GPS; 2 unmatched. 2 carry no GPS."},
  };
  auto run = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case uses a 0.1 km radius, shown as "radius 0.10 km".
      EXPECT_EQ(LibrarySelectionModel::sessionSummary(c.result, c.targets, 0.1), c.text);
    }
  };
  run();

  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
  // Copied into a string before the next setlocale call, which may overwrite the returned text.
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  // The result is ignored: where de_DE is missing, the second run repeats the first under the C
  // locale.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
  run();
  // Restores both locales so later tests see the previous formatting.
  std::setlocale(LC_NUMERIC, previousC.c_str());
  std::locale::global(previous);
}

}  // namespace
}  // namespace orvale::app
