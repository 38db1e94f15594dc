#include "region/region_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "region/geometry.h"
#include "region/precinct.h"
#include "region/region_index.h"

namespace {

// A region set can stack many regions on one spot; listing every pair would
// make the output (and the time) grow with the square of the stack.
const int kMostOverlapsPerRegion = 16;

struct Shape {
  std::vector<PlanePoint> ring;  // the boundary, without a repeated closing point
  PlaneBox box;
  bool usable = false;  // 3 or more finite points enclosing some area
};

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

struct Edge {
  PlanePoint a;
  PlanePoint b;
  int index;
  double min_x;
  double max_x;
};

// Two edges of one ring that share a point other than the corner between
// neighbours, or neighbours that fold back along each other. A sweep over the
// edges' x ranges keeps the common case far from all pairs.
bool SelfIntersects(const std::vector<PlanePoint>& ring) {
  const int n = static_cast<int>(ring.size());
  std::vector<Edge> edges;
  edges.reserve(n);
  for (int i = 0; i < n; ++i) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[(i + 1) % n];
    if (SamePoint(a, b)) continue;  // a repeated point, reported as such
    const int position = static_cast<int>(edges.size());
    edges.push_back({a, b, position, std::min(a.x, b.x), std::max(a.x, b.x)});
  }
  // Two distinct points or fewer enclose nothing: reported as zero area.
  const int m = static_cast<int>(edges.size());
  if (m < 3) return false;
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  // Edges that only touch along x may still share an end.
  XSweep<SweepTouch::kMeets> sweep;
  bool meet = false;
  for (int k = 0; k < m && !meet; ++k) {
    const Edge& e = edges[k];
    sweep.Add(k, e.min_x, e.max_x, [&](int other) {
      const Edge& o = edges[other];
      // Positions along the ring of the edges that remain.
      const int gap = std::abs(o.index - e.index);
      if (gap == 1 || gap == m - 1) {
        // Neighbours share a corner; they fold back when collinear and
        // pointing the same way from it.
        const PlanePoint& shared = (o.index + 1) % m == e.index ? o.b : o.a;
        const PlanePoint& p = SamePoint(o.a, shared) ? o.b : o.a;
        const PlanePoint& q = SamePoint(e.a, shared) ? e.b : e.a;
        meet = Orient(shared, p, q) == 0 &&
               ((p.x - shared.x) * (q.x - shared.x) + (p.z - shared.z) * (q.z - shared.z)) > 0;
      } else {
        meet = SegmentsMeet(o.a, o.b, e.a, e.b);
      }
      return !meet;
    });
  }
  return meet;
}

bool InsideOf(const PlanePoint& q, const Shape& s) {
  return Locate(s.ring.data(), s.ring.size(), q) == RingSide::kInside;
}

// Whether some point of one shape's boundary (corners and edge middles) lies
// strictly inside the other.
bool ReachesInto(const Shape& s, const Shape& t) {
  const size_t n = s.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[(i + 1) % n];
    if (InsideOf(a, t)) return true;
    if (InsideOf(PlanePoint{(a.x + b.x) / 2, (a.z + b.z) / 2}, t)) return true;
  }
  return false;
}

// A point strictly inside the shape, when one of a few candidates is.
bool InnerPoint(const Shape& s, PlanePoint* out) {
  double sx = 0, sz = 0;
  for (const PlanePoint& p : s.ring) {
    sx += p.x;
    sz += p.z;
  }
  const double n = static_cast<double>(s.ring.size());
  const PlanePoint centre{sx / n, sz / n};
  if (InsideOf(centre, s)) {
    *out = centre;
    return true;
  }
  // The middle of the triangle of three corners in a row.
  for (size_t i = 0; i + 2 < s.ring.size(); ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[i + 1];
    const PlanePoint& c = s.ring[i + 2];
    const PlanePoint q{(a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3};
    if (InsideOf(q, s)) {
      *out = q;
      return true;
    }
  }
  return false;
}

// Whether the interiors of two shapes overlap (touching edges do not count).
bool Overlap(const Shape& s, const Shape& t) {
  if (!s.box.Overlaps(t.box)) return false;
  const size_t n = s.ring.size();
  const size_t m = t.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[(i + 1) % n];
    PlaneBox edge;
    edge.Add(a.x, a.z);
    edge.Add(b.x, b.z);
    if (!edge.Intersects(t.box)) continue;
    for (size_t j = 0; j < m; ++j) {
      if (SegmentsCross(a, b, t.ring[j], t.ring[(j + 1) % m])) return true;
    }
  }
  if (ReachesInto(s, t) || ReachesInto(t, s)) return true;
  // Boundaries that only touch: equal shapes, or one exactly on the other's
  // edges. An inner point of either settles it.
  PlanePoint q;
  if (InnerPoint(s, &q) && InsideOf(q, t)) return true;
  if (InnerPoint(t, &q) && InsideOf(q, s)) return true;
  return false;
}

struct PointKey {
  size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
    return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
  }
};

uint64_t Bits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are the same place
  uint64_t b;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}

