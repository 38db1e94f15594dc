#include "region/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "region/precinct.h"

namespace {

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Whether q, known to be on the line through a and b, lies on the segment.
bool Within(const PlanePoint& a, const PlanePoint& b, const PlanePoint& q) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.z, b.z) <= q.z &&
         q.z <= std::max(a.z, b.z);
}

// Whether edge ab crosses the ray from (x, z) towards growing x. An edge
// holds its upper end but not its lower one, so a ray through a corner
// counts the two edges there once between them.
bool CrossesRay(const PlanePoint& a, const PlanePoint& b, double x, double z) {
  if ((a.z > z) == (b.z > z)) return false;
  return x < a.x + (z - a.z) * (b.x - a.x) / (b.z - a.z);
}

template <class P>
PlaneBox BoundsOfPoints(const P* v, size_t n) {
  PlaneBox box;
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(v[i].x) && std::isfinite(v[i].z)) box.Add(v[i].x, v[i].z);
  }
  return box;
}

template <class P>
double TwiceSignedAreaOf(const P* v, size_t n) {
  if (n < 3) return 0;
  // Differences from the first corner keep large coordinates exact.
  const double x0 = v[0].x, z0 = v[0].z;
  double twice = 0;
  for (size_t k = 1; k + 1 < n; ++k) {
    twice += (v[k].x - x0) * (v[k + 1].z - z0) - (v[k + 1].x - x0) * (v[k].z - z0);
  }
  return twice;
}

}  // namespace

PlaneBox BoundsOf(const PlanePoint* v, size_t n) { return BoundsOfPoints(v, n); }
PlaneBox BoundsOf(const Point3* v, size_t n) { return BoundsOfPoints(v, n); }

double TwiceSignedArea(const PlanePoint* v, size_t n) { return TwiceSignedAreaOf(v, n); }
double TwiceSignedArea(const Point3* v, size_t n) { return TwiceSignedAreaOf(v, n); }

bool OnSegment(const PlanePoint& a, const PlanePoint& b, const PlanePoint& q) {
  return Orient(a, b, q) == 0 && Within(a, b, q);
}

bool SegmentsMeet(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                  const PlanePoint& d) {
  const int o1 = Sign(Orient(a, b, c));
  const int o2 = Sign(Orient(a, b, d));
  const int o3 = Sign(Orient(c, d, a));
  const int o4 = Sign(Orient(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && Within(a, b, c)) || (o2 == 0 && Within(a, b, d)) ||
         (o3 == 0 && Within(c, d, a)) || (o4 == 0 && Within(c, d, b));
}

RingSide Locate(const PlanePoint* v, size_t n, const PlanePoint& q) {
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    if (OnSegment(v[i], v[j], q)) return RingSide::kBoundary;
    if (CrossesRay(v[i], v[j], q.x, q.z)) inside = !inside;
  }
  return inside ? RingSide::kInside : RingSide::kOutside;
}

bool InsideRing(const PlanePoint* v, size_t n, double x, double z) {
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    if (CrossesRay(v[i], v[j], x, z)) inside = !inside;
  }
  return inside;
}

double SegmentDistance(const PlanePoint& a, const PlanePoint& b, double x, double z) {
  const double dx = b.x - a.x, dz = b.z - a.z;
  const double len2 = dx * dx + dz * dz;
  double t = 0;
  if (len2 > 0 && std::isfinite(len2)) t = std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len2, 0.0, 1.0);
  const double px = a.x + t * dx - x, pz = a.z + t * dz - z;
  return std::hypot(px, pz);
}

double OutlineDistance(const PlanePoint* v, size_t n, double x, double z) {
  if (n == 1) return std::hypot(v[0].x - x, v[0].z - z);
  double best = std::numeric_limits<double>::infinity();
  for (size_t a = 0; a + 1 < n; ++a) best = std::min(best, SegmentDistance(v[a], v[a + 1], x, z));
  if (n >= 3) best = std::min(best, SegmentDistance(v[n - 1], v[0], x, z));
  return best;
}
