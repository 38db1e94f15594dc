// Geometry of regions on the map's plane: a region point's x across and its z
// up (its height y plays no part). Points, boxes, polygon area, segment
// intersection, the even-odd inside test and the distance to an outline, for
// the checker, the writers and the map alike.
//
// A ring is a polygon given as its corners v[0..n) in order, closed from the
// last corner back to the first; it holds no repeated closing point. Plain
// functions over plain values; nothing here allocates.
#ifndef TOLLGROVE_REGION_GEOMETRY_H_
#define TOLLGROVE_REGION_GEOMETRY_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

struct Point3;

// A point of the plane.
struct PlanePoint {
  double x = 0;
  double z = 0;
};

// An axis-aligned box of the plane, edges included; empty while x0 > x1 or
// z0 > z1 (or either pair is not ordered, as with NaN).
struct PlaneBox {
  double x0 = 1, z0 = 1, x1 = 0, z1 = 0;

  bool Empty() const { return !(x0 <= x1 && z0 <= z1); }
  double Width() const { return Empty() ? 0 : x1 - x0; }
  double Height() const { return Empty() ? 0 : z1 - z0; }
  // Grows the box to hold (x, z), or all of `r`.
  void Add(double x, double z) {
    if (Empty()) {
      x0 = x1 = x;
      z0 = z1 = z;
      return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    z0 = std::min(z0, z);
    z1 = std::max(z1, z);
  }
  void Add(const PlaneBox& r) {
    if (r.Empty()) return;
    Add(r.x0, r.z0);
    Add(r.x1, r.z1);
  }
  // Whether the two boxes share a point (touching counts).
  bool Intersects(const PlaneBox& r) const {
    return !Empty() && !r.Empty() && x0 <= r.x1 && r.x0 <= x1 && z0 <= r.z1 && r.z0 <= z1;
  }
  // Whether the insides of the two boxes overlap (touching does not count).
  bool Overlaps(const PlaneBox& r) const { return x0 < r.x1 && r.x0 < x1 && z0 < r.z1 && r.z0 < z1; }
  bool Contains(double x, double z) const { return !Empty() && x0 <= x && x <= x1 && z0 <= z && z <= z1; }
  bool Contains(const PlaneBox& r) const {
    return !Empty() && !r.Empty() && x0 <= r.x0 && r.x1 <= x1 && z0 <= r.z0 && r.z1 <= z1;
  }
};

// The box around the points of v[0..n) whose x and z are both finite; empty
// when there is none.
PlaneBox BoundsOf(const PlanePoint* v, size_t n);
PlaneBox BoundsOf(const Point3* v, size_t n);

// Twice the signed area of ring v[0..n): positive when it runs
// counter-clockwise (x right, z up), 0 below 3 corners. Summed about the
// first corner, so coordinates far from the origin lose no precision.
// Not finite when a coordinate is not, or the sum overflows.
double TwiceSignedArea(const PlanePoint* v, size_t n);
double TwiceSignedArea(const Point3* v, size_t n);

// The turn a -> b -> c: > 0 left, < 0 right, 0 straight on.
inline double Orient(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

inline bool SamePoint(const PlanePoint& a, const PlanePoint& b) { return a.x == b.x && a.z == b.z; }

// The segment tests below decide by the sign of Orient; they are meant for
// finite points.

// Whether q lies on the closed segment ab.
bool OnSegment(const PlanePoint& a, const PlanePoint& b, const PlanePoint& q);
// Whether the closed segments ab and cd share a point: a proper crossing, an
// end on the other segment, or a collinear overlap.
bool SegmentsMeet(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                  const PlanePoint& d);

// Whether u and v have strictly opposite signs.
inline bool OppositeSigns(double u, double v) { return (u > 0 && v < 0) || (u < 0 && v > 0); }

// Whether ab and cd cross at one point inside both (ends and collinear
// overlaps do not count). Inline: the checker asks it for every pair of
// edges of two overlapping shapes.
inline bool SegmentsCross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                          const PlanePoint& d) {
  return OppositeSigns(Orient(a, b, c), Orient(a, b, d)) && OppositeSigns(Orient(c, d, a), Orient(c, d, b));
}

// Where a point lies against a ring.
enum class RingSide { kOutside, kInside, kBoundary };

// The side of ring v[0..n) that q lies on: on an edge (ends included) is the
// boundary; otherwise inside by the even-odd rule.
RingSide Locate(const PlanePoint* v, size_t n, const PlanePoint& q);
// Whether (x, z) is inside ring v[0..n) by the even-odd rule. A point on an
// edge is inside when the ring lies to its right (above it, for a level
// edge), so of two rings sharing an edge one holds it. Below 3 corners
// nothing is inside.
bool InsideRing(const PlanePoint* v, size_t n, double x, double z);

// The area a ring's boundary encloses by the even-odd rule: for a ring that
// crosses itself, the sum of the absolute areas of its parts (a bow tie's two
// triangles), where the signed area lets them cancel. Exact in the edges'
// crossings; quadratic in n, so meant for rings that cross themselves.
double PartsArea(const PlanePoint* v, size_t n);

// Polygon booleans over rings that do not cross themselves, from
// Boost.Geometry: union, difference and containment need exact polygon
// clipping. Either orientation; no repeated closing point.
struct PlaneRing {
  const PlanePoint* v = nullptr;
  size_t n = 0;
};

// Whether ring `r` lies inside the union of `cover`, its boundary included.
bool RingCoveredBy(PlaneRing r, const std::vector<PlaneRing>& cover);

// The union of many rings, made once (halves merged pairwise) for repeated
// containment tests. Copies the rings' points. Not copyable.
class PlaneUnion {
 public:
  PlaneUnion();
  ~PlaneUnion();
  PlaneUnion(const PlaneUnion&) = delete;
  PlaneUnion& operator=(const PlaneUnion&) = delete;

  // Makes the union of `rings`, replacing what was held.
  void Build(const std::vector<PlaneRing>& rings);
  // Whether ring `r` lies inside the union, its boundary included.
  bool Covers(PlaneRing r) const;

 private:
  struct Shapes;
  std::unique_ptr<Shapes> shapes_;
};

// Boxes with ids in an R-tree (Boost.Geometry's index): the ones that meet a
// box, among many, without looking at all. Boxes may be added and removed
// one by one. Not copyable.
class PlaneBoxIndex {
 public:
  PlaneBoxIndex();
  ~PlaneBoxIndex();
  PlaneBoxIndex(const PlaneBoxIndex&) = delete;
  PlaneBoxIndex& operator=(const PlaneBoxIndex&) = delete;

  // Holds exactly `boxes` (packed at once), replacing what was held. Empty
  // boxes are left out.
  void Build(const std::vector<std::pair<PlaneBox, int>>& boxes);
  // Adds box `b` with `id`; an empty box is not added.
  void Insert(const PlaneBox& b, int id);
  // Removes one box equal to `b` with `id`, if held.
  void Remove(const PlaneBox& b, int id);
  // Appends to `out` the id of every box that shares a point with `r`; with
  // `limit`, stops and returns false once more than `limit` are found.
  bool Query(const PlaneBox& r, std::vector<int>* out, size_t limit = static_cast<size_t>(-1)) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

// Distance from (x, z) to the closed segment ab.
double SegmentDistance(const PlanePoint& a, const PlanePoint& b, double x, double z);
// Distance from (x, z) to what v[0..n) draws: one point, the segment between
// two, or the closed outline of three or more; infinite when n is 0.
double OutlineDistance(const PlanePoint* v, size_t n, double x, double z);

#endif  // TOLLGROVE_REGION_GEOMETRY_H_
