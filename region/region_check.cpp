#include "region/region_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "region/precinct.h"

namespace {

// A region set can stack many regions on one spot; listing every pair would
// make the output (and the time) grow with the square of the stack.
const int kMostOverlapsPerRegion = 16;

struct P {
  double x;
  double z;
};

struct Shape {
  std::vector<P> ring;  // the boundary, without a repeated closing point
  double min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  bool usable = false;  // 3 or more finite points enclosing some area
};

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Sign of the turn a -> b -> c: >0 left, <0 right, 0 straight.
double Orient(const P& a, const P& b, const P& c) {
  return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Whether q, known to be on the line through a and b, lies on the segment.
bool Within(const P& a, const P& b, const P& q) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.z, b.z) <= q.z &&
         q.z <= std::max(a.z, b.z);
}

bool OnSegment(const P& a, const P& b, const P& q) { return Orient(a, b, q) == 0 && Within(a, b, q); }

// Whether the closed segments ab and cd share a point.
bool SegmentsMeet(const P& a, const P& b, const P& c, const P& d) {
  const int o1 = Sign(Orient(a, b, c));
  const int o2 = Sign(Orient(a, b, d));
  const int o3 = Sign(Orient(c, d, a));
  const int o4 = Sign(Orient(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && Within(a, b, c)) || (o2 == 0 && Within(a, b, d)) ||
         (o3 == 0 && Within(c, d, a)) || (o4 == 0 && Within(c, d, b));
}

// Whether ab and cd cross at a point inside both (not at an end).
bool SegmentsCross(const P& a, const P& b, const P& c, const P& d) {
  return Sign(Orient(a, b, c)) * Sign(Orient(a, b, d)) < 0 &&
         Sign(Orient(c, d, a)) * Sign(Orient(c, d, b)) < 0;
}

bool Same(const P& a, const P& b) { return a.x == b.x && a.z == b.z; }

double TwiceArea(const std::vector<P>& ring) {
  double sum = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const P& a = ring[i];
    const P& b = ring[(i + 1) % n];
    sum += a.x * b.z - b.x * a.z;
  }
  return sum;
}

struct Edge {
  P a;
  P b;
  int index;
  double min_x;
  double max_x;
};

// Two edges of one ring that share a point other than the corner between
// neighbours, or neighbours that fold back along each other. A sweep over the
// edges' x ranges keeps the common case far from all pairs.
bool SelfIntersects(const std::vector<P>& ring) {
  const int n = static_cast<int>(ring.size());
  std::vector<Edge> edges;
  edges.reserve(n);
  for (int i = 0; i < n; ++i) {
    const P& a = ring[i];
    const P& b = ring[(i + 1) % n];
    if (Same(a, b)) continue;  // a repeated point, reported as such
    const int position = static_cast<int>(edges.size());
    edges.push_back({a, b, position, std::min(a.x, b.x), std::max(a.x, b.x)});
  }
  // Two distinct points or fewer enclose nothing: reported as zero area.
  const int m = static_cast<int>(edges.size());
  if (m < 3) return false;
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  std::vector<const Edge*> active;
  for (const Edge& e : edges) {
    size_t kept = 0;
    for (const Edge* o : active) {
      if (o->max_x < e.min_x) continue;
      active[kept++] = o;
      // Positions along the ring of the edges that remain.
      const int gap = std::abs(o->index - e.index);
      const bool neighbours = gap == 1 || gap == m - 1;
      bool meet;
      if (neighbours) {
        // They share a corner; they fold back when collinear and pointing
        // the same way from it.
        const P& shared = (o->index + 1) % m == e.index ? o->b : o->a;
        const P& p = Same(o->a, shared) ? o->b : o->a;
        const P& q = Same(e.a, shared) ? e.b : e.a;
        meet = Orient(shared, p, q) == 0 &&
               ((p.x - shared.x) * (q.x - shared.x) + (p.z - shared.z) * (q.z - shared.z)) > 0;
      } else {
        meet = SegmentsMeet(o->a, o->b, e.a, e.b);
      }
      if (meet) return true;
    }
    active.resize(kept);
    active.push_back(&e);
  }
  return false;
}

enum class Where { kOutside, kInside, kBoundary };

Where Classify(const P& q, const std::vector<P>& ring) {
  bool inside = false;
  const size_t n = ring.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const P& a = ring[i];
    const P& b = ring[j];
    if (OnSegment(a, b, q)) return Where::kBoundary;
    if ((a.z > q.z) != (b.z > q.z)) {
      const double x = a.x + (q.z - a.z) * (b.x - a.x) / (b.z - a.z);
      if (q.x < x) inside = !inside;
    }
  }
  return inside ? Where::kInside : Where::kOutside;
}

