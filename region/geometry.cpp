#include "region/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

double PartsArea(const PlanePoint* v, size_t n) {
  if (n < 3) return 0;
  // Slabs between the x of every corner and every crossing of two edges:
  // inside a slab no two edges cross, so the edges over it are ordered in z
  // and bound trapezoids that are inside and outside by turns.
  std::vector<double> xs;
  xs.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) xs.push_back(v[i].x);
  for (size_t i = 0; i < n; ++i) {
    const PlanePoint& a = v[i];
    const PlanePoint& b = v[(i + 1) % n];
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // neighbours across the closing corner
      const PlanePoint& c = v[j];
      const PlanePoint& d = v[(j + 1) % n];
      if (!SegmentsCross(a, b, c, d)) continue;
      const double t = Orient(c, d, a) / (Orient(c, d, a) - Orient(c, d, b));
      xs.push_back(a.x + t * (b.x - a.x));
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  struct Span {
    double mid, left, right;
  };
  std::vector<Span> spans;
  double area = 0;
  for (size_t s = 0; s + 1 < xs.size(); ++s) {
    const double x0 = xs[s], x1 = xs[s + 1];
    const double xm = (x0 + x1) / 2;
    spans.clear();
    for (size_t i = 0; i < n; ++i) {
      const PlanePoint& a = v[i];
      const PlanePoint& b = v[(i + 1) % n];
      if (!(std::min(a.x, b.x) < xm && xm < std::max(a.x, b.x))) continue;
      const auto at = [&](double x) { return a.z + (x - a.x) * (b.z - a.z) / (b.x - a.x); };
      spans.push_back({at(xm), at(x0), at(x1)});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.mid < r.mid; });
    for (size_t k = 0; k + 1 < spans.size(); k += 2) {
      area += (x1 - x0) * ((spans[k + 1].left - spans[k].left) + (spans[k + 1].right - spans[k].right)) / 2;
    }
  }
  return area;
}
