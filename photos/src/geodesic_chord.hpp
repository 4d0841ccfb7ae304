#pragma once

namespace orvale::photos::detail {

// The parts of the distance function, for callers that compare many distances: the squared
// chord between two unit vectors grows with the great-circle distance, so it finds the nearest
// candidates without a trigonometric call per pair; the distance itself is then taken from
// geodesicDistanceMeters, whose result equals chordToMeters(squaredChord(...)).
struct UnitVector {
  double x;
  double y;
  double z;
};

UnitVector unitVector(double latitude, double longitude);

inline double squaredChord(const UnitVector& a, const UnitVector& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Non-decreasing in squaredChord.
double chordToMeters(double squaredChord);

}  // namespace orvale::photos::detail