// Whether some point of one shape's boundary (corners and edge middles) lies
// strictly inside the other.
bool ReachesInto(const Shape& s, const Shape& t) {
  const size_t n = s.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const P& a = s.ring[i];
    const P& b = s.ring[(i + 1) % n];
    if (Classify(a, t.ring) == Where::kInside) return true;
    const P mid{(a.x + b.x) / 2, (a.z + b.z) / 2};
    if (Classify(mid, t.ring) == Where::kInside) return true;
  }
  return false;
}

// A point strictly inside the shape, when one of a few candidates is.
bool InnerPoint(const Shape& s, P* out) {
  double sx = 0, sz = 0;
  for (const P& p : s.ring) {
    sx += p.x;
    sz += p.z;
  }
  const double n = static_cast<double>(s.ring.size());
  const P centre{sx / n, sz / n};
  if (Classify(centre, s.ring) == Where::kInside) {
    *out = centre;
    return true;
  }
  // Between a corner and the middle of the edge after next.
  for (size_t i = 0; i + 2 < s.ring.size(); ++i) {
    const P& a = s.ring[i];
    const P& c = s.ring[i + 2];
    const P& b = s.ring[i + 1];
    const P q{(a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3};
    if (Classify(q, s.ring) == Where::kInside) {
      *out = q;
      return true;
    }
  }
  return false;
}

// Whether the interiors of two shapes overlap (touching edges do not count).
bool Overlap(const Shape& s, const Shape& t) {
  if (!(s.min_x < t.max_x && t.min_x < s.max_x && s.min_z < t.max_z && t.min_z < s.max_z)) {
    return false;
  }
  const size_t n = s.ring.size();
  const size_t m = t.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const P& a = s.ring[i];
    const P& b = s.ring[(i + 1) % n];
    if (std::max(a.x, b.x) < t.min_x || std::min(a.x, b.x) > t.max_x ||
        std::max(a.z, b.z) < t.min_z || std::min(a.z, b.z) > t.max_z) {
      continue;
    }
    for (size_t j = 0; j < m; ++j) {
      if (SegmentsCross(a, b, t.ring[j], t.ring[(j + 1) % m])) return true;
    }
  }
  if (ReachesInto(s, t) || ReachesInto(t, s)) return true;
  // Boundaries that only touch: equal shapes, or one exactly on the other's
  // edges. An inner point of either settles it.
  P q;
  if (InnerPoint(s, &q) && Classify(q, t.ring) == Where::kInside) return true;
  if (InnerPoint(t, &q) && Classify(q, s.ring) == Where::kInside) return true;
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
    if (points_finite && n > 0) {
      shape.min_x = shape.max_x = shape.ring[0].x;
      shape.min_z = shape.max_z = shape.ring[0].z;
      for (const P& p : shape.ring) {
        shape.min_x = std::min(shape.min_x, p.x);
        shape.max_x = std::max(shape.max_x, p.x);
        shape.min_z = std::min(shape.min_z, p.z);
        shape.max_z = std::max(shape.max_z, p.z);
      }
    }
    if (points_finite && n >= 3) {
      const double extent = std::max(shape.max_x - shape.min_x, shape.max_z - shape.min_z);
      const double area = std::fabs(TwiceArea(shape.ring));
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
      for (const P& p : shape.ring) {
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
    return shapes[l].min_x < shapes[r].min_x;
  });
  std::vector<int> active;
  int active_priority = 0;
  for (int i : order) {
    const int priority = set.regions[i]->priority;
    if (active.empty() || priority != active_priority) active.clear();
    active_priority = priority;
    const Shape& s = shapes[i];
    int listed = 0;
    // Shapes that end before this one starts can meet no later one either:
    // they leave the list (swapped out) when the scan passes them. The scan
    // stops once enough overlaps are listed, so a stack of equal shapes costs
    // no more than a few tests per shape.
    for (size_t k = 0; k < active.size() && listed < kMostOverlapsPerRegion;) {
      const int o = active[k];
      if (shapes[o].max_x <= s.min_x) {
        active[k] = active.back();
        active.pop_back();
        continue;
      }
      if (Overlap(s, shapes[o])) {
        found.push_back({std::max(i, o), RegionProblem::kOverlapSamePriority, std::min(i, o)});
        ++listed;
      }
      ++k;
    }
    active.push_back(i);
  }

  std::sort(found.begin(), found.end(), [](const RegionFinding& l, const RegionFinding& r) {
    if (l.region != r.region) return l.region < r.region;
    if (l.problem != r.problem) return l.problem < r.problem;
    return l.other < r.other;
  });
  return found;
}