struct U16Hash {
  size_t operator()(const std::u16string& s) const { return std::hash<std::u16string>()(s); }
};

}  // namespace

const char* RegionProblemCode(RegionProblem problem) {
  switch (problem) {
    case RegionProblem::kTooFewPoints: return "too-few-points";
    case RegionProblem::kZeroArea: return "zero-area";
    case RegionProblem::kSelfIntersecting: return "self-intersecting";
    case RegionProblem::kDuplicatePoint: return "duplicate-point";
    case RegionProblem::kDuplicateNumber: return "duplicate-number";
    case RegionProblem::kDuplicateName: return "duplicate-name";
    case RegionProblem::kOverlapSamePriority: return "overlap-same-priority";
    case RegionProblem::kNonFinite: return "non-finite";
    case RegionProblem::kTextEndsEarly: return "text-ends-early";
  }
  return "unknown";
}

std::vector<RegionFinding> CheckRegions(const Precinct& set) {
  const int count = set.regions.size();
  std::vector<RegionFinding> found;
  std::vector<Shape> shapes(count);
  std::unordered_map<int32_t, int> numbers;
  std::unordered_map<std::u16string, int, U16Hash> names;
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set.regions[i];
    Shape& shape = shapes[i];
    bool finite = Finite(r.respawn);
    for (int j = 0; j < r.marks.GetSize(); ++j) finite = finite && Finite(r.marks[j]->pos);
    bool points_finite = true;
    shape.ring.reserve(r.points.size());
    for (int j = 0; j < r.points.size(); ++j) {
      const Point3& p = r.points[j];
      points_finite = points_finite && Finite(p);
      shape.ring.push_back({p.x, p.z});
    }
    finite = finite && points_finite;
    const int n = static_cast<int>(shape.ring.size());
    if (n < 3) found.push_back({i, RegionProblem::kTooFewPoints, -1});
    if (points_finite && n >= 3) {
      shape.box = BoundsOf(shape.ring.data(), shape.ring.size());
      const double extent = std::max(shape.box.Width(), shape.box.Height());
      const double area = std::fabs(TwiceSignedArea(shape.ring.data(), shape.ring.size()));
      if (!(area > extent * extent * 1e-12)) {
        found.push_back({i, RegionProblem::kZeroArea, -1});
      } else {
        shape.usable = true;
      }
      if (SelfIntersects(shape.ring)) found.push_back({i, RegionProblem::kSelfIntersecting, -1});
    }
    if (points_finite && n >= 2) {
      std::unordered_set<std::pair<uint64_t, uint64_t>, PointKey> seen;
      seen.reserve(static_cast<size_t>(n));
      for (const PlanePoint& p : shape.ring) {
        if (!seen.insert({Bits(p.x), Bits(p.z)}).second) {
          found.push_back({i, RegionProblem::kDuplicatePoint, -1});
          break;
        }
      }
    }
    const auto number = numbers.emplace(r.number, i);
    if (!number.second) found.push_back({i, RegionProblem::kDuplicateNumber, number.first->second});
    const char16_t* name_text = r.name;
    const auto name = names.emplace(std::u16string(name_text != nullptr ? name_text : u""), i);
    if (!name.second) found.push_back({i, RegionProblem::kDuplicateName, name.first->second});
    if (!finite) found.push_back({i, RegionProblem::kNonFinite, -1});
  }

  // Overlaps: per priority, a sweep along x over the usable shapes.
  std::vector<int> order;
  for (int i = 0; i < count; ++i) {
    if (shapes[i].usable) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](int l, int r) {
    const int pl = set.regions[l]->priority;
    const int pr = set.regions[r]->priority;
    if (pl != pr) return pl < pr;
    return shapes[l].box.x0 < shapes[r].box.x0;
  });
  // Shapes that end before this one starts can meet no later one either:
  // they leave the sweep when it passes them. The scan stops once enough
  // overlaps are listed, so a stack of equal shapes costs no more than a few
  // tests per shape.
  XSweep<SweepTouch::kApart> sweep;
  int sweep_priority = 0;
  for (int i : order) {
    const int priority = set.regions[i]->priority;
    if (priority != sweep_priority) sweep.Clear();
    sweep_priority = priority;
    const Shape& s = shapes[i];
    int listed = 0;
    sweep.Add(i, s.box.x0, s.box.x1, [&](int o) {
      if (Overlap(s, shapes[o])) {
        found.push_back({std::max(i, o), RegionProblem::kOverlapSamePriority, std::min(i, o)});
        ++listed;
      }
      return listed < kMostOverlapsPerRegion;
    });
  }

  std::sort(found.begin(), found.end(), [](const RegionFinding& l, const RegionFinding& r) {
    if (l.region != r.region) return l.region < r.region;
    if (l.problem != r.problem) return l.problem < r.problem;
    return l.other < r.other;
  });
  return found;
}

void AddTextEnd(int region, std::vector<RegionFinding>* found) {
  // The last region, and the last kind: its place is the end of the list.
  if (region >= 0) found->push_back(RegionFinding{region, RegionProblem::kTextEndsEarly, -1});
}
