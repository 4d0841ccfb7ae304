#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvale/base/uuid.hpp"
#include "orvale/photos/library_asset.hpp"

namespace orvale::photos {

// A catalogue repository with a stored location; its identity is nodeUUID.
struct RepositoryTarget {
  base::UUID nodeUUID;
  std::string title;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive

  const base::UUID& id() const { return nodeUUID; }
  bool operator==(const RepositoryTarget&) const = default;
};

// The triage view's place filter: one repository's bucket, the photographs around a place that
// is no catalogue repository, or everything.
class PlaceFilter {
 public:
  struct Repository {
    base::UUID id;
    bool operator==(const Repository&) const = default;
  };
  struct AdHoc {
    std::string name;
    double latitude = 0;
    double longitude = 0;
    bool operator==(const AdHoc&) const = default;
  };
  struct All {
    bool operator==(const All&) const = default;
  };
  using Case = std::variant<Repository, AdHoc, All>;

  static PlaceFilter repository(base::UUID id) { return PlaceFilter(Repository{id}); }
  static PlaceFilter adHoc(std::string name, double latitude, double longitude) {
    return PlaceFilter(AdHoc{std::move(name), latitude, longitude});
  }
  static PlaceFilter all() { return PlaceFilter(All{}); }

  const Case& value() const { return value_; }
  bool operator==(const PlaceFilter&) const = default;

 private:
  explicit PlaceFilter(Case value) : value_(std::move(value)) {}
  Case value_;
};

// The photographs under each repository (absent key: under none), each list in the order the
// photographs were given. A key is present only when its list is not empty.
using RepositoryBuckets = std::map<std::optional<base::UUID>, std::vector<LibraryAsset>>;

// A session: the photographs at indices [lowerBound, upperBound).
struct IndexRange {
  std::int64_t lowerBound = 0;
  std::int64_t upperBound = 0;
  bool operator==(const IndexRange&) const = default;
};

// Grouping of the triage window's photographs by place and then by time. Stateless and
// synchronous; every function may run on any thread. A photograph has a position only when both
// its latitude and its longitude are present. Distances are geodesicDistanceMeters.
namespace SessionClustering {

// A place in degrees.
struct Position {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Position&) const = default;
};

// The index of the first photograph of each session: 0, then every index whose photograph was
// taken more than gap seconds after its predecessor (a pause of exactly gap, or a step back in
// time, does not cut). Empty for no dates. Any dates may be compared, kDistantPast and dates
// centuries apart included.
std::vector<std::int64_t> clusterBoundaries(const std::vector<Date>& dates, double gap);

// The sessions that boundaries cut from count photographs, ascending. Duplicate boundaries and
// boundaries outside [0, count) are ignored; photographs before the smallest boundary belong to
// no session.
std::vector<IndexRange> clusters(const std::vector<std::int64_t>& boundaries, std::int64_t count);

// Boundaries with at added, ascending, without duplicates.
std::vector<std::int64_t> split(const std::vector<std::int64_t>& boundaries, std::int64_t at);

// Boundaries without every occurrence of removing, in their given order; 0 is never removed.
std::vector<std::int64_t> merge(const std::vector<std::int64_t>& boundaries, std::int64_t removing);

// Each photograph under the nearest target at most radiusMeters away (ties go to the target
// later in targets); photographs without a position, or farther from every target, under the
// absent key.
RepositoryBuckets bucketByRepository(const std::vector<LibraryAsset>& assets,
                                     const std::vector<RepositoryTarget>& targets, double radiusMeters);

// The distance to the nearest target; none without targets.
std::optional<double> nearestDistanceMeters(double latitude, double longitude,
                                            const std::vector<RepositoryTarget>& targets);

// The arithmetic mean of the positions' degrees (no spherical correction); none when no
// photograph has a position.
std::optional<Position> centroid(const std::vector<LibraryAsset>& assets);

// The photographs with a position at most radiusMeters from the centre, in their order.
std::vector<LibraryAsset> assetsWithinRadius(const std::vector<LibraryAsset>& assets, double latitude, double longitude,
                                             double radiusMeters);

// The photographs a place filter selects: a repository's bucket (empty when there is none),
// the photographs of allAssets within radiusMeters of an ad-hoc place, or allAssets.
std::vector<LibraryAsset> assets(const PlaceFilter& matching, const RepositoryBuckets& buckets,
                                 const std::vector<LibraryAsset>& allAssets, double radiusMeters);

// bucketByRepository for one set of photographs and targets at any radius: the nearest target
// of each photograph is found once, here, so that a change of radius only compares numbers.
// buckets(radiusMeters) equals bucketByRepository(assets, targets, radiusMeters).
class PreparedBuckets {
 public:
  PreparedBuckets(std::vector<LibraryAsset> assets, std::vector<RepositoryTarget> targets);

  RepositoryBuckets buckets(double radiusMeters) const;
  // The target nearest to assets()[index] (the later one of equally near targets) and its
  // distance (nearestDistanceMeters); none without a position or without targets.
  struct NearestTarget {
    std::size_t target = 0;  // index into targets()
    double distanceMeters = 0;
    bool operator==(const NearestTarget&) const = default;
  };
  std::optional<NearestTarget> nearestTarget(std::size_t index) const;
  const std::vector<LibraryAsset>& assets() const { return assets_; }
  const std::vector<RepositoryTarget>& targets() const { return targets_; }

 private:
  struct Nearest {
    std::int64_t target = -1;  // index into targets_; -1: no position, or no target
    double distanceMeters = 0;
  };

  std::vector<LibraryAsset> assets_;
  std::vector<RepositoryTarget> targets_;
  std::vector<Nearest> nearest_;
};

}  // namespace SessionClustering
}  // namespace orvale::photos
