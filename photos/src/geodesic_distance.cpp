#include "orvale/photos/geodesic_distance.hpp"

#include <algorithm>
#include <cmath>

#include "geodesic_chord.hpp"

namespace orvale::photos {

double geodesicDistanceMeters(double latitude1, double longitude1, double latitude2, double longitude2) {
  return detail::chordToMeters(
      detail::squaredChord(detail::unitVector(latitude1, longitude1), detail::unitVector(latitude2, longitude2)));
}

namespace detail {

UnitVector unitVector(double latitude, double longitude) {
  constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  const double phi = latitude * kRadiansPerDegree;
  const double lambda = longitude * kRadiansPerDegree;
  const double cosPhi = std::cos(phi);
  return UnitVector{cosPhi * std::cos(lambda), cosPhi * std::sin(lambda), std::sin(phi)};
}

double chordToMeters(double squaredChord) {
  // The mean radius of the Earth (IUGG).
  constexpr double kEarthRadiusMeters = 6'371'008.8;
  // The chord is well-conditioned for short distances, where archives and photographs meet.
  const double halfChord = std::sqrt(squaredChord) / 2.0;
  return 2.0 * kEarthRadiusMeters * std::asin(std::min(1.0, halfChord));
}

}  // namespace detail
}  // namespace orvale::photos
