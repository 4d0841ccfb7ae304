#pragma once

namespace orvale::photos {

// The great-circle distance in metres between two coordinates in degrees, on a sphere of the
// Earth's mean radius. Every distance the library compares (with another distance or with a
// radius) comes from this one function, so equal inputs give equal, comparable results.
double geodesicDistanceMeters(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace orvale::photos
