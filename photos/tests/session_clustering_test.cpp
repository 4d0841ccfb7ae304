/*
 * Tests the photo clustering helpers. Dates are cut into sessions at long pauses, and the
 * resulting boundary lists are turned into index ranges or edited by split and merge. Photographs
 * are sorted into buckets by the nearest repository target within a radius, and place filters pick
 * a bucket, a radius around a point, or everything. PreparedBuckets, built once from the assets
 * and targets, is checked against the direct bucketByRepository rule at many radii. The tests that
 * compare expected distances against geodesicDistanceMeters depend on its known values, which are
 * checked here too.
 */
#include "orvale/photos/session_clustering.hpp"

#include <gtest/gtest.h>

#include <random>

#include "library_test_support.hpp"
#include "orvale/photos/geodesic_distance.hpp"

namespace orvale::photos::test {
namespace {

namespace SC = SessionClustering;
using Indices = std::vector<std::int64_t>;

// Sets both coordinates, so the asset takes part in every distance rule.
LibraryAsset located(const std::string& id, double latitude, double longitude) {
  LibraryAsset asset;
  asset.localIdentifier = id;
  asset.latitude = latitude;
  asset.longitude = longitude;
  return asset;
}

// Leaves latitude and longitude empty; such assets land in the nullopt bucket and have no nearest
// target.
LibraryAsset unlocated(const std::string& id) {
  LibraryAsset asset;
  asset.localIdentifier = id;
  return asset;
}

// All bytes are zero except the last, so each distinct argument yields a distinct UUID.
base::UUID uuid(std::uint8_t last) {
  base::UUID::Bytes bytes{};
  bytes[15] = last;
  return base::UUID(bytes);
}

std::vector<std::string> identifiers(const std::vector<LibraryAsset>& assets) {
  std::vector<std::string> ids;
  for (const auto& asset : assets) ids.push_back(asset.localIdentifier);
  return ids;
}

// Maps each bucket key to its identifiers, in bucket order, so that a failed comparison prints
// readable names.
std::map<std::optional<base::UUID>, std::vector<std::string>> identifiers(const RepositoryBuckets& buckets) {
  std::map<std::optional<base::UUID>, std::vector<std::string>> result;
  for (const auto& [key, assets] : buckets) result[key] = identifiers(assets);
  return result;
}

// A boundary is the index where a session starts. Index 0 starts one whenever the list is
// non-empty, and a later index starts one only when its pause from the previous date is strictly
// greater than the gap. For example, 10:00 to 11:00:01 is 3601 s against 3600, so a cut falls at
// 2. A negative pause, such as 10:00 then 8:00, never cuts. Across the whole Date range the pause
// must still compare below 1e300 and above zero.
TEST(SessionBoundaries, CutOnlyWhereThePauseExceedsTheGap) {
  const Date nine = utc(2024, 5, 1, 9);
  struct Case {
    const char* name;
    std::vector<Date> dates;
    double gap;
    Indices expected;
  };
  const std::vector<Case> cases = {
      {"no dates", {}, 3600, {}},
      {"one date", {nine}, 3600, {0}},
      {"exactly the gap does not cut, one second more does",
       {nine, utc(2024, 5, 1, 10), utc(2024, 5, 1, 11, 0, 1)},
       3600,
       {0, 2}},
      {"a step back in time never cuts", {utc(2024, 5, 1, 10), utc(2024, 5, 1, 8), utc(2024, 5, 1, 12)}, 3600, {0, 2}},
      {"sub-second pause over a zero gap",
       {nine, nine + std::chrono::microseconds(1), nine + std::chrono::microseconds(1)},
       0,
       {0, 1}},
      {"every pause longer than the gap",
       {nine, nine + std::chrono::minutes(2), nine + std::chrono::minutes(4)},
       60,
       {0, 1, 2}},
      // Undated photographs stand in as the distant past, centuries before the others.
      {"from the distant past", {kDistantPast, utc(2024, 5, 1, 9)}, 3600, {0, 1}},
      {"back to the distant past and on again", {nine, kDistantPast, nine}, 3600, {0, 2}},
      {"the whole range of dates", {Date::min(), Date::max()}, 1e300, {0}},
      {"the whole range of dates, no gap", {Date::min(), Date::max()}, 0, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(SC::clusterBoundaries(c.dates, c.gap), c.expected) << c.name;
}

// clusters turns boundaries into half-open ranges from each boundary to the next, or to count.
// Boundaries are sorted and deduplicated, and any outside 0..count-1 are dropped. Elements before
// the first kept boundary get no range: {3} of 5 gives only [3,5). Boundary 5 of count 5 is
// dropped, so {0,5,6} gives [0,5).
TEST(SessionBoundaries, RangesIgnoreDuplicatesAndBoundariesOutsideTheList) {
  using R = IndexRange;
  struct Case {
    Indices boundaries;
    std::int64_t count;
    std::vector<R> expected;
  };
  const std::vector<Case> cases = {
      {{0, 2}, 5, {R{0, 2}, R{2, 5}}},
      {{2, 0, 2, 7}, 5, {R{0, 2}, R{2, 5}}},
      {{3}, 5, {R{3, 5}}},
      {{0, 2}, 0, {}},
      {{}, 5, {}},
      {{0, 5, 6}, 5, {R{0, 5}}},
      {{0, 4}, 5, {R{0, 4}, R{4, 5}}},
      {{-1, 3}, 5, {R{3, 5}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SC::clusters(c.boundaries, c.count), c.expected)
        << ::testing::PrintToString(c.boundaries) << " of " << c.count;
  }
}

// split adds the index and returns the list sorted and without duplicates. merge removes every
// copy of the index and otherwise keeps the order. It changes nothing when the index is absent or
// is 0, so the first session can never be merged away.
TEST(SessionBoundaries, SplitSortsAndMergeKeepsOrderAndTheFirstSession) {
  EXPECT_EQ(SC::split({0, 4}, 2), (Indices{0, 2, 4}));
  EXPECT_EQ(SC::split({4, 0}, 4), (Indices{0, 4}));
  EXPECT_EQ(SC::split({4, 0, 4}, 1), (Indices{0, 1, 4}));

  EXPECT_EQ(SC::merge({0, 2, 4}, 2), (Indices{0, 4}));
  EXPECT_EQ(SC::merge({0, 2, 4}, 0), (Indices{0, 2, 4}));
  EXPECT_EQ(SC::merge({4, 0, 2}, 9), (Indices{4, 0, 2}));
  EXPECT_EQ(SC::merge({4, 0, 2, 4}, 4), (Indices{0, 2}));
  EXPECT_EQ(SC::merge({2, 0, 0}, 0), (Indices{2, 0, 0}));
}

// Expected values are in metres; the tolerances allow for rounding of the reference figures.
TEST(GeodesicDistance, MatchesKnownDistances) {
  // One degree of latitude along a meridian, and a quarter of the equator.
  EXPECT_NEAR(geodesicDistanceMeters(0, 0, 1, 0), 111'195.08, 0.05);
  EXPECT_NEAR(geodesicDistanceMeters(0, 0, 0, 90), 10'007'557.2, 0.5);
  EXPECT_NEAR(geodesicDistanceMeters(48.8566, 2.3522, 51.5074, -0.1278), 343'556, 50);
  // Across the antimeridian the short way round, and exactly zero for the same point.
  EXPECT_NEAR(geodesicDistanceMeters(0, 179.9, 0, -179.9), 22'239.0, 0.1);
  EXPECT_EQ(geodesicDistanceMeters(41.9, 12.5, 41.9, 12.5), 0.0);
  // Symmetric, and still resolving a metre.
  EXPECT_EQ(geodesicDistanceMeters(41.9, 12.5, 41.90001, 12.5), geodesicDistanceMeters(41.90001, 12.5, 41.9, 12.5));
  EXPECT_NEAR(geodesicDistanceMeters(41.9, 12.5, 41.90001, 12.5), 1.112, 0.001);
}

class RepositoryBucketsTest : public ::testing::Test {
 protected:
  // Two archives 10 km apart along the equator and one far north.
  const RepositoryTarget west_{uuid(1), "West", 0, 0};
  // 0.0899321606 degrees of the equator at about 111,195.08 m per degree is about 10,000 m.
  const RepositoryTarget east_{uuid(2), "East", 0, 0.0899321606};
  const RepositoryTarget north_{uuid(3), "North", 60, 10};
};

// With a 5 km radius, near-west is about 111 m from West. near-east lies 0.0049 degrees from East
// (about 550 m) and about 9.45 km from West, so East is nearer. An asset with a latitude but no
// longitude counts as unlocated. Within a bucket, assets keep their input order.
TEST_F(RepositoryBucketsTest, EachPhotographGoesToTheNearestTargetWithinTheRadius) {
  LibraryAsset halfLatitude = unlocated("lat-only");
  halfLatitude.latitude = 0;
  const std::vector<LibraryAsset> assets = {
      located("near-west", 0, 0.001), unlocated("none"),
      located("near-east", 0, 0.085), halfLatitude,
      located("far", -40, 100),       located("near-north", 60.001, 10),
  };
  const auto buckets = SC::bucketByRepository(assets, {west_, east_, north_}, 5'000);
  EXPECT_EQ(identifiers(buckets), (std::map<std::optional<base::UUID>, std::vector<std::string>>{
                                      {std::nullopt, {"none", "lat-only", "far"}},
                                      {uuid(1), {"near-west"}},
                                      {uuid(2), {"near-east"}},
                                      {uuid(3), {"near-north"}},
                                  }));

  // With no targets every asset falls into the nullopt bucket; with no assets the map is empty and
  // has no nullopt key either.
  EXPECT_EQ(identifiers(SC::bucketByRepository(assets, {}, 1e9)),
            (std::map<std::optional<base::UUID>, std::vector<std::string>>{
                {std::nullopt, {"near-west", "none", "near-east", "lat-only", "far", "near-north"}}}));
  EXPECT_TRUE(SC::bucketByRepository({}, {west_, east_}, 5'000).empty());
}

// The radius test is inclusive. A distance equal to the radius qualifies, while the next double
// below excludes it, both for bucketing and for assetsWithinRadius.
TEST_F(RepositoryBucketsTest, ARadiusExactlyAtTheDistanceIncludesAndTiesGoToTheLaterTarget) {
  const auto photo = located("p", 0.02, 0.03);
  const double toWest = geodesicDistanceMeters(0.02, 0.03, west_.latitude, west_.longitude);
  EXPECT_EQ(identifiers(SC::bucketByRepository({photo}, {west_}, toWest)).count(uuid(1)), 1u);
  EXPECT_EQ(identifiers(SC::bucketByRepository({photo}, {west_}, std::nextafter(toWest, 0.0))).count(std::nullopt), 1u);
  EXPECT_EQ(SC::assetsWithinRadius({photo}, 0, 0, toWest).size(), 1u);
  EXPECT_TRUE(SC::assetsWithinRadius({photo}, 0, 0, std::nextafter(toWest, 0.0)).empty());

  // Equidistant from both: the later target in the list wins, whichever that is.
  const RepositoryTarget south{uuid(4), "South", -0.01, 0.5};
  const RepositoryTarget north{uuid(5), "North", 0.01, 0.5};
  const auto between = located("between", 0, 0.5);
  // Both targets are 0.01 degrees of latitude from the point, so the distances must come out
  // exactly equal for the tie rule to apply.
  ASSERT_EQ(geodesicDistanceMeters(0, 0.5, -0.01, 0.5), geodesicDistanceMeters(0, 0.5, 0.01, 0.5));
  EXPECT_EQ(SC::bucketByRepository({between}, {south, north}, 5'000).begin()->first, uuid(5));
  EXPECT_EQ(SC::bucketByRepository({between}, {north, south}, 5'000).begin()->first, uuid(4));
  // A nearer target earlier in the list still beats a farther later one.
  EXPECT_EQ(SC::bucketByRepository({between}, {south, west_}, 1e7).begin()->first, uuid(4));
}

// nearestDistanceMeters returns the smallest distance to any target, or nullopt for an empty list.
// centroid averages only assets that have a latitude: a and c give (10+20)/2 = 15 and (20+40)/2 =
// 30, and the longitude-only asset is skipped.
TEST_F(RepositoryBucketsTest, NearestDistanceAndCentroid) {
  EXPECT_EQ(SC::nearestDistanceMeters(0, 0, {}), std::nullopt);
  EXPECT_EQ(SC::nearestDistanceMeters(60, 10, {north_}), 0.0);
  EXPECT_EQ(SC::nearestDistanceMeters(0, 0.08, {north_, east_, west_}),
            geodesicDistanceMeters(0, 0.08, east_.latitude, east_.longitude));

  LibraryAsset lonOnly = unlocated("lon-only");
  lonOnly.longitude = 170;
  EXPECT_EQ(SC::centroid({located("a", 10, 20), lonOnly, unlocated("b"), located("c", 20, 40)}),
            (SC::Position{15, 30}));
  EXPECT_EQ(SC::centroid({lonOnly, unlocated("b")}), std::nullopt);
  EXPECT_EQ(SC::centroid({}), std::nullopt);
  // Plain means of the degrees, even across the antimeridian.
  EXPECT_EQ(SC::centroid({located("a", 0, 179), located("b", 0, -179)}), (SC::Position{0, 0}));
  EXPECT_TRUE(SC::assetsWithinRadius({lonOnly}, 0, 170, 1e9).empty());
}

// A repository filter returns that bucket's assets, or nothing for an unknown UUID. An ad hoc
// place measures the given radius from its own point over all assets; c is about 111 m from
// 60.001, 10. all() returns the asset list unchanged, even with no buckets. Equality compares the
// name as well as the coordinates.
TEST_F(RepositoryBucketsTest, PlaceFiltersSelectBucketsPlacesOrEverything) {
  const std::vector<LibraryAsset> all = {located("a", 0, 0.001), unlocated("b"), located("c", 60, 10)};
  const auto buckets = SC::bucketByRepository(all, {west_}, 5'000);

  EXPECT_EQ(identifiers(SC::assets(PlaceFilter::repository(uuid(1)), buckets, all, 5'000)),
            std::vector<std::string>{"a"});
  EXPECT_TRUE(SC::assets(PlaceFilter::repository(uuid(9)), buckets, all, 5'000).empty());
  EXPECT_EQ(identifiers(SC::assets(PlaceFilter::adHoc("Reading room", 60.001, 10), buckets, all, 5'000)),
            std::vector<std::string>{"c"});
  EXPECT_EQ(SC::assets(PlaceFilter::all(), {}, all, 5'000), all);

  EXPECT_EQ(PlaceFilter::adHoc("x", 1, 2), PlaceFilter::adHoc("x", 1, 2));
  EXPECT_NE(PlaceFilter::adHoc("x", 1, 2), PlaceFilter::adHoc("y", 1, 2));
  EXPECT_NE(PlaceFilter::repository(uuid(1)), PlaceFilter::repository(uuid(2)));
  EXPECT_NE(PlaceFilter::repository(base::UUID()), PlaceFilter::all());
}

// The fixed seed keeps the random layout the same on every run. Forty targets and a twin of target
// 3 lie in a 0.2-degree box. Every 17th asset is unlocated, and other multiples of 13 sit exactly
// on a target, at distance zero. The rest are scattered in the same box.
TEST_F(RepositoryBucketsTest, PreparedBucketsAgreeWithTheDirectRuleAtEveryRadius) {
  std::mt19937 random(12);
  std::uniform_real_distribution<double> latitude(47.0, 47.2);
  std::uniform_real_distribution<double> longitude(8.0, 8.2);
  std::vector<RepositoryTarget> targets;
  for (std::uint8_t t = 0; t < 40; ++t) targets.push_back({uuid(t), "T", latitude(random), longitude(random)});
  // Same place twice: the later one must win in both computations.
  targets.push_back({uuid(200), "Twin", targets[3].latitude, targets[3].longitude});

  std::vector<LibraryAsset> assets;
  for (int a = 0; a < 600; ++a) {
    if (a % 17 == 0) {
      assets.push_back(unlocated("u" + std::to_string(a)));
    } else if (a % 13 == 0) {
      const auto& target = targets[static_cast<size_t>(a) % targets.size()];
      assets.push_back(located("t" + std::to_string(a), target.latitude, target.longitude));
    } else {
      assets.push_back(located("p" + std::to_string(a), latitude(random), longitude(random)));
    }
  }

  const SC::PreparedBuckets prepared(assets, targets);
  std::vector<double> radii = {0, 250, 1'000, 2'500, 10'000, 1e9};
  // Radii that land exactly on some photograph's distance to a target.
  for (int a : {1, 2, 5}) {
    radii.push_back(
        geodesicDistanceMeters(*assets[a].latitude, *assets[a].longitude, targets[7].latitude, targets[7].longitude));
  }
  for (double radius : radii) {
    EXPECT_EQ(prepared.buckets(radius), SC::bucketByRepository(assets, targets, radius)) << "radius " << radius;
  }
  EXPECT_EQ(SC::PreparedBuckets(assets, {}).buckets(1e9), SC::bucketByRepository(assets, {}, 1e9));
  // The remembered nearest target is the one the direct rule picks, at the distance it measures.
  for (size_t a = 0; a < assets.size(); ++a) {
    const auto nearest = prepared.nearestTarget(a);
    ASSERT_EQ(nearest.has_value(), assets[a].latitude.has_value()) << assets[a].localIdentifier;
    if (!nearest) continue;
    EXPECT_EQ(nearest->distanceMeters,
              SC::nearestDistanceMeters(*assets[a].latitude, *assets[a].longitude, targets).value());
    // Bucketing the single asset at exactly its remembered distance must reach the same target.
    // This shows the prepared tie choice, such as the later twin, matches the direct rule.
    const auto bucketed = SC::bucketByRepository({assets[a]}, targets, nearest->distanceMeters);
    EXPECT_TRUE(bucketed.contains(targets[nearest->target].nodeUUID)) << assets[a].localIdentifier;
  }
  // With no targets, even a located asset has no nearest target, and an index past the last asset
  // also yields nullopt.
  EXPECT_EQ(SC::PreparedBuckets(assets, {}).nearestTarget(1), std::nullopt);
  EXPECT_EQ(prepared.nearestTarget(assets.size()), std::nullopt);
}

}  // namespace
}  // namespace orvale::photos::test
